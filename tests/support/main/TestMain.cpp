// The test programs' entry: the desktop services are there for the tests that open windows, play
// through SDL's device or draw system-font text; the others run headless as before.
#include "platform/sdl/SdlDesktop.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    platform::UseSdlDesktop();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
