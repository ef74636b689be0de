/*
 * Runs picture buttons as state machines. Mouse moves, presses and enabling become inputs to
 * Transition, which finds a row in the derived class's table and hands it to the virtual SetState.
 * The derived SetState settles mouse capture and press timing; the base then stores the state,
 * shows its picture and sends the event last, because a handler may destroy the button. Pictures,
 * their ids and their frames lie in parallel arrays, and each filled slot holds one reference to
 * its picture. SetStateCount has to run before a slot can be filled.
 */
#include "scene/StateButton.h"

#include "graphics/PictureResource.h"
#include "platform/Clock.h"
#include "stage/View.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint16_t kDragCursor = 105;
constexpr uint16_t kDraggingCursor = 106;
constexpr int32_t kPressMilliseconds = 100;

bool Given(const ButtonImage& image) {
    return (image.id & 0xFFFF) != 0;
}

// A button without a normal image would have nothing to be hit with in its first state: the first
// image given stands in for it.
void FillNormal(ButtonImage* images, int n) {
    // With ids {0, 0, 7, 9} entry 0 becomes 7 and entry 2 keeps its 7 too. When no id is given at
    // all, the array stays as it is.
    if (Given(images[0])) {
        return;
    }
    for (int i = 1; i < n; ++i) {
        if (Given(images[i])) {
            images[0] = images[i];
            return;
        }
    }
}

// (from, to) pairs of transitions.
struct Step {
    int from;
    int to;
};

template <size_t N> bool IsOneOf(const Step (&steps)[N], int from, int to) {
    return std::any_of(std::begin(steps), std::end(steps),
                       [&](const Step& s) { return s.from == from && s.to == to; });
}

} // namespace

// ---- StateButton ----

StateButton::StateButton(int id, int initialState, Point position, int z, int width, int height, View* parent)
    : Picture(id, static_cast<PictureResource*>(nullptr), position.x, position.y, z, width, height, parent),
      state(initialState) {}

StateButton::~StateButton() {
    FreePictures();
}

// ImageIndexForState gives -1 for an unknown state, which ends up here as null.
PictureResource* StateButton::PictureAt(int index) const {
    return index >= 0 && index < count ? pictures[size_t(index)] : nullptr;
}

// Each slot gives back its own reference, so a picture shared by three slots is released three
// times. With count at 0 the slot setters refuse every index until SetStateCount has run again.
void StateButton::FreePictures() {
    for (PictureResource* p : pictures) {
        if (p) {
            p->Release();
        }
    }
    pictures.clear();
    pictureIds.clear();
    frames.clear();
    count = 0;
}

// An unchanged count keeps the old pictures, which the setters then replace slot by slot. A new
// count releases them and starts with empty slots; a negative count is taken as 0.
void StateButton::SetStateCount(int n) {
    if (!pictures.empty() && n == count) {
        return;
    }
    FreePictures();
    n = std::max(0, n);
    pictures.assign(size_t(n), nullptr);
    pictureIds.assign(size_t(n), 0);
    frames.assign(size_t(n), 0);
    count = n;
}

void StateButton::SetPictureById(int index, int resourceId, int frame, bool searchAll) {
    if (index < 0 || index >= count) {
        return;
    }
    // Ids are compared in the 16 bits they are stored in: 40000 becomes -25536 both here and in
    // pictureIds, so the two still match.
    const auto wanted = static_cast<int16_t>(resourceId);
    PictureResource* picture = nullptr;
    // SetPicturesById fills slots upwards without searchAll, so only slots already filled in this
    // round are searched. Ids {5, 8, 5} load two pictures, and slot 2 adds a reference to slot
    // 0's.
    const int searched = searchAll ? count : index;
    for (int j = 0; j < searched; ++j) {
        if (j != index && pictureIds[size_t(j)] == wanted && pictures[size_t(j)]) {
            picture = pictures[size_t(j)];
            picture->AddRef();
            break;
        }
    }
    if (!picture && (resourceId & 0xFFFF) != 0) {
        // Stored without an AddRef: the slot's later Release pairs with this creation.
        picture = new PictureResource(resourceId);
    }
    if (pictures[size_t(index)]) {
        pictures[size_t(index)]->Release();
    }
    pictures[size_t(index)] = picture;
    pictureIds[size_t(index)] = wanted;
    frames[size_t(index)] = frame;
}

