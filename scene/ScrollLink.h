#pragma once

#include <cstdint>
#include <functional>

class ScrollBar;

// The content side of scrolling: what can be scrolled, and scrolling itself. Up to two bars (axes 0
// and 1) show and drive it; the axes mean what the content says.
class ScrollLink {
public:
    ScrollLink(ScrollBar* bar0 = nullptr, ScrollBar* bar1 = nullptr);
    virtual ~ScrollLink();
    ScrollLink(const ScrollLink&) = delete;
    ScrollLink& operator=(const ScrollLink&) = delete;

    virtual void ScrollBy(int delta, int axis) = 0;
    virtual int MinPosition(int axis);
    virtual int MaxPosition(int axis) = 0;
    virtual int Position(int axis) = 0;
    virtual int PageSize();
    virtual int ViewExtent(int axis);

    // 0, 1, or -1 when the bar is not attached here.
    int IndexOfBar(const ScrollBar* bar) const;
    // Answers the bar now in that place (the old one for a null bar); null for an axis above 1.
    ScrollBar* AttachBar(ScrollBar* bar, int axis);
    ScrollBar* DetachBar(int axis);
    ScrollBar* Bar(int axis) const { return axis == 0 || axis == 1 ? bars[axis] : nullptr; }
    // Tells the axis's bar, when there is one, to show the current position.
    void UpdateBar(int axis);

private:
    ScrollBar* bars[2] = {nullptr, nullptr};
};

// Windows scroll-bar codes.
namespace ScrollCode {
enum : int {
    LineUp = 0,
    LineDown = 1,
    PageUp = 2,
    PageDown = 3,
    ThumbPosition = 4,
    ThumbTrack = 5,
    Top = 6,
    Bottom = 7,
};
}

// The bar side of a link. The system has no bar of its own; this is the contract a bar fulfils.
// Steps are timed once, then scrolled line by line while they fit the time budget, else in a jump.
class ScrollBar {
public:
    // Milliseconds now; GetTickCount by default, a fake in tests.
    using Clock = std::function<uint32_t()>;

    explicit ScrollBar(Clock clock = {});
    virtual ~ScrollBar();
    ScrollBar(const ScrollBar&) = delete;
    ScrollBar& operator=(const ScrollBar&) = delete;

    void SetLink(ScrollLink* link);
    void StepBy(int count);
    void HandleScrollCode(int code, int thumbPosition);
    // Shows the link's current position.
    virtual void Update() {}

    ScrollLink* link = nullptr;
    uint32_t stepTime = 0;
    bool smooth = false;
    uint32_t timeBudget = 0;
    int lineSize = 1;

private:
    int Axis() const;
    void ScrollLines(int lines);

    Clock clock;
};
