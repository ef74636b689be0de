#include "movie/PlayableObject.h"

#include "graphics/Palette.h"

PlayableObjectList thePlayableObjects;

PlayableObject::PlayableObject(int id, int x, int y, int z, int width, int height, Palette* palette,
                               View* parent)
    : SceneObject(ClassId, id, x, y, z, width, height, parent) {
    if (palette) {
        savedPalette = CurrentPalette();
        palette->AddRef();
        EraseBackground(nullptr);
        SetCurrentPalette(palette);
        EraseBackground(nullptr);
        palette->Release();
    }
    thePlayableObjects.Append(&link);
}

PlayableObject::~PlayableObject() {
    thePlayableObjects.Remove(&link, false);
    if (savedPalette) {
        EraseBackground(nullptr);
        SetCurrentPalette(savedPalette);
        EraseBackground(nullptr);
        savedPalette->Release();
        savedPalette = nullptr;
    }
}

void PlayableObject::Draw(DrawPort* port, const Rect* rect) {
    if (!port) {
        return;
    }
    Rect own;
    WindowRect(own);
    if (!rect || RectsOverlap(own, *rect)) {
        EraseBackground(port);
    }
}

bool PlayableObject::OnMouseMove(InputEvent* e) {
    if (View::OnMouseMove(e)) {
        return true;
    }
    if (hoverPlay && HitTest(e->Where())) {
        theCapturedView = this;
        // Each Play sets the clock back to the resume point, so only a stopped object is started.
        if (!IsPlaying()) {
            Play();
        }
        return true;
    }
    if (theCapturedView == this) {
        theCapturedView = nullptr;
        Stop();
    }
    return false;
}
