#pragma once

#include "stage/TreeNode.h"
#include "stage/View.h"

class Page;

// The base of every scene object: a view that also sits in the event and query trees. Event and
// query nodes join their parent as its first child, so newer siblings see an event before the
// parent does.
//
// The three bases each have a HandleMessage: a subclass overrides OnEvent, Query and the View
// operations, never HandleMessage itself (that would override all three at once).
class SceneObject : public View, public EventNode, public QueryNode {
public:
    // A parent of CurrentPageParent() attaches the object to the page being built; a null parent
    // leaves it unattached. An id of DynamicObjectId takes a free dynamic id.
    SceneObject(int classId, int id, int left, int top, int z, int width, int height, View* parent);
    ~SceneObject() override;

    // The marker parent "the page being built" (-1).
    static View* CurrentPageParent();
    // child's view becomes a z-sorted child of parent's view; its event and query nodes become the
    // first children of the parent's.
    static void AttachTo(View* parent, SceneObject* child);
    // The scene object of an event node (a sender), or null when the node belongs to none.
    static SceneObject* FromEventNode(EventNode* node);

    // The three trees' links and traversals stay ambiguous on purpose: say which tree
    // (static_cast<View*>, static_cast<EventNode*>, or SendEvent and Ask).
    // Delete scene objects this way (not with delete) wherever a handler may still run on them.
    void Dispose() override { View::Dispose(); }

    bool OnDragStart() override;
    void OnDragMove() override;
    void OnDragEnd() override;
    EventNode* Events() override { return this; }
    QueryNode* Queries() override { return this; }

    // SendUp from the object's own event node with its id and itself as the sender.
    bool SendEvent(EventCode code) { return EventNode::ReportUp(code, id); }
    bool SendEvent(EventCode code, intptr_t data) { return EventNode::ReportUp(code, data); }

    // The dynamic id this object holds (0 when none); freed by the destructor only.
    int dynamicId = 0;

protected:
    void LeaveTrees() override;

private:
    void ReportDrag(EventCode code);
};
