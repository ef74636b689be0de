/*
 * Implements the objects of a scene as a tree of views: where they lie, how they are drawn, and
 * how mouse, key and cursor messages reach them. A view's rect is relative to its parent, and
 * siblings are inserted by z, so drawing runs forward through the chain and searches for the
 * topmost view run backward. Input enters through the OnWindow methods, which offer it front to
 * back until a handler accepts it. The captured, dragged and focused views are shared globals,
 * cleared when the view they point to goes away. Dynamic ids, cursors, redraw hooks and deadlines
 * are separate helpers.
 */
#include "stage/View.h"

#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "platform/Clock.h"
#include "platform/Cursor.h"
#include "platform/Input.h"
#include "platform/Messages.h"
#include "platform/Threads.h"

#include <algorithm>
#include <array>

// These pointers own nothing. The destructor and Dispose clear them, so that no later input goes
// to a view that is gone.
View* theCapturedView = nullptr;
View* theDraggedView = nullptr;
View* theFocusedView = nullptr;
Point theDragOffset;
const Rgb theBackgroundColour{0, 0, 0};
uint16_t theCurrentCursorId = 0xFFFF;
std::vector<RedrawHook*> theRedrawHooks;

// ---- rect arithmetic ----

Rect IntersectRects(const Rect& a, const Rect& b) {
    // Disjoint input gives an inverted rect: 10 to 20 and 30 to 40 meet in left 30, right 20.
    // RectsOverlap relies on IsEmpty to recognise this.
    Rect r;
    r.top = std::max(a.top, b.top);
    r.left = std::max(a.left, b.left);
    r.bottom = std::min(a.bottom, b.bottom);
    r.right = std::min(a.right, b.right);
    return r;
}

Rect UnionRects(const Rect& a, const Rect& b) {
    // An empty rect must stay out of the min and max: an empty one at 0,0 joined with one at
    // 100,100 would stretch the result to the origin.
    if (a.IsEmpty()) {
        return b;
    }
    if (b.IsEmpty()) {
        return a;
    }
    Rect r;
    r.top = std::min(a.top, b.top);
    r.left = std::min(a.left, b.left);
    r.bottom = std::max(a.bottom, b.bottom);
    r.right = std::max(a.right, b.right);
    return r;
}

bool RectsOverlap(const Rect& a, const Rect& b) {
    return !IntersectRects(a, b).IsEmpty();
}

