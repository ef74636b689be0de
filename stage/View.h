#pragma once

#include "framework/Geometry.h"
#include "framework/Rgb.h"
#include "stage/InputEvent.h"
#include "stage/TreeNode.h"

#include <cstdint>
#include <vector>

class DrawPort;
class EventNode;
class Page;
class QueryNode;
class StageWindow;
class Surface;
class View;

// The interface through which the class registry hands a new object its properties.
class PropertySink {
public:
    virtual ~PropertySink() = default;
    virtual bool QueryProperty(int tag, intptr_t* out);
    virtual bool SetProperty(int tag, intptr_t value);
    virtual bool GetProperty(int tag, intptr_t* out);
};

// What the window that hosts a scene gives its views: buffers, ports, the screen copy, update
// regions and the mouse capture. The stage window implements it; tests stand in for it.
class ViewHost {
public:
    virtual ~ViewHost() = default;
    // The stage window behind the host, or null for a stand-in.
    virtual StageWindow* Window() = 0;
    // The offscreen buffer in use, or null (none, or suspended).
    virtual Surface* CurrentBuffer() = 0;
    // (0, 0, client height, client width).
    virtual Rect ClientRect() = 0;
    // A port on the buffer, or on the window itself when buffer is null; closed by ClosePort.
    virtual DrawPort* OpenPort(Surface* buffer) = 0;
    virtual void ClosePort(DrawPort* port) = 0;
    // Copies rect of the buffer to the same place of the window.
    virtual void CopyToWindow(Surface* buffer, const Rect& rect) = 0;
    virtual bool InvalidateRect(const Rect& rect) = 0;
    virtual bool ValidateRect(const Rect& rect) = 0;
    virtual void CaptureMouse() = 0;
    // Fills rect through port, or through a port of its own when port is null.
    virtual bool FillRect(DrawPort* port, const Rect& rect, const Rgb& colour) = 0;
};

// The node of the view tree: a rect in its parent's coordinates, drawn and hit in ascending z order
// (later siblings on top).
class View : public TreeNode, public PropertySink {
public:
    View(int classId, int id, int left, int top, int z, int width, int height, TreeNode* back = nullptr,
         TreeNode* next = nullptr, TreeNode* firstChild = nullptr);
    ~View() override;

    void InsertAfter(TreeNode* sibling) override;
    void InsertAsFirstChild(TreeNode* parent) override;
    // ViewMessage dispatch; data is the message's InputEvent* or KeyEvent*.
    bool HandleMessage(int code, intptr_t data, intptr_t unused) override;
    // Leaves the trees at once while input or an event is being handled, and is deleted after.
    void Dispose() override;

    // rect in window coordinates, null meaning everything.
    virtual void Redraw(DrawPort* port, const Rect* rect, bool withFollowingSiblings, bool clipToAncestors);
    virtual void Draw(DrawPort* port, const Rect* rect);
    // Called on a window's root only.
    virtual bool OnWindowMouseDown(InputEvent* e);
    virtual bool OnWindowMouseUp(InputEvent* e);
    virtual bool OnWindowMouseMove(InputEvent* e);
    virtual bool OnWindowKeyDown(KeyEvent* e);
    virtual bool OnWindowKeyUp(KeyEvent* e);
    virtual bool OnWindowSetCursor(InputEvent* e);
    virtual bool OnDragStart();
    virtual void OnDragMove();
    virtual void OnDragEnd();
    virtual bool Invalidate();
    virtual bool Validate();
    virtual bool EraseBackground(DrawPort* port);
    virtual bool SetFocus(bool take);
    virtual bool Intersects(const Rect& r);
    // p in window coordinates; the right and bottom edges hit.
    virtual bool HitTest(const Point& p);
    virtual void MoveBy(int dx, int dy, bool redraw, bool force);
    virtual void MoveTo(const Point& p, bool inWindowCoordinates, bool redraw, bool force);
    virtual bool IsTransparent();
    virtual StageWindow* GetWindow();
    virtual ViewHost* GetHost();
    virtual Page* GetPage();
    virtual void OnShownChanged();
    virtual void SetShown(bool shown, bool redraw);
    // Answers the old value.
    virtual bool SetEnabled(bool on);
    virtual bool OnMouseDown(InputEvent* e);
    virtual bool OnMouseUp(InputEvent* e);
    virtual bool OnMouseMove(InputEvent* e);
    virtual bool OnKeyDown(KeyEvent* e);
    virtual bool OnKeyUp(KeyEvent* e);
    virtual bool OnSetCursor(InputEvent* e);
    // The nodes that children's events and queries join; null for a plain view.
    virtual EventNode* Events();
    virtual QueryNode* Queries();

