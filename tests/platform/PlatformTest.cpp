/*
 * Checks how the platform layer picks its backend: from a command-line flag, from the environment,
 * and when no display or no desktop services are present. The cases go through InitPlatform or
 * SelectBackend, and both the environment and the installed services belong to the whole process.
 * Each case therefore puts back what it changes, so that the cases do not depend on their order.
 */
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/DesktopServices.h"
#include "platform/GdiFont.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/sound/HeadlessSoundOutput.h"

namespace platform {
namespace {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
    // The old value is copied into a string because the pointer from getenv may go stale once the
    // variable is set again. The name is kept as a bare pointer, so it must outlive the object, as
    // a literal does.
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) {
            saved = old;
            had = true;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::string saved;
    // Tells a variable that was unset from one that was set to an empty string; saved is empty in
    // both cases.
    bool had = false;
};

// A writable argc and argv pair as main would get it. The pointers in argv lead into the strings
// of text, so text must not change after construction, and a copied Args would still point into
// the first one.
struct Args {
    std::vector<std::string> text;
    std::vector<char*> argv;
    int argc = 0;
    explicit Args(std::vector<std::string> words) : text(std::move(words)) {
        for (std::string& w : text)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        argc = static_cast<int>(text.size());
    }
    std::vector<std::string> Left() const {
        std::vector<std::string> out;
        for (int i = 0; i < argc; ++i)
            out.emplace_back(argv[static_cast<size_t>(i)]);
        return out;
    }
};

TEST(PlatformTest, TheFlagChoosesTheBackendAndIsTakenOutOfTheArguments) {
    ScopedEnv backend("TESSRA_BACKEND", nullptr);
    Args args({"tessra", "--frames", "10", "--headless"});
    EXPECT_EQ(InitPlatform(args.argc, args.argv.data()), BackendKind::Headless);
    EXPECT_EQ(args.Left(), (std::vector<std::string>{"tessra", "--frames", "10"}));
    // The vector keeps its size, but the shortened list must again end in a null pointer at index
    // argc, here 3.
    EXPECT_EQ(args.argv[3], nullptr);
}

TEST(PlatformTest, TheEnvironmentChoosesHeadlessAndSdlWithoutADisplayFallsBackToIt) {
    {
        ScopedEnv backend("TESSRA_BACKEND", "headless");
        Args args({"tessra"});
        EXPECT_EQ(InitPlatform(args.argc, args.argv.data()), BackendKind::Headless);
    }
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    // Naming x11 keeps SDL from settling on a driver that works without a display, so the start
    // must fail and fall back.
    ScopedEnv driver("SDL_VIDEODRIVER", "x11");
    Args args({"tessra", "--sdl"});
    EXPECT_EQ(InitPlatform(args.argc, args.argv.data()), BackendKind::Headless);
    EXPECT_EQ(args.Left(), (std::vector<std::string>{"tessra"}));
}

// What a tool linked without the desktop library gets: asking for SDL keeps the headless backend,
// sound goes to the headless output and no system font opens, all without failing hard.
TEST(PlatformTest, WithoutTheDesktopServicesTheLayerStaysHeadless) {
    const DesktopServices installed = InstalledDesktopServices();
    InstallDesktopServices(DesktopServices{});
    EXPECT_FALSE(SelectBackend(BackendKind::Sdl));
    EXPECT_EQ(ActiveBackend(), BackendKind::Headless);
    EXPECT_EQ(&TheSoundOutput(), &TheHeadlessSoundOutput());
    FontRequest request;
    request.face = "Sans";
    EXPECT_EQ(GdiFont::Create(request), nullptr);
    // Later tests share these services, so they are put back, and the font that was refused above
    // must now open.
    InstallDesktopServices(installed);
    EXPECT_NE(GdiFont::Create(request), nullptr);
}

} // namespace
} // namespace platform
