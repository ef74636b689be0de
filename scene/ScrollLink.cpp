/*
 * Ties up to two scroll bars, one for each axis, to an object that scrolls, and turns scroll codes
 * into steps on it. Link and bar point at each other without owning one another, and either
 * destructor undoes the tie on both sides. A scroll code becomes a signed count in
 * HandleScrollCode, which StepBy passes to the link in one jump or line by line.
 */
#include "scene/ScrollLink.h"

#include "platform/Clock.h"

#include <cstdlib>
#include <utility>

ScrollLink::ScrollLink(ScrollBar* bar0, ScrollBar* bar1) {
    AttachBar(bar0, 0);
    AttachBar(bar1, 1);
}

ScrollLink::~ScrollLink() {
    DetachBar(0);
    DetachBar(1);
}

int ScrollLink::MinPosition(int) {
    return 0;
}

int ScrollLink::PageSize() {
    return ViewExtent(0);
}

int ScrollLink::ViewExtent(int) {
    return 1;
}

int ScrollLink::IndexOfBar(const ScrollBar* bar) const {
    // The null test keeps a null bar from matching an empty slot.
    if (bar && bars[0] == bar) {
        return 0;
    }
    if (bar && bars[1] == bar) {
        return 1;
    }
    return -1;
}

ScrollBar* ScrollLink::AttachBar(ScrollBar* bar, int axis) {
    if (axis < 0 || axis > 1) {
        return nullptr;
    }
    if (!bar) {
        return bars[axis];
    }
    if (bars[axis] == bar) {
        return bar;
    }
    // A bar serves one axis at a time, so it first leaves the other one.
    if (const int other = IndexOfBar(bar); other >= 0) {
        DetachBar(other);
    }
    DetachBar(axis);
    // Filled before SetLink, whose Update may already ask for the bar's axis.
    bars[axis] = bar;
    bar->SetLink(this);
    return bar;
}

ScrollBar* ScrollLink::DetachBar(int axis) {
    if (axis < 0 || axis > 1) {
        return nullptr;
    }
    // The slot is cleared first, so SetLink no longer finds the bar here and does not call back.
    ScrollBar* bar = std::exchange(bars[axis], nullptr);
    if (bar) {
        bar->SetLink(nullptr);
    }
    return bar;
}

void ScrollLink::UpdateBar(int axis) {
    if (ScrollBar* bar = Bar(axis)) {
        bar->Update();
    }
}

ScrollBar::ScrollBar(Clock source) : clock(source ? std::move(source) : Clock(platform::TickCount)) {}

ScrollBar::~ScrollBar() {
    // A bar must not leave its link pointing at it.
    if (link) {
        link->DetachBar(link->IndexOfBar(this));
    }
}

void ScrollBar::SetLink(ScrollLink* newLink) {
    if (link == newLink) {
        return;
    }
    // Clearing link first ends the recursion: DetachBar calls SetLink(nullptr), which then returns
    // at once.
    if (ScrollLink* old = std::exchange(link, nullptr); old && old->IndexOfBar(this) >= 0) {
        old->DetachBar(old->IndexOfBar(this));
    }
    link = newLink;
    if (link) {
        Update();
        // Makes the next smooth step measure the new link's speed.
        stepTime = 0;
    }
}

int ScrollBar::Axis() const {
    const int index = link ? link->IndexOfBar(this) : -1;
    return index < 0 ? 0 : index;
}

void ScrollBar::ScrollLines(int lines) {
    const int direction = lines < 0 ? -1 : 1;
    for (int i = std::abs(lines); i > 0; --i) {
        // Needs a link; StepBy has checked for one.
        link->ScrollBy(direction, Axis());
    }
}

void ScrollBar::StepBy(int count) {
    if (!link) {
        return;
    }
    if (count == 0) {
        Update();
        return;
    }
    // The first smooth step is timed and counts as done, so 5 lines leave 4.
    if (smooth && stepTime == 0) {
        const int direction = count < 0 ? -1 : 1;
        const uint32_t start = clock();
        link->ScrollBy(direction, Axis());
        stepTime = clock() - start;
        count -= direction;
    }
    if (count != 0) {
        const uint64_t cost = uint64_t{stepTime} * static_cast<uint64_t>(std::abs(int64_t{count}));
        // With a step time of 10 and 4 lines left the cost is 40: a timeBudget of 40 or more
        // scrolls line by line, a smaller one jumps.
        if (smooth && count != 1 && count != -1 && cost <= timeBudget) {
            ScrollLines(count);
        } else {
            link->ScrollBy(count, Axis());
        }
    }
    Update();
}

void ScrollBar::HandleScrollCode(int code, int thumbPosition) {
    if (!link) {
        return;
    }
    const int axis = Axis();
    int count = 0;
    switch (code) {
    case ScrollCode::LineUp:
        count = -lineSize;
        break;
    case ScrollCode::LineDown:
        count = lineSize;
        break;
    case ScrollCode::PageUp:
        // One line less than the view, so that a line stays visible: an extent of 10 moves by 9.
        count = 1 - link->ViewExtent(axis);
        break;
    case ScrollCode::PageDown:
        count = link->ViewExtent(axis) - 1;
        break;
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack:
        // The thumb gives an absolute position, but StepBy wants a distance.
        count = thumbPosition - link->Position(axis);
        break;
    case ScrollCode::Top:
        count = -0x7FFF;
        break;
    case ScrollCode::Bottom:
        count = 0x7FFF;
        break;
    default:
        break;
    }
    StepBy(count);
}
