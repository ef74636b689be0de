#pragma once

#include "framework/Geometry.h"
#include "scene/Picture.h"

#include <cstdint>
#include <memory>
#include <vector>

class Deadline;
class PictureResource;

namespace ButtonState {
enum : int {
    Normal = 1,
    Hover = 2,
    PressedOutside = 3, // pressed, the mouse no longer over the button
    Pressed = 4,
    Disabled = 5,
    DisabledHover = 6,
    // The on side of a toggle button.
    OnNormal = 7,
    OnHover = 8,
    OnPressedOutside = 9,
    OnPressed = 10,
    OnDisabled = 11,
    OnDisabledHover = 12,
};
}

namespace ButtonInput {
enum : int { Enter = 1, Leave = 2, Down = 3, Up = 4, Enable = 5, Disable = 6, SetOn = 7, SetOff = 8 };
}

// One row of a transition table; a table ends with a row whose `from` is 0, and the first row that
// matches wins. notify is the EventCode sent up, 0 for none.
struct ButtonTransition {
    int32_t from;
    int32_t input;
    int32_t to;
    int32_t notify;
};

// A picture resource id (0 in the low 16 bits: none given) and the frame to show.
struct ButtonImage {
    int id = 0;
    int frame = 0;
};

// A picture whose look follows a table-driven state machine fed by the mouse and by enabling; each
// image index has a picture and frame of its own (equal ids share one loaded picture).
class StateButton : public Picture {
public:
    StateButton(int id, int initialState, Point position, int z, int width, int height, View* parent);
    ~StateButton() override;

    // The state and picture change before the parent hears of notify.
    virtual void SetState(int from, int to, int notify);
    virtual int ImageIndexForState(int state) = 0;
    virtual int CursorForState(int state) = 0;
    virtual const ButtonTransition* TransitionTable() = 0;

    // Runs the first row for the current state and input; false when there is none.
    bool Transition(int input);
    void SetPicturesById(int n, const ButtonImage* images, bool redraw);
    void SetPictures(int n, PictureResource* const* pictures, const int* frames, bool redraw);
    void SetStateCount(int n);
    // Shares the picture of an entry with the same id before index (anywhere with searchAll).
    void SetPictureById(int index, int resourceId, int frame, bool searchAll);
    void SetPicture(int index, PictureResource* picture, int frame);
    void FreePictures();
    void ShowState(bool redraw);
    void UpdateHover(const Point& p);

    bool SetEnabled(bool on) override;
    bool OnMouseDown(InputEvent* e) override;
    bool OnMouseUp(InputEvent* e) override;
    bool OnMouseMove(InputEvent* e) override;
    bool OnSetCursor(InputEvent* e) override;
    bool OnEvent(EventCode code, intptr_t data, EventNode* sender) override;

    int StateCount() const { return count; }
    PictureResource* PictureAt(int index) const;

    int32_t state;
    bool hover = false;
    bool isGroupMember = false;
    int32_t value = -1;

protected:
    // Gives theCapturedView to the button or takes it back, as the transition says.
    void Capture(bool take);

private:
    int32_t count = 0;
    std::vector<int16_t> pictureIds;
    std::vector<PictureResource*> pictures;
    std::vector<int32_t> frames;
};

// Images: 0 normal, 1 pressed, 2 hover, 3 disabled. A press keeps the pressed picture up for at
// least 100 ms before a click shows the hover picture and sends Command.
class PushButton : public StateButton {
public:
    // An image without an id takes index 0's.
    PushButton(int id, const ButtonImage (&images)[4], Point position, int z, int width, int height,
               View* parent);
    // A null picture takes index 0's; all frames 0.
    PushButton(int id, PictureResource* const (&images)[4], Point position, int z, int width, int height,
               View* parent);
    ~PushButton() override;

    void SetState(int from, int to, int notify) override;
    int ImageIndexForState(int state) override;
    int CursorForState(int state) override;
    const ButtonTransition* TransitionTable() override;
    bool OnEvent(EventCode code, intptr_t data, EventNode* sender) override;

    static const ButtonTransition kTransitions[];

    int32_t nextRepeatTime = 0;
    int32_t repeatDelay = 0;
    int32_t repeatInterval = 0;

private:
    void FinishPress();

    std::unique_ptr<Deadline> pressDeadline;
};

// Images: 0 off normal, 1 off pressed, 2 off hover, 3 off disabled, 4 to 7 the same when on. A click
// toggles and reports ToggledOn or ToggledOff.
class ToggleButton : public StateButton {
public:
    // Missing images: 1 takes 0's, 4 takes 1's, 2 and 3 take 0's, 5 to 7 take 4's.
    ToggleButton(int id, const ButtonImage (&images)[8], Point position, int z, int width, int height,
                 View* parent);

    void SetState(int from, int to, int notify) override;
    int ImageIndexForState(int state) override;
    int CursorForState(int state) override;
    const ButtonTransition* TransitionTable() override;

    bool IsOn() const { return state >= ButtonState::OnNormal; }
    // Moves the button to its on or off side from code, keeping hover, press and disabling. With
    // notify it reports ToggledOn or ToggledOff like a click; without, nobody hears of it (for a
    // button rebuilt to match a setting). False when it already was on that side.
    bool SetToggled(bool on, bool notify);

    static const ButtonTransition kTransitions[];
};
