/*
 * Checks on the headless backend that a message box which cannot be shown falls back to standard
 * error, and that one which is shown leaves that stream untouched.
 */
#include "platform/MessageBox.h"

#include "platform/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Reset(); }
    void TearDown() override { headless::Reset(); }
};

TEST_F(MessageBoxTest, ABoxThatCannotBeShownWritesItsCaptionAndTextToStandardError) {
    headless::FailMessageBoxes(true);
    testing::internal::CaptureStderr();
    const int result =
        MessageBox(nullptr, "The file is damaged.\r\nCaf\xE9 will close.", "Tessra", MB_ICONHAND);
    // Reading the capture also ends it. The carriage return is gone, the Windows-1252 byte E9 has
    // become UTF-8 C3 A9, and a final newline is added.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Tessra: The file is damaged.\nCaf\xC3\xA9 will close.\n");
    EXPECT_EQ(result, 0);
    // The failed attempt is still recorded as a box.
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
}

TEST_F(MessageBoxTest, AShownBoxWritesNothingElsewhere) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, "Saved.", "Tessra", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace platform
