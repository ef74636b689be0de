/*
 * Joins a view to the event and query trees and keeps the three memberships in step. Construction
 * settles the id and the parent, AttachTo links all three trees, and LeaveTrees and the destructor
 * undo it. Drags are reported as events to the view found under the object.
 */
#include "stage/SceneObject.h"

#include "stage/Page.h"

SceneObject::SceneObject(int classId, int id, int left, int top, int z, int width, int height, View* parent)
    : View(classId, id, left, top, z, width, height) {
    if (id == DynamicObjectId) {
        dynamicId = AllocateObjectId();
        this->id = dynamicId;
    }
    // The marker is replaced here before anything can follow it as a pointer. With no page being
    // built, the parent becomes null and the object stays unattached.
    if (parent == CurrentPageParent()) {
        parent = theCurrentPage;
    }
    if (parent) {
        AttachTo(parent, this);
    }
}

SceneObject::~SceneObject() {
    DestroyChildren(static_cast<View*>(this));
    // Only an id this object took from the table goes back: a fixed id in the dynamic range
    // belongs to someone else's slot.
    if (dynamicId != 0) {
        FreeObjectId(dynamicId);
    }
    QueryNode::Detach();
    EventNode::Detach();
}

View* SceneObject::CurrentPageParent() {
    return reinterpret_cast<View*>(intptr_t(-1));
}

void SceneObject::AttachTo(View* parent, SceneObject* child) {
    if (!parent || !child) {
        return;
    }
    static_cast<View*>(child)->InsertAsFirstChild(parent);
    if (EventNode* events = parent->Events()) {
        static_cast<EventNode*>(child)->TreeNode::InsertAsFirstChild(events);
    }
    if (QueryNode* queries = parent->Queries()) {
        static_cast<QueryNode*>(child)->TreeNode::InsertAsFirstChild(queries);
    }
}

SceneObject* SceneObject::FromEventNode(EventNode* node) {
    return dynamic_cast<SceneObject*>(node);
}

void SceneObject::LeaveTrees() {
    View::LeaveTrees();
    static_cast<EventNode*>(this)->Unlink();
    static_cast<QueryNode*>(this)->Unlink();
}

void SceneObject::ReportDrag(EventCode code) {
    Rect bounds;
    TreeBounds(bounds);
    const bool wasShown = shown;
    // Hidden for the search, which could otherwise find the dragged object itself. The flag is set
    // directly, so nothing is redrawn.
    shown = false;
    View* target = RootView()->FindOverlapping(bounds);
    shown = wasShown;
    if (!target) {
        return;
    }
    if (EventNode* events = target->Events()) {
        // Cast to EventNode first, since the bases sit at different addresses and FromEventNode
        // expects this one.
        events->SendUp(static_cast<int>(code), id, reinterpret_cast<intptr_t>(static_cast<EventNode*>(this)));
    }
}

bool SceneObject::OnDragStart() {
    ReportDrag(EventCode::DragStart);
    return true;
}

void SceneObject::OnDragMove() {
    ReportDrag(EventCode::DragOver);
}

void SceneObject::OnDragEnd() {
    ReportDrag(EventCode::Drop);
}