void StateButton::SetPicture(int index, PictureResource* picture, int frame) {
    if (index < 0 || index >= count) {
        return;
    }
    // The new reference is taken before the old one is given back. If the slot already holds this
    // very picture, the reverse order could destroy it in between.
    if (picture) {
        picture->AddRef();
    }
    if (pictures[size_t(index)]) {
        pictures[size_t(index)]->Release();
    }
    pictures[size_t(index)] = picture;
    // Id 0 marks a picture that was not loaded by id, so a search for a nonzero id passes it over.
    pictureIds[size_t(index)] = 0;
    frames[size_t(index)] = frame;
}

void StateButton::SetPicturesById(int n, const ButtonImage* images, bool redraw) {
    SetStateCount(n);
    for (int i = 0; i < n; ++i) {
        SetPictureById(i, images[i].id, images[i].frame, false);
    }
    ShowState(redraw);
}

// Each slot adds its own reference, so the caller keeps the ones it has. Both arrays need n
// entries, but frameList may be null, which gives frame 0 throughout.
void StateButton::SetPictures(int n, PictureResource* const* list, const int* frameList, bool redraw) {
    SetStateCount(n);
    for (int i = 0; i < n; ++i) {
        SetPicture(i, list[i], frameList ? frameList[i] : 0);
    }
    ShowState(redraw);
}

void StateButton::ShowState(bool redraw) {
    // A state without a picture leaves the image that is already showing. Picture and frame are
    // both updated before the one Redraw, which is left out when neither changed.
    const int index = ImageIndexForState(state);
    PictureResource* picture = PictureAt(index);
    if (!picture) {
        return;
    }
    bool changed = SetImage(picture, false);
    if (frameIndex != frames[size_t(index)]) {
        frameIndex = frames[size_t(index)];
        changed = true;
    }
    if (redraw && changed) {
        Redraw(nullptr, nullptr, true, true);
    }
}

void StateButton::SetState(int, int to, int notify) {
    state = to;
    ShowState(true);
    if (notify != 0) {
        // The handler may dispose of the button: nothing of it is touched after this.
        SendEvent(static_cast<EventCode>(notify));
    }
}

// Rows are tried from the top: a push button in state 1 with input 1 matches {1, 1, 2, 28}, goes
// to state 2 and sends 28. After SetState returns no member is read, since the button may be gone
// by then.
bool StateButton::Transition(int input) {
    for (const ButtonTransition* row = TransitionTable(); row && row->from != 0; ++row) {
        if (row->from == state && row->input == input) {
            SetState(state, row->to, row->notify);
            return true;
        }
    }
    return false;
}

// Capture is given back only by the view that holds it, so a button cannot end another view's
// capture.
void StateButton::Capture(bool take) {
    if (take) {
        theCapturedView = this;
    } else if (theCapturedView == this) {
        theCapturedView = nullptr;
    }
}

void StateButton::UpdateHover(const Point& p) {
    const bool inside = Picture::HitTest(p);
    // Only a change of side counts, so moving about inside the button causes no further Enter. The
    // flag is stored before Transition because the event handler may destroy the button.
    if (inside != hover) {
        hover = inside;
        Transition(inside ? ButtonInput::Enter : ButtonInput::Leave);
    }
}

bool StateButton::SetEnabled(bool on) {
    const bool old = View::SetEnabled(on);
    // Setting the same value again must not run the transition or tell the children a second time.
    if (old == on) {
        return old;
    }
    const EventCode code = on ? EventCode::Enabled : EventCode::Disabled;
    if (EventNode::firstChild) {
        EventNode::firstChild->SendDown(static_cast<int>(code), 0,
                                        reinterpret_cast<intptr_t>(static_cast<EventNode*>(this)));
    }
    // Comes after the children have been told, because this event may destroy the button. The
    // result is a local for the same reason.
    Transition(on ? ButtonInput::Enable : ButtonInput::Disable);
    return old;
}

bool StateButton::OnMouseDown(InputEvent* e) {
    if (View::OnMouseDown(e)) {
        return true;
    }
    // Disabled states have rows for Down and Up that lead back to themselves, so a disabled button
    // still consumes the click without changing or sending anything.
    return Transition(ButtonInput::Down);
}

