#pragma once

#include "framework/LinkedList.h"
#include "stage/SceneObject.h"

class Palette;
class PlayableObject;

// A playable object's node in thePlayableObjects; it points back at its owner.
class PlayableLink : public ListNode {
public:
    explicit PlayableLink(PlayableObject* owner) : object(owner) {}

    PlayableObject* object;
};

// The base of the scene objects that play: it may make a palette the screen's current one for its
// lifetime, and may play while the mouse is over it.
class PlayableObject : public SceneObject {
public:
    static constexpr int ClassId = 270;

    // With a palette, the palette is current until the object is destroyed.
    PlayableObject(int id, int x, int y, int z, int width, int height, Palette* palette, View* parent);
    ~PlayableObject() override;

    void Draw(DrawPort* port, const Rect* rect) override;
    bool OnMouseMove(InputEvent* e) override;

    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Rewind() = 0;
    virtual bool IsPlaying() = 0;
    virtual void SetVolume(int percent) = 0;
    virtual void Reserved1(int) = 0;
    virtual void SetLoop(int mode) = 0;
    virtual void SetHoverPlay(bool on) { hoverPlay = on; }
    virtual int Reserved2() = 0;
    virtual void Reserved3() = 0;
    virtual int Reserved4() = 0;

    PlayableLink link{this};
    int32_t loopMode = 0;
    Palette* savedPalette = nullptr; // counted
    bool hoverPlay = false;

private:
    void ErasePaletteChange();
};

// The links are members of their objects, so the list only forgets them at exit.
class PlayableObjectList : public LinkedList {
public:
    ~PlayableObjectList() override { head = nullptr; }
};

// Every live playable object.
extern PlayableObjectList thePlayableObjects;
