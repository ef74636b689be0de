/*
 * Checks the display layer against the headless backend, which supplies the desktop mode and the
 * list of modes that can be set. The tests change the mode, palette use and system colours through
 * the platform calls, then read the state back and compare the call log. That state is shared
 * between tests, so the fixture resets it around each one.
 */
#include "platform/Display.h"

#include <gtest/gtest.h>

#include "platform/headless/HeadlessBackend.h"

namespace platform {
namespace {

// Resets on both sides, so a test neither inherits a mode or log entries nor leaves its own
// behind.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { headless::Reset(); }
    void TearDown() override { headless::Reset(); }
};

TEST_F(DisplayTest, ScreenModeFollowsTheConfiguredDesktopWithSixteenBitsReportedAsFifteen) {
    struct Case {
        ScreenMode desktop;
        ScreenMode reported;
        int bitsPixel;
    };
    const Case cases[] = {
        {{640, 480, 8}, {640, 480, 8}, 8},
        {{640, 400, 16}, {640, 400, 15}, 16},
        {{1920, 1080, 32}, {1920, 1080, 32}, 32},
    };
    for (const Case& c : cases) {
        headless::SetDesktopMode(c.desktop);
        EXPECT_EQ(GetScreenMode(), c.reported);
        EXPECT_EQ(GetDesktopRect(), (Rect::FromXywh(0, 0, c.desktop.width, c.desktop.height)));
        EXPECT_EQ(GetDeviceCaps(BITSPIXEL), c.bitsPixel);
        EXPECT_EQ(GetDeviceCaps(PLANES), 1);
        // Only the 8-bit desktop reports a palette.
        EXPECT_EQ((GetDeviceCaps(RASTERCAPS) & RC_PALETTE) != 0, c.desktop.bitsPerPixel == 8);
    }
}

TEST_F(DisplayTest, ModeChangesNameOnlyTheirFieldsAndFailWhenTheModeIsNotThere) {
    headless::SetDesktopMode({1024, 768, 32});
    headless::SetAvailableModes({{800, 600, 32}, {640, 480, 15}});
    // Only the depth is named, so the zero width and height are ignored and the current 1024x768
    // is kept. That size is not available at this depth, so the call fails and the mode stays.
    DisplaySettings depthOnly{DM_BITSPERPEL, 0, 0, 15};
    EXPECT_EQ(ChangeDisplaySettings(&depthOnly, CDS_FULLSCREEN), DISP_CHANGE_BADMODE); // 1024x768x16
    EXPECT_EQ(GetScreenMode(), (ScreenMode{1024, 768, 32}));

    DisplaySettings size{DM_PELSWIDTH | DM_PELSHEIGHT, 800, 600, 0};
    EXPECT_EQ(ChangeDisplaySettings(&size, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetScreenMode(), (ScreenMode{800, 600, 32}));

    DisplaySettings both{DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL, 640, 480, 15};
    EXPECT_EQ(ChangeDisplaySettings(&both, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetScreenMode(), (ScreenMode{640, 480, 15}));

    // A null setting goes back to the configured desktop mode.
    EXPECT_EQ(ChangeDisplaySettings(nullptr, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetScreenMode(), (ScreenMode{1024, 768, 32}));

    DisplaySettings bad{DM_PELSWIDTH, -5, 0, 0};
    EXPECT_EQ(ChangeDisplaySettings(&bad, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
    // Failed changes and the null reset are logged too, which makes five calls.
    EXPECT_EQ(DisplayCallLog().size(), 5u);
    // Index 2 is the third call. Its depth of 15 is logged as 16, and the 4 is CDS_FULLSCREEN.
    EXPECT_EQ(DisplayCallLog()[2], "ChangeDisplaySettings(640x480x16, 4)");
}

TEST_F(DisplayTest, SystemPaletteAndColoursAreStateThatIsLogged) {
    EXPECT_EQ(GetSystemPaletteUse(), SYSPAL_STATIC);
    EXPECT_EQ(SetSystemPaletteUse(SYSPAL_NOSTATIC), SYSPAL_STATIC);
    EXPECT_EQ(GetSystemPaletteUse(), SYSPAL_NOSTATIC);
    // An unknown value is refused, and the log checked below has no entry for it.
    EXPECT_EQ(SetSystemPaletteUse(7), SYSPAL_ERROR);

    // Element 99 does not exist: the call still succeeds and the other two colours are set, but
    // reading 99 gives 0.
    const int elements[] = {1, 5, 99};
    const uint32_t colours[] = {0x0000FF, 0xFFFFFF, 0x123456};
    uint32_t before = GetSysColor(8);
    EXPECT_TRUE(SetSysColors(3, elements, colours));
    EXPECT_EQ(GetSysColor(1), 0x0000FFu);
    EXPECT_EQ(GetSysColor(5), 0xFFFFFFu);
    EXPECT_EQ(GetSysColor(8), before);
    EXPECT_EQ(GetSysColor(99), 0u);
    EXPECT_FALSE(SetSysColors(2, nullptr, colours));
    RealizeScreenPalette(colours, 3);
    EXPECT_EQ(DisplayCallLog(),
              (std::vector<std::string>{"SetSystemPaletteUse(2)", "SetSysColors(3)", "RealizePalette(3)"}));
}

} // namespace
} // namespace platform