bool StateButton::OnMouseUp(InputEvent* e) {
    if (View::OnMouseUp(e)) {
        return true;
    }
    return Transition(ButtonInput::Up);
}

bool StateButton::OnMouseMove(InputEvent* e) {
    if (View::OnMouseMove(e)) {
        return true;
    }
    Point origin;
    GetOrigin(origin, true);
    pressPoint = Point{e->x - origin.x, e->y - origin.y};
    UpdateHover(e->Where());
    // The move goes on to the other objects.
    return false;
}

bool StateButton::OnSetCursor(InputEvent*) {
    // Being dragged outranks being draggable, and both outrank the cursor of the current state.
    if (theDraggedView == this) {
        SetCursorById(kDraggingCursor);
    } else if (draggable) {
        SetCursorById(kDragCursor);
    } else {
        SetCursorById(static_cast<uint16_t>(CursorForState(state)));
    }
    return true;
}

bool StateButton::OnEvent(EventCode code, intptr_t data, EventNode*) {
    switch (code) {
    // SetEnabled on a button sends these codes down to its children. Only the state machine reacts
    // here; View::SetEnabled is not called for the child.
    case EventCode::Enabled:
        Transition(ButtonInput::Enable);
        return false;
    case EventCode::Disabled:
        Transition(ButtonInput::Disable);
        return false;
    case EventCode::SetValue: {
        if (!isGroupMember) {
            return false;
        }
        value = static_cast<int32_t>(data);
        auto* self = static_cast<EventNode*>(this);
        // The new value is announced to the button itself, then to its children, and last to the
        // parent as Command. The call is virtual, so a derived class can react before anyone else.
        OnEvent(EventCode::ValueChanged, value, self);
        if (EventNode::firstChild) {
            EventNode::firstChild->SendDown(static_cast<int>(EventCode::ValueChanged), value,
                                            reinterpret_cast<intptr_t>(self));
        }
        SendEvent(EventCode::Command, value);
        return true;
    }
    default:
        return false;
    }
}

// ---- PushButton ----

const ButtonTransition PushButton::kTransitions[] = {
    {1, 1, 2, 28}, {1, 6, 5, 0},  {1, 3, 3, 19}, {2, 2, 1, 29}, {2, 3, 4, 19}, {2, 6, 6, 29},
    {3, 4, 1, 0},  {3, 1, 4, 28}, {3, 6, 5, 0},  {3, 3, 3, 19}, {4, 2, 3, 29}, {4, 4, 2, 21},
    {4, 6, 6, 29}, {4, 3, 4, 19}, {5, 1, 6, 0},  {5, 3, 5, 0},  {5, 4, 5, 0},  {5, 5, 1, 0},
    {6, 2, 5, 0},  {6, 3, 6, 0},  {6, 4, 6, 0},  {6, 5, 2, 28}, {0, 0, 0, 0},
};

PushButton::PushButton(int id, const ButtonImage (&images)[4], Point position, int z, int width, int height,
                       View* parent)
    : StateButton(id, ButtonState::Normal, position, z, width, height, parent) {
    ButtonImage filled[4] = {images[0], images[1], images[2], images[3]};
    FillNormal(filled, 4);
    for (ButtonImage& image : filled) {
        if (!Given(image)) {
            image = filled[0];
        }
    }
    // Filling the slots calls the virtual ImageIndexForState, which is pure in StateButton. It
    // therefore has to happen in this constructor and not in the base's.
    SetPicturesById(4, filled, false);
}

PushButton::PushButton(int id, PictureResource* const (&images)[4], Point position, int z, int width,
                       int height, View* parent)
    : StateButton(id, ButtonState::Normal, position, z, width, height, parent) {
    PictureResource* filled[4] = {images[0], images[1], images[2], images[3]};
    if (!filled[0]) {
        // If all four pictures are null the slots stay empty, and ShowState then changes nothing.
        auto* given =
            std::find_if(std::begin(filled), std::end(filled), [](auto* p) { return p != nullptr; });
        filled[0] = given != std::end(filled) ? *given : nullptr;
    }
    for (PictureResource*& p : filled) {
        if (!p) {
            p = filled[0];
        }
    }
    SetPictures(4, filled, nullptr, false);
}