    bool IsShownInTree() const;
    bool IsEnabledInTree() const;
    Point& GetOrigin(Point& out, bool inWindowCoordinates) const;
    Rect& WindowRect(Rect& out) const;
    // The clip of the ancestors that clip their children; false when none does.
    bool ClipRect(Rect& out) const;
    Rect& VisibleBounds(Rect& out) const;
    Rect& TreeBounds(Rect& out) const;
    View* FindById(int wanted, bool withSiblings);
    View* FindOverlapping(const Rect& r);
    View* CoveringAncestor(const Rect& r);

    View* ParentView() const { return static_cast<View*>(Parent()); }
    View* FirstChildView() const { return static_cast<View*>(firstChild); }
    View* NextView() const { return static_cast<View*>(next); }
    // The top of the view tree (a window's root when the view is in a window).
    View* RootView();
    bool IsAncestorOf(const View* view) const;

    Rect rect;
    Rect dragLimit;
    int32_t z;
    bool shown = true;
    bool enabled = true;
    bool transparent = false;
    bool draggable = false;
    bool clipsChildren = false;
    int32_t classId;
    int32_t id;
    uint16_t cursorId = 0;

protected:
    // Takes the object out of its trees, keeping its subtree whole.
    virtual void LeaveTrees();

private:
    bool Usable() const { return IsEnabledInTree(); }
    // The window rect cut by the ancestors' clip: where the object can be hit.
    Rect HitRect() const;
};

// Rect arithmetic of the view tree (window coordinates).
Rect IntersectRects(const Rect& a, const Rect& b);
// Joining with an empty rect gives the other one.
Rect UnionRects(const Rect& a, const Rect& b);
bool RectsOverlap(const Rect& a, const Rect& b);
Rect OffsetRect(const Rect& r, int dx, int dy);

extern View* theCapturedView;
extern View* theDraggedView;
extern View* theFocusedView;
extern Point theDragOffset;
extern const Rgb theBackgroundColour;
extern uint16_t theCurrentCursorId;

// Dynamic object ids: 0x3000 asks for one of 12311 to 14358.
constexpr int DynamicObjectId = 0x3000;
constexpr int FirstDynamicObjectId = 12311;
constexpr int DynamicObjectIdCount = 2048;
constexpr int LastDynamicObjectId = FirstDynamicObjectId + DynamicObjectIdCount - 1;
// A free id, or 0 when all are in use.
int AllocateObjectId();
// Ids that are not in use are ignored.
void FreeObjectId(int id);
bool ObjectIdInUse(int id);
// Frees every dynamic id and puts the search cursor back to the start (tests).
void ResetObjectIds();

// Shows the cursor of an id (0 = the arrow; a missing cursor shows the arrow); answers the previous id.
uint16_t SetCursorById(uint16_t id);
// Forgets the cursor in use, so that the next SetCursorById loads again.
void ResetCursor();

// An object told about every redraw of its window.
struct RedrawHook {
    bool enabled = true;
    ViewHost* window = nullptr;
    View* object = nullptr;
    void (*callback)(RedrawHook& hook, DrawPort* port) = nullptr;
};
extern std::vector<RedrawHook*> theRedrawHooks;
void CallRedrawHooks(DrawPort* port, const Rect* rect, ViewHost* window);

// A moment on the millisecond tick clock. Wait returns when it has come, keeping the system's events
// coming in without dispatching any: on the test clock it moves the clock on, else it sleeps in
// steps of a millisecond.
class Deadline {
public:
    explicit Deadline(int32_t ms);
    bool Reached() const;
    void Wait() const;

    uint32_t due;
};
