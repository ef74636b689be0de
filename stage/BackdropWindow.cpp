/*
 * Creates the black backdrop window behind a timed fade and keeps the application's pointer to it
 * up to date. The constructor runs the fade to its end, creates the window and then sets the level
 * back to full. Fade turns elapsed time into a level and a colour and hands them to Step, as
 * SetLevel does with a fixed level. Step only counts the calls.
 */
#include "stage/BackdropWindow.h"

#include "platform/Clock.h"
#include "stage/Application.h"
#include "stage/DisplayMode.h"

#include <algorithm>

namespace {

// The display manager's driver slot, which nothing fills.
void* theDisplayDriver = nullptr;

} // namespace

BackdropWindow::BackdropWindow(int id, int unused, bool fade, bool isTopmost, bool follows)
    : StageWindow(id, unused, nullptr, false, nullptr, isTopmost, follows) {
    root.classId = StageRootClass::Backdrop;
    if (theApp) {
        theApp->backdropWindow = this;
    }
    Rect screen = theDisplayMode.ScreenRect();
    ScreenFader* fader = nullptr;
    if (fade) {
        fader = new ScreenFader(nullptr);
        const Rgb black{0, 0, 0};
        // Returns only after the 600 ms have passed, so the window is created once the level has
        // reached 0.
        fader->Fade(100, 0, 600, &black, nullptr, 0);
    }
    platform::WindowClass windowClass = StageClass();
    windowClass.blackBackground = true;
    Create(screen, true, nullptr, 0, windowClass);
    if (fader) {
        fader->SetLevel(100, 100, nullptr);
        delete fader;
    }
    root.enabled = false;
}

BackdropWindow::~BackdropWindow() {
    // Clears the pointer only if it still names this window, so a newer backdrop stays registered.
    if (theApp && theApp->backdropWindow == this) {
        theApp->backdropWindow = nullptr;
    }
}

bool BackdropWindow::BringToFront(bool) {
    return false;
}

ScreenFader::ScreenFader(void* fadeTarget) : target(fadeTarget ? fadeTarget : theDisplayDriver) {}

void ScreenFader::Fade(int fromLevel, int toLevel, int durationMs, const Rgb* fromColour, const Rgb* toColour,
                       int direction) {
    const uint32_t start = platform::TickCount();
    const uint32_t duration = static_cast<uint32_t>(std::max(durationMs, 0));
    uint32_t last = start;
    bool first = true;
    while (!cancelled) {
        // Elapsed time as an unsigned difference, so a wrap of the tick count ends nothing early.
        const uint32_t elapsed = std::min(platform::TickCount() - start, duration);
        // Steps once per change of the tick count, and at least once, even for a duration of 0.
        if (first || elapsed != last - start) {
            first = false;
            last = start + elapsed;
            Rgb colour{};
            const Rgb* pass = fromColour ? fromColour : toColour;
            if (fromColour && toColour && duration > 0) {
                const auto move = [&](int a, int b, bool wrap) {
                    int diff = b - a;
                    if (wrap && direction != 0 && (diff < 0) != (direction < 0)) {
                        diff = (diff + direction * 65536) % 65536;
                    }
                    // From 200 to 50, at 150 of 600 ms: 200 + (-150 * 150 / 600) = 163, as the
                    // division drops the fraction.
                    return static_cast<uint8_t>(a + int64_t(diff) * elapsed / duration);
                };
                colour = Rgb{move(fromColour->red, toColour->red, true),
                             move(fromColour->green, toColour->green, false),
                             move(fromColour->blue, toColour->blue, false)};
                pass = &colour;
            }
            // The level is passed as a fraction to avoid rounding: 100 to 0 at 150 of 600 ms gives
            // 45000 out of 60000, or 75 percent.
            Step(int64_t(fromLevel) * duration + int64_t(elapsed) * (toLevel - fromLevel),
                 int64_t(duration) * 100, pass);
        }
        // Tested after the step, so an uncancelled fade ends exactly on `toLevel`.
        if (elapsed >= duration) {
            break;
        }
    }
}

void ScreenFader::SetLevel(int level, int scale, const Rgb* colour) {
    Step(level, scale, colour);
}

void ScreenFader::Step(int64_t, int64_t, const Rgb*) {
    // No display driver exists to take the level.
    (void)target;
    ++steps;
}