// Destroying a button while a press deadline is pending blocks until that deadline is over.
PushButton::~PushButton() {
    FinishPress();
}

// Clearing the deadline makes sure that one press is waited for only once; without a pending press
// this returns at once.
void PushButton::FinishPress() {
    if (pressDeadline) {
        pressDeadline->Wait();
        pressDeadline.reset();
    }
}

void PushButton::SetState(int from, int to, int notify) {
    // A press takes capture and a release or disabling gives it back. Sliding off and on again (4
    // to 3, 3 to 4) is in neither list, so capture holds until the release.
    static constexpr Step kTake[] = {{1, 3}, {2, 4}, {4, 4}, {3, 3}};
    static constexpr Step kGive[] = {{3, 1}, {3, 5}, {4, 2}, {4, 6}};
    if (IsOneOf(kTake, from, to)) {
        Capture(true);
    } else if (IsOneOf(kGive, from, to)) {
        Capture(false);
    }
    if (to == ButtonState::Pressed) {
        // With a delay of 400 and an interval of 50 the first repeat is due 400 ms after the press
        // and the next ones 50 ms apart. Coming back onto the button while it is held starts the
        // delay afresh; an interval of 0 turns repeating off.
        const int32_t first = repeatDelay != 0 ? repeatDelay : repeatInterval;
        nextRepeatTime =
            repeatInterval != 0 ? static_cast<int32_t>(platform::TickCount() + uint32_t(first)) : 0;
    }
    if (from == ButtonState::Hover && to == ButtonState::Pressed) {
        // An earlier press that ended outside the button can have left its deadline behind, so
        // that one is waited out before it is replaced.
        FinishPress();
        pressDeadline = std::make_unique<Deadline>(kPressMilliseconds);
    }
    if (from == ButtonState::Pressed && to == ButtonState::Hover) {
        // A click: the pressed picture stays up for its time before the hover picture and Command.
        FinishPress();
    }
    StateButton::SetState(from, to, notify);
}

int PushButton::ImageIndexForState(int s) {
    // Indexed by state minus 1: Pressed (4) shows image 1, while PressedOutside (3) shows the
    // normal image 0 again. Both disabled states share image 3.
    static constexpr int kIndex[] = {0, 2, 0, 1, 3, 3};
    return s >= 1 && s <= 6 ? kIndex[s - 1] : -1;
}

int PushButton::CursorForState(int s) {
    static constexpr int kCursor[] = {0, 107, 107, 107, 0, 0};
    return s >= 1 && s <= 6 ? kCursor[s - 1] : 0;
}

const ButtonTransition* PushButton::TransitionTable() {
    return kTransitions;
}

bool PushButton::OnEvent(EventCode code, intptr_t data, EventNode* sender) {
    if (code != EventCode::Tick) {
        return StateButton::OnEvent(code, data, sender);
    }
    if (repeatInterval != 0 &&
        platform::TickReached(static_cast<uint32_t>(data), static_cast<uint32_t>(nextRepeatTime))) {
        // One interval per tick: a late tick is caught up on the next ones.
        nextRepeatTime = static_cast<int32_t>(uint32_t(nextRepeatTime) + uint32_t(repeatInterval));
        // The due time moves on even while the pointer is outside, but only a button in the
        // Pressed state reports a repeat.
        if (state == ButtonState::Pressed) {
            SendEvent(EventCode::ButtonRepeat);
        }
    }
    return false;
}

// ---- ToggleButton ----

