/*
 * Keeps nodes linked in an intrusive tree, passes messages along the links, and puts off deletions
 * while messages are being handled. A node has a single back link for both previous sibling and
 * parent, so Unlink and Parent must tell the two cases apart. The traversals call HandleMessage on
 * one node after another until one answers true; EventNode forwards that call to OnEvent, while
 * queries go through Ask. Each traversal holds a DispatchScope, and when the outermost scope ends,
 * the nodes queued by DeleteLater are deleted.
 */
#include "stage/TreeNode.h"

#include <vector>

TreeNode::TreeNode(TreeNode* back, TreeNode* next, TreeNode* firstChild)
    : back(back), next(next), firstChild(firstChild) {}

TreeNode::~TreeNode() {
    Detach();
}

bool TreeNode::SendDown(int code, intptr_t a, intptr_t b) {
    DispatchScope scope;
    if (HandleMessage(code, a, b)) {
        return true;
    }
    if (firstChild && firstChild->SendDown(code, a, b)) {
        return true;
    }
    return next && next->SendDown(code, a, b);
}

bool TreeNode::SendFrontToBack(int code, intptr_t a, intptr_t b) {
    DispatchScope scope;
    if (next && next->SendFrontToBack(code, a, b)) {
        return true;
    }
    if (firstChild && firstChild->SendFrontToBack(code, a, b)) {
        return true;
    }
    return HandleMessage(code, a, b);
}

bool TreeNode::SendUp(int code, intptr_t a, intptr_t b) {
    DispatchScope scope;
    if (HandleMessage(code, a, b)) {
        return true;
    }
    // back may be an earlier sibling, so the message passes through the earlier siblings before it
    // reaches the parent.
    return back && back->SendUp(code, a, b);
}

void TreeNode::Unlink() {
    if (back) {
        // Only a previous sibling has this node as its next; otherwise back is the parent, whose
        // firstChild must move on.
        if (back->next == this) {
            back->next = next;
        } else {
            back->firstChild = next;
        }
    }
    if (next) {
        next->back = back;
    }
    back = nullptr;
    next = nullptr;
}

void TreeNode::InsertAfter(TreeNode* sibling) {
    // Unlinking comes first because this node may already be sibling's next; reading sibling->next
    // earlier would then link the node to itself.
    Unlink();
    if (!sibling || sibling == this) {
        return;
    }
    next = sibling->next;
    if (next) {
        next->back = this;
    }
    back = sibling;
    sibling->next = this;
}

void TreeNode::InsertAsFirstChild(TreeNode* parent) {
    Unlink();
    if (!parent || parent == this) {
        return;
    }
    next = parent->firstChild;
    if (next) {
        next->back = this;
    }
    back = parent;
    parent->firstChild = this;
}

TreeNode* TreeNode::Detach() {
    Unlink();
    TreeNode* oldFirst = firstChild;
    if (oldFirst) {
        oldFirst->back = nullptr;
    }
    firstChild = nullptr;
    return oldFirst;
}

bool TreeNode::HandleMessage(int, intptr_t, intptr_t) {
    return false;
}

TreeNode* TreeNode::Parent() const {
    const TreeNode* node = this;
    // Climbs to the first sibling, the one its back node holds as firstChild. At the top level the
    // result is null.
    while (node->back && node->back->firstChild != node) {
        node = node->back;
    }
    return node->back;
}

void TreeNode::Dispose() {
    delete this;
}

void DestroyChildren(TreeNode* node) {
    TreeNode* child = node->firstChild;
    if (!child) {
        return;
    }
    DestroyChildren(child);
    if (child->next) {
        DestroyChain(child->next);
    }
    child->Dispose();
}

void DestroyChain(TreeNode* node) {
    if (node->firstChild) {
        DestroyChain(node->firstChild);
    }
    if (node->next) {
        DestroyChain(node->next);
    }
    node->Dispose();
}

bool EventNode::HandleMessage(int code, intptr_t data, intptr_t sender) {
    return OnEvent(static_cast<EventCode>(code), data, reinterpret_cast<EventNode*>(sender));
}

bool EventNode::OnEvent(EventCode, intptr_t, EventNode*) {
    return false;
}

bool EventNode::ReportUp(EventCode code, intptr_t data) {
    return SendUp(static_cast<int>(code), data, reinterpret_cast<intptr_t>(this));
}

bool QueryNode::HandleMessage(int, intptr_t, intptr_t) {
    return false;
}

bool QueryNode::Query(QueryCode, intptr_t, intptr_t, intptr_t*) {
    return false;
}

intptr_t QueryNode::Ask(QueryCode code, intptr_t a, intptr_t b) {
    DispatchScope scope;
    for (QueryNode* node = this; node; node = static_cast<QueryNode*>(node->back)) {
        // Preset again for each node, so a value left behind by a node that answered false is not
        // passed on.
        intptr_t out = b;
        if (node->Query(code, a, b, &out)) {
            return out;
        }
    }
    return 0;
}

namespace {

int theDispatchDepth = 0;
bool theFlushing = false;

std::vector<TreeNode*>& PendingDeletes() {
    static std::vector<TreeNode*> pending;
    return pending;
}

// In the order they were disposed; a destructor may dispose more, which join the end.
void FlushPendingDeletes() {
    // A scope opened inside a destructor brings the depth back to zero and lands here; the loop
    // already running picks up what it queued.
    if (theFlushing) {
        return;
    }
    theFlushing = true;
    std::vector<TreeNode*>& pending = PendingDeletes();
    // Indexing with a fresh size check lets the vector grow during the loop, which would
    // invalidate iterators.
    for (size_t i = 0; i < pending.size(); ++i) {
        TreeNode* node = pending[i];
        pending[i] = nullptr;
        delete node;
    }
    pending.clear();
    theFlushing = false;
}

} // namespace

DispatchScope::DispatchScope() {
    ++theDispatchDepth;
}

DispatchScope::~DispatchScope() {
    if (--theDispatchDepth == 0) {
        FlushPendingDeletes();
    }
}

bool DispatchScope::Active() {
    return theDispatchDepth > 0;
}

void DispatchScope::DeleteLater(TreeNode* node) {
    PendingDeletes().push_back(node);
}

size_t DispatchScope::PendingCount() {
    return PendingDeletes().size();
}
