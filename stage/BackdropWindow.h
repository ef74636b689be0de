#pragma once

#include "framework/LinkedList.h"
#include "framework/Rgb.h"
#include "stage/StageWindow.h"

#include <cstdint>

// A black window over the whole screen behind the program's own windows. It never takes input and
// never comes to the front.
class BackdropWindow : public StageWindow {
public:
    BackdropWindow(int id, int unused, bool fade, bool topmost, bool followsApp);
    ~BackdropWindow() override;

    bool BringToFront(bool conditional) override;
};

// Fades the screen between levels. The display driver it would drive is never there, so its step
// hook does nothing and a fade is a pause of its duration.
class ScreenFader : public ListNode {
public:
    explicit ScreenFader(void* target = nullptr);
    ~ScreenFader() override = default;

    // Direction 1 or -1 takes the first channel's difference the long way round.
    void Fade(int fromLevel, int toLevel, int durationMs, const Rgb* fromColour, const Rgb* toColour,
              int direction);
    void SetLevel(int level, int scale, const Rgb* colour);
    void Step(int64_t level, int64_t scale, const Rgb* colour);

    // Steps taken since construction, for tests.
    int steps = 0;

private:
    void* target;
    bool cancelled = false;
};