const ButtonTransition ToggleButton::kTransitions[] = {
    {1, 1, 2, 28},  {1, 6, 5, 0},    {1, 3, 3, 19},   {1, 7, 7, 22},  {2, 2, 1, 29},  {2, 3, 4, 19},
    {2, 6, 6, 29},  {2, 7, 8, 22},   {3, 4, 1, 0},    {3, 1, 4, 28},  {3, 6, 5, 0},   {3, 3, 3, 19},
    {3, 7, 9, 22},  {4, 2, 3, 29},   {4, 4, 8, 22},   {4, 6, 6, 29},  {4, 3, 4, 19},  {4, 7, 10, 22},
    {5, 1, 6, 0},   {5, 3, 5, 0},    {5, 4, 5, 0},    {5, 5, 1, 0},   {5, 7, 11, 22}, {6, 2, 5, 0},
    {6, 3, 6, 0},   {6, 4, 6, 0},    {6, 5, 2, 28},   {6, 7, 12, 22}, {7, 1, 8, 28},  {7, 6, 11, 0},
    {7, 3, 9, 19},  {7, 8, 1, 23},   {8, 2, 7, 29},   {8, 3, 10, 19}, {8, 6, 12, 29}, {8, 8, 2, 23},
    {9, 4, 7, 0},   {9, 1, 10, 28},  {9, 6, 11, 0},   {9, 3, 9, 19},  {9, 8, 3, 23},  {10, 2, 9, 29},
    {10, 4, 2, 23}, {10, 6, 12, 29}, {10, 3, 10, 19}, {10, 8, 4, 23}, {11, 1, 12, 0}, {11, 3, 11, 0},
    {11, 4, 11, 0}, {11, 5, 7, 0},   {11, 8, 5, 23},  {12, 2, 11, 0}, {12, 3, 12, 0}, {12, 4, 12, 0},
    {12, 5, 8, 28}, {12, 8, 6, 23},  {0, 0, 0, 0},
};

ToggleButton::ToggleButton(int id, const ButtonImage (&images)[8], Point position, int z, int width,
                           int height, View* parent)
    : StateButton(id, ButtonState::Normal, position, z, width, height, parent) {
    ButtonImage f[8];
    std::copy(std::begin(images), std::end(images), f);
    FillNormal(f, 8);
    const auto fallBack = [&](int index, int from) {
        if (!Given(f[index])) {
            f[index] = f[from];
        }
    };
    // The order matters, because a filled entry serves later ones: 4 may need the 1 that was just
    // filled, and 5 to 7 need 4. With only image 0 given, all eight end up the same.
    fallBack(1, 0);
    fallBack(4, 1);
    fallBack(2, 0);
    fallBack(3, 0);
    fallBack(5, 4);
    fallBack(6, 4);
    fallBack(7, 4);
    SetPicturesById(8, f, false);
}

void ToggleButton::SetState(int from, int to, int notify) {
    static constexpr Step kTake[] = {{1, 3}, {2, 4}, {4, 4}, {3, 3}, {7, 9}, {8, 10}, {10, 10}, {9, 9}};
    // A release over the button gives capture back on the opposite side: 4 goes to 8, and 10 goes
    // to 2. The steps SetToggled makes during a press, such as 4 to 10, are in neither list and
    // keep capture.
    static constexpr Step kGive[] = {{3, 1}, {3, 5}, {4, 8}, {4, 6}, {9, 7}, {9, 11}, {10, 2}, {10, 12}};
    if (IsOneOf(kTake, from, to)) {
        Capture(true);
    } else if (IsOneOf(kGive, from, to)) {
        Capture(false);
    }
    StateButton::SetState(from, to, notify);
}

int ToggleButton::ImageIndexForState(int s) {
    static constexpr int kIndex[] = {0, 2, 0, 1, 3, 3, 4, 6, 4, 5, 7, 7};
    return s >= 1 && s <= 12 ? kIndex[s - 1] : -1;
}

int ToggleButton::CursorForState(int s) {
    static constexpr int kCursor[] = {107, 107, 107, 107, 0, 0, 107, 107, 107, 107, 0, 0};
    return s >= 1 && s <= 12 ? kCursor[s - 1] : 0;
}

const ButtonTransition* ToggleButton::TransitionTable() {
    return kTransitions;
}

bool ToggleButton::SetToggled(bool on, bool notify) {
    const int input = on ? ButtonInput::SetOn : ButtonInput::SetOff;
    if (notify) {
        return Transition(input);
    }
    // Uses the same row a notifying call would, but passes 0 for its event: SetOn in state 3 finds
    // {3, 7, 9, 22} and goes to 9 silently. States 7 to 12 have no SetOn row, hence false when it
    // is already on.
    for (const ButtonTransition* row = kTransitions; row->from != 0; ++row) {
        if (row->from == state && row->input == input) {
            SetState(state, row->to, 0);
            return true;
        }
    }
    return false;
}