Rect OffsetRect(const Rect& r, int dx, int dy) {
    return Rect::FromLtrb(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
}

// ---- property sink ----

bool PropertySink::QueryProperty(int, intptr_t*) {
    return false;
}

bool PropertySink::SetProperty(int, intptr_t) {
    return false;
}

bool PropertySink::GetProperty(int, intptr_t*) {
    return false;
}

// ---- construction and the tree ----

View::View(int classId, int id, int left, int top, int z, int width, int height, TreeNode* back,
           TreeNode* next, TreeNode* firstChild)
    : TreeNode(back, next, firstChild), rect(Rect::FromXywh(left, top, width, height)), z(z),
      classId(classId), id(id) {}

View::~View() {
    if (theCapturedView == this) {
        theCapturedView = nullptr;
        theDraggedView = nullptr;
    }
    if (theDraggedView == this) {
        theDraggedView = nullptr;
    }
    if (theFocusedView == this) {
        theFocusedView = nullptr;
    }
}

void View::InsertAsFirstChild(TreeNode* parent) {
    Unlink();
    if (!parent || parent == this) {
        return;
    }
    View* first = static_cast<View*>(parent->firstChild);
    // Keeps children in ascending z. Among z values 1, 3 and 5, a new 4 goes through InsertAfter
    // and lands between 3 and 5. A new view of equal z goes before the one already there and is
    // drawn beneath it.
    if (first && first->z < z) {
        InsertAfter(first);
    } else {
        TreeNode::InsertAsFirstChild(parent);
    }
}

void View::InsertAfter(TreeNode* sibling) {
    Unlink();
    if (!sibling || sibling == this) {
        return;
    }
    View* last = static_cast<View*>(sibling);
    // Only the views after sibling are compared, not sibling itself, so the node never lands
    // before sibling in the chain.
    while (last->next && static_cast<View*>(last->next)->z < z) {
        last = static_cast<View*>(last->next);
    }
    TreeNode::InsertAfter(last);
}

void View::LeaveTrees() {
    Unlink();
}

void View::Dispose() {
    if (!DispatchScope::Active()) {
        delete this;
        return;
    }
    LeaveTrees();
    // Unlink keeps the children attached, so IsAncestorOf still finds a captured, dragged or
    // focused view below this one. Without this step, input would go on reaching a subtree that
    // has left the scene.
    for (View** global : {&theCapturedView, &theDraggedView, &theFocusedView}) {
        if (*global && (*global == this || IsAncestorOf(*global))) {
            *global = nullptr;
        }
    }
    DispatchScope::DeleteLater(this);
}

View* View::RootView() {
    View* view = this;
    while (View* parent = view->ParentView()) {
        view = parent;
    }
    return view;
}

bool View::IsAncestorOf(const View* view) const {
    for (const View* v = view ? view->ParentView() : nullptr; v; v = v->ParentView()) {
        if (v == this) {
            return true;
        }
    }
    return false;
}

StageWindow* View::GetWindow() {
    // Follows back rather than the parent, so the call passes through earlier siblings until an
    // override, such as the stage root's, answers it. A detached tree gives null.
    return back ? static_cast<View*>(back)->GetWindow() : nullptr;
}

ViewHost* View::GetHost() {
    return back ? static_cast<View*>(back)->GetHost() : nullptr;
}

Page* View::GetPage() {
    return back ? static_cast<View*>(back)->GetPage() : nullptr;
}

EventNode* View::Events() {
    return nullptr;
}

QueryNode* View::Queries() {
    return nullptr;
}

// ---- state along the chain ----

bool View::IsShownInTree() const {
    for (const View* v = this; v; v = v->ParentView()) {
        if (!v->shown) {
            return false;
        }
    }
    return true;
}

bool View::IsEnabledInTree() const {
    if (!IsShownInTree()) {
        return false;
    }
    for (const View* v = this; v; v = v->ParentView()) {
        if (!v->enabled) {
            return false;
        }
    }
    return true;
}

// ---- geometry ----

Point& View::GetOrigin(Point& out, bool inWindowCoordinates) const {
    out = Point{rect.left, rect.top};
    if (inWindowCoordinates) {
        // A view at 5,5 in a parent at 10,20 under a root at 0,0 lies at 15,25 in the window.
        for (const View* v = ParentView(); v; v = v->ParentView()) {
            out.x += v->rect.left;
            out.y += v->rect.top;
        }
    }
    return out;
}

Rect& View::WindowRect(Rect& out) const {
    Point origin;
    GetOrigin(origin, true);
    out = OffsetRect(rect, origin.x - rect.left, origin.y - rect.top);
    return out;
}

// Intersects the window rects of the ancestors that clip; the view's own clipsChildren plays no
// part. When no ancestor clips, the answer is false and out is left untouched, so callers must
// check the result.
bool View::ClipRect(Rect& out) const {
    bool any = false;
    for (const View* v = ParentView(); v; v = v->ParentView()) {
        if (!v->clipsChildren) {
            continue;
        }
        Rect r;
        v->WindowRect(r);
        out = any ? IntersectRects(out, r) : r;
        any = true;
    }
    return any;
}

namespace {

// Joins the window rects of a child chain and their descendants; hidden ones are skipped when
// onlyShown, but their children are still looked at.
void JoinDescendants(const View* child, bool onlyShown, Rect& out) {
    for (; child; child = child->NextView()) {
        if (child->shown || !onlyShown) {
            Rect r;
            out = UnionRects(out, child->WindowRect(r));
        }
        // A clipping child confines its subtree to its own rect, so its descendants cannot enlarge
        // the bounds.
        if (!child->clipsChildren) {
            JoinDescendants(child->FirstChildView(), onlyShown, out);
        }
    }
}

} // namespace

// Empty for a view hidden by itself or by an ancestor. Otherwise the view's rect is widened by
// shown descendants that stick out, then cut to the clipping ancestors.
Rect& View::VisibleBounds(Rect& out) const {
    out = Rect{};
    if (!IsShownInTree()) {
        return out;
    }
    WindowRect(out);
    if (!clipsChildren) {
        JoinDescendants(FirstChildView(), true, out);
    }
    Rect clip;
    if (ClipRect(clip)) {
        out = IntersectRects(out, clip);
    }
    return out;
}

// Ignores hidden flags and ancestor clipping, so SetShown still gets the area of a view it has
// just hidden, when VisibleBounds is already empty.
Rect& View::TreeBounds(Rect& out) const {
    WindowRect(out);
    if (!clipsChildren) {
        JoinDescendants(FirstChildView(), false, out);
    }
    return out;
}

Rect View::HitRect() const {
    Rect own;
    WindowRect(own);
    Rect clip;
    return ClipRect(clip) ? IntersectRects(own, clip) : own;
}

bool View::Intersects(const Rect& r) {
    return RectsOverlap(HitRect(), r);
}

bool View::HitTest(const Point& p) {
    const Rect own = HitRect();
    // All four edges count as inside. An inverted rect left by clipping contains no point.
    return own.left <= p.x && p.x <= own.right && own.top <= p.y && p.y <= own.bottom;
}

View* View::FindById(int wanted, bool withSiblings) {
    if (id == wanted) {
        return this;
    }
    if (View* found = firstChild ? FirstChildView()->FindById(wanted, true) : nullptr) {
        return found;
    }
    return withSiblings && next ? NextView()->FindById(wanted, true) : nullptr;
}

View* View::FindOverlapping(const Rect& r) {
    // Later siblings are drawn on top, so they are searched first; then come the children, and the
    // view itself last.
    if (View* found = next ? NextView()->FindOverlapping(r) : nullptr) {
        return found;
    }
    if (!IsShownInTree()) {
        // A hidden object is not found, nor is anything below it; this also keeps a dragged
        // object, hidden for its search, from finding itself.
        return nullptr;
    }
    if (View* found = firstChild ? FirstChildView()->FindOverlapping(r) : nullptr) {
        return found;
    }
    return Intersects(r) ? this : nullptr;
}

View* View::CoveringAncestor(const Rect& r) {
    View* covering = this;
    for (View* ancestor = ParentView(); ancestor; ancestor = ancestor->ParentView()) {
        // Looks for views that are drawn after this ancestor and touch r. The walk continues to
        // the root, so the highest such ancestor wins. The starting view's own later siblings are
        // not examined here.
        for (View* later = ancestor->NextView(); later; later = later->NextView()) {
            Rect vis;
            if (RectsOverlap(later->VisibleBounds(vis), r)) {
                covering = ancestor;
                break;
            }
        }
    }
    return covering;
}

// ---- drawing ----

void View::Draw(DrawPort*, const Rect*) {}

// A call without a port prepares the drawing: it settles the area, opens the port, and hands both
// down to the children and siblings, which then just draw. Every early return comes before
// OpenPort, so an opened port is closed at the end. Keep that order when adding another return.
void View::Redraw(DrawPort* port, const Rect* rect, bool withFollowingSiblings, bool clipToAncestors) {
    if (rect && rect->IsEmpty()) {
        return;
    }
    if (thePaletteChanged && theCurrentPalette) {
        theCurrentPalette->ApplyToWindows();
    }
    Rect areaStore;
    // area stays null while there is no limit and otherwise points at a local copy, so narrowing
    // it never writes to the caller's rect.
    const Rect* area = rect;
    if (rect) {
        areaStore = *rect;
        area = &areaStore;
    }
    Rect clip;
    if (clipToAncestors && ClipRect(clip)) {
        areaStore = rect ? IntersectRects(clip, *rect) : clip;
        area = &areaStore;
        if (areaStore.IsEmpty()) {
            return;
        }
    }
    ViewHost* host = nullptr;
    Surface* buffer = nullptr;
    DrawPort* madePort = nullptr;
    if (IsShownInTree()) {
        if (!port && (host = GetHost()) != nullptr) {
            Rect vis;
            VisibleBounds(vis);
            if (area) {
                vis = IntersectRects(vis, *area);
                if (vis.IsEmpty()) {
                    return;
                }
            }
            // What lies under a transparent view must be drawn before it, so the root redraws the
            // visible part. Leaving out the root itself keeps this from recursing forever.
            if (View* root = RootView(); IsTransparent() && root != this) {
                root->Redraw(nullptr, &vis, withFollowingSiblings, false);
                return;
            }
            if (View* covering = CoveringAncestor(vis); covering != this) {
                // The later sibling that covers us must be drawn again on top.
                covering->Redraw(nullptr, &vis, true, false);
                return;
            }
            buffer = host->CurrentBuffer();
            madePort = host->OpenPort(buffer);
            port = madePort;
            // With neither a rect nor a clipping ancestor, the area is the whole buffer, or the
            // client rect when there is no buffer.
            if (!area) {
                areaStore =
                    buffer ? Rect::FromXywh(0, 0, buffer->Width(), buffer->Height()) : host->ClientRect();
                area = &areaStore;
            }
        }
        // Without any port there is nowhere to draw.
        if (port) {
            Rect own;
            WindowRect(own);
            if (area) {
                own = IntersectRects(own, *area);
            }
            if (!area || !own.IsEmpty()) {
                Draw(port, &own);
            }
            if (firstChild) {
                // Children of a view that does not clip may stick out of it, so they get the full
                // area even where own is empty. Clipped children get only what is left of own.
                if (!clipsChildren) {
                    FirstChildView()->Redraw(port, area, true, false);
                } else if (!own.IsEmpty()) {
                    FirstChildView()->Redraw(port, &own, true, false);
                }
            }
        }
    }
    // A hidden view skips its own drawing but not its siblings. If no port was passed in, port is
    // still null then, and the next sibling prepares its own.
    if (withFollowingSiblings && next) {
        NextView()->Redraw(port, area, true, false);
    }
    if (port && !theRedrawHooks.empty()) {
        CallRedrawHooks(port, area, host ? host : GetHost());
    }
    // buffer is set only in the call that opened the port, so inner calls do not copy. The copy
    // waits until children, siblings and hooks have drawn.
    if (buffer) {
        Rect vis;
        VisibleBounds(vis);
        if (area) {
            vis = IntersectRects(vis, *area);
        }
        if (!vis.IsEmpty()) {
            host->CopyToWindow(buffer, vis);
        }
    }
    if (madePort) {
        host->ClosePort(madePort);
    }
}

bool View::Invalidate() {
    ViewHost* host = IsShownInTree() ? GetHost() : nullptr;
    if (!host) {
        return false;
    }
    Rect vis;
    return host->InvalidateRect(VisibleBounds(vis));
}

bool View::Validate() {
    ViewHost* host = IsShownInTree() ? GetHost() : nullptr;
    if (!host) {
        return false;
    }
    Rect vis;
    return host->ValidateRect(VisibleBounds(vis));
}

bool View::EraseBackground(DrawPort* port) {
    ViewHost* host = IsShownInTree() ? GetHost() : nullptr;
    if (!host) {
        return false;
    }
    Rect vis;
    return host->FillRect(port, VisibleBounds(vis), theBackgroundColour);
}

bool View::IsTransparent() {
    return transparent;
}

// ---- showing, moving, focus ----

void View::OnShownChanged() {}

void View::SetShown(bool on, bool redraw) {
    // Compares visibility through the whole tree, not the flag alone. Under a hidden parent both
    // values are false, so the flag is stored but nothing is reported or drawn.
    const bool before = IsShownInTree();
    shown = on;
    const View* parent = ParentView();
    const bool after = on && (!parent || parent->IsShownInTree());
    if (before == after) {
        return;
    }
    SendDown(static_cast<int>(ViewMessage::ShownChanged), 0, 0);
    if (!redraw) {
        return;
    }
    Rect bounds;
    TreeBounds(bounds);
    // Showing can start at the view itself, but hiding must bring back what was beneath it, so
    // that redraw starts at the root.
    if (after) {
        Redraw(nullptr, &bounds, true, true);
    } else if (GetHost()) {
        RootView()->Redraw(nullptr, &bounds, false, true);
    }
}

bool View::SetEnabled(bool on) {
    const bool old = enabled;
    enabled = on;
    return old;
}

void View::MoveBy(int dx, int dy, bool redraw, bool force) {
    // force does two things: it lets a zero move through, and it redraws even when redraw is
    // false.
    if (dx == 0 && dy == 0 && !force) {
        return;
    }
    Rect oldBounds;
    VisibleBounds(oldBounds);
    rect = OffsetRect(rect, dx, dy);
    if ((!redraw && !force) || !IsShownInTree()) {
        return;
    }
    Rect newBounds;
    VisibleBounds(newBounds);
    const bool hasHost = GetHost() != nullptr;
    // Overlapping places are redrawn in one pass over their union. Otherwise the root restores the
    // old place first and the view then draws itself at the new one.
    if (hasHost && RectsOverlap(oldBounds, newBounds)) {
        const Rect both = UnionRects(oldBounds, newBounds);
        RootView()->Redraw(nullptr, &both, false, true);
        return;
    }
    if (hasHost) {
        RootView()->Redraw(nullptr, &oldBounds, false, true);
    }
    Redraw(nullptr, &newBounds, true, true);
}

void View::MoveTo(const Point& p, bool inWindowCoordinates, bool redraw, bool force) {
    // MoveBy takes differences, so the origin must be in the same coordinates as p: from 30,40 to
    // 50,40 gives dx 20, dy 0.
    Point origin;
    GetOrigin(origin, inWindowCoordinates);
    MoveBy(p.x - origin.x, p.y - origin.y, redraw, force);
}

bool View::SetFocus(bool take) {
    if (!take) {
        if (theFocusedView == this) {
            theFocusedView = nullptr;
        }
        return false;
    }
    bool result = theFocusedView == this;
    if (theFocusedView && theFocusedView != this) {
        // The old holder's answer becomes the result but cannot keep the focus, since
        // theFocusedView is overwritten either way.
        result = theFocusedView->SetFocus(false);
    }
    theFocusedView = this;
    return result;
}

// ---- view messages ----

bool View::HandleMessage(int code, intptr_t data, intptr_t) {
    const auto message = static_cast<ViewMessage>(code);
    // Handled before the data check because SetShown sends it with zero data. Answering false lets
    // it travel on to the remaining views.
    if (message == ViewMessage::ShownChanged) {
        OnShownChanged();
        return false;
    }
    if (data == 0) {
        return false;
    }
    auto* input = reinterpret_cast<InputEvent*>(data);
    auto* key = reinterpret_cast<KeyEvent*>(data);
    switch (message) {
    case ViewMessage::MouseDown:
        // Presses and cursor requests go only to a view under the pointer. Moves, releases and
        // keys are offered without a hit test, so their handlers must check the place themselves
        // if it matters.
        return HitTest(input->Where()) && Usable() && OnMouseDown(input);
    case ViewMessage::MouseUp:
        return Usable() && OnMouseUp(input);
    case ViewMessage::MouseMove:
        return Usable() && OnMouseMove(input);
    case ViewMessage::KeyDown:
        return Usable() && OnKeyDown(key);
    case ViewMessage::KeyUp:
        return Usable() && OnKeyUp(key);
    case ViewMessage::SetCursor:
        return HitTest(input->Where()) && Usable() && OnSetCursor(input);
    default:
        return false;
    }
}

bool View::OnWindowMouseDown(InputEvent* e) {
    DispatchScope scope;
    const bool handled =
        SendFrontToBack(static_cast<int>(ViewMessage::MouseDown), reinterpret_cast<intptr_t>(e), 0);
    // A handler may have made a view the captured one during the dispatch; its host is then asked
    // to capture the mouse. OnWindowMouseUp releases it.
    if (theCapturedView) {
        if (ViewHost* host = theCapturedView->GetHost()) {
            host->CaptureMouse();
        }
    }
    return handled;
}

bool View::OnWindowMouseMove(InputEvent* e) {
    DispatchScope scope;
    // The captured view comes first, wherever the pointer is. If it declines, the move is
    // dispatched as usual.
    if (theCapturedView && theCapturedView->OnMouseMove(e)) {
        return true;
    }
    if (rect.left <= e->x && e->x <= rect.right && rect.top <= e->y && e->y <= rect.bottom) {
        return SendFrontToBack(static_cast<int>(ViewMessage::MouseMove), reinterpret_cast<intptr_t>(e), 0);
    }
    ResetCursor();
    return true;
}

bool View::OnWindowMouseUp(InputEvent* e) {
    DispatchScope scope;
    platform::ReleaseCapture();
    // Only the captured view hears of a release. It stays captured while OnMouseUp runs, and the
    // open scope keeps it alive if View's Dispose is called on it meanwhile.
    View* captured = theCapturedView;
    if (!captured) {
        return false;
    }
    const bool handled = captured->OnMouseUp(e);
    theCapturedView = nullptr;
    return handled;
}

bool View::OnWindowKeyDown(KeyEvent* e) {
    DispatchScope scope;
    return SendFrontToBack(static_cast<int>(ViewMessage::KeyDown), reinterpret_cast<intptr_t>(e), 0);
}

bool View::OnWindowKeyUp(KeyEvent* e) {
    DispatchScope scope;
    return SendFrontToBack(static_cast<int>(ViewMessage::KeyUp), reinterpret_cast<intptr_t>(e), 0);
}

bool View::OnWindowSetCursor(InputEvent* e) {
    DispatchScope scope;
    bool handled = theCapturedView && theCapturedView->OnSetCursor(e);
    if (!handled) {
        handled = SendFrontToBack(static_cast<int>(ViewMessage::SetCursor), reinterpret_cast<intptr_t>(e), 0);
    }
    // The starting view's own cursor is the fallback. The answer stays false in that case,
    // although a cursor was requested.
    if (!handled) {
        SetCursorById(cursorId);
    }
    return handled;
}

// ---- mouse, keys and dragging ----

bool View::OnMouseDown(InputEvent* e) {
    Point origin;
    GetOrigin(origin, true);
    // The distance from pointer to origin is kept for the whole drag, so the view does not jump.
    // Pressing at 110,55 on a view at 100,50 stores -10,-5; moving to 130,60 then gives the origin
    // 120,55.
    theDragOffset = Point{origin.x - e->x, origin.y - e->y};
    if (draggable && OnDragStart()) {
        theCapturedView = this;
        theDraggedView = this;
        return true;
    }
    return false;
}

bool View::OnMouseMove(InputEvent* e) {
    if (theDraggedView != this) {
        return false;
    }
    Point origin{e->x + theDragOffset.x, e->y + theDragOffset.y};
    // An empty limit means free movement. The limit is in window coordinates and includes the
    // view's size: with 0 to 200 and a width of 50, x stops at 150. The right and bottom bounds
    // are applied last, so they win when the view is larger than the limit.
    if (!dragLimit.IsEmpty()) {
        origin.x = std::max<int32_t>(origin.x, static_cast<int16_t>(dragLimit.left));
        origin.y = std::max<int32_t>(origin.y, static_cast<int16_t>(dragLimit.top));
        origin.x = std::min<int32_t>(origin.x, static_cast<int16_t>(dragLimit.right - rect.Width()));
        origin.y = std::min<int32_t>(origin.y, static_cast<int16_t>(dragLimit.bottom - rect.Height()));
    }
    MoveTo(origin, true, true, false);
    OnDragMove();
    return true;
}

bool View::OnMouseUp(InputEvent*) {
    if (theDraggedView != this) {
        return false;
    }
    // theDraggedView is still set while OnDragEnd runs, so the hook can tell which view was
    // dragged.
    OnDragEnd();
    theDraggedView = nullptr;
    return true;
}

bool View::OnKeyDown(KeyEvent*) {
    return false;
}

bool View::OnKeyUp(KeyEvent*) {
    return false;
}

bool View::OnSetCursor(InputEvent*) {
    SetCursorById(cursorId);
    return true;
}

bool View::OnDragStart() {
    return true;
}

void View::OnDragMove() {}

void View::OnDragEnd() {}

// ---- dynamic ids ----

namespace {

std::array<bool, DynamicObjectIdCount> theObjectIdsInUse{};
int theObjectIdCursor = 0;

int ScanForFreeId(int from) {
    for (int i = from; i < DynamicObjectIdCount; ++i) {
        if (!theObjectIdsInUse[i]) {
            return i;
        }
    }
    return -1;
}

} // namespace

// Takes the first free id from the cursor on, then tries once more from the start; 0 means that
// all are taken. The cursor stays on the index just given: after 0, 1 and 2, freeing 0 still leads
// to 3, while freeing 2 gives 2 again.
int AllocateObjectId() {
    int index = ScanForFreeId(theObjectIdCursor);
    if (index < 0) {
        theObjectIdCursor = 0;
        index = ScanForFreeId(0);
    }
    if (index < 0) {
        return 0;
    }
    theObjectIdCursor = index;
    theObjectIdsInUse[index] = true;
    return FirstDynamicObjectId + index;
}

void FreeObjectId(int id) {
    // Ids outside the dynamic range are ignored, so fixed ids can be passed too.
    if (id >= FirstDynamicObjectId && id <= LastDynamicObjectId) {
        theObjectIdsInUse[id - FirstDynamicObjectId] = false;
    }
}

bool ObjectIdInUse(int id) {
    return id >= FirstDynamicObjectId && id <= LastDynamicObjectId &&
           theObjectIdsInUse[id - FirstDynamicObjectId];
}

void ResetObjectIds() {
    // Frees every id at once, even those still held by objects; such an object could then share
    // its id with a new one.
    theObjectIdsInUse.fill(false);
    theObjectIdCursor = 0;
}

// ---- cursors ----

uint16_t SetCursorById(uint16_t id) {
    if (id == theCurrentCursorId) {
        return id;
    }
    const platform::Cursor* cursor = platform::LoadCursor(id);
    if (!cursor) {
        // A missing cursor must not hide the pointer.
        cursor = platform::LoadCursor(platform::IDC_ARROW);
    }
    platform::SetCursor(cursor);
    const uint16_t previous = theCurrentCursorId;
    // Stores the requested id even when the arrow stood in for it, so a repeated request does not
    // look for the missing cursor again.
    theCurrentCursorId = id;
    return previous;
}

void ResetCursor() {
    // Leaves the pointer as it is but forgets its id, so the next request for a nonzero id sets
    // the cursor again, even if it is the same one.
    theCurrentCursorId = 0;
}

// ---- redraw hooks ----

void CallRedrawHooks(DrawPort* port, const Rect* rect, ViewHost* window) {
    static bool running = false;
    // A callback that redraws a view would come back here through Redraw; running stops that
    // recursion.
    if (running || theRedrawHooks.empty()) {
        return;
    }
    if (!port && !window) {
        return;
    }
    running = true;
    DrawPort* madePort = port ? nullptr : window->OpenPort(nullptr);
    DrawPort* use = port ? port : madePort;
    // Callbacks must not add or remove hooks, since that could invalidate the iterators of this
    // loop.
    for (RedrawHook* hook : theRedrawHooks) {
        if (!hook->enabled || !hook->callback || (window && hook->window != window)) {
            continue;
        }
        if (rect && hook->object) {
            Rect vis;
            hook->object->VisibleBounds(vis);
            // A hook tied to a hidden object has empty bounds and is still called; only one whose
            // visible object lies outside rect is skipped.
            if (!vis.IsEmpty() && !RectsOverlap(vis, *rect)) {
                continue;
            }
        }
        hook->callback(*hook, use);
    }
    if (madePort) {
        window->ClosePort(madePort);
    }
    running = false;
}

// ---- deadlines ----

Deadline::Deadline(int32_t ms) : due(platform::TickCount() + static_cast<uint32_t>(ms)) {}

bool Deadline::Reached() const {
    // due is an unsigned sum that may wrap around, so the comparison is left to TickReached
    // instead of a plain less-than.
    return platform::TickReached(platform::TickCount(), due);
}

void Deadline::Wait() const {
    // Returns at once when the moment has already passed; otherwise it blocks the calling thread
    // until then.
    while (!Reached()) {
        if (platform::TestClock::IsInstalled()) {
            // The test clock moves only when told: the wait moves it to the moment, so that no run
            // hangs here.
            platform::TestClock::Advance(uint32_t(platform::TickDifference(due, platform::TickCount())));
        } else {
            platform::SleepMilliseconds(1);
        }
        // Keeps the system's events coming in; nothing is removed or dispatched.
        platform::Message message;
        platform::PeekMessage(&message, false);
    }
}
