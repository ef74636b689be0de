#pragma once

#include <cstddef>
#include <cstdint>

// The intrusive node of the scene's three trees (views, events, queries). A node's back link is its
// previous sibling, or its parent when it is a first child. Message payloads are pointer-sized: they
// carry ids, times, and pointers to input records, senders and answers.
class TreeNode {
public:
    TreeNode(TreeNode* back = nullptr, TreeNode* next = nullptr, TreeNode* firstChild = nullptr);
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;
    // Unlinks the node; its children are cut off, not deleted (see DestroyChildren).
    virtual ~TreeNode();

    // The node, its subtree, then its later siblings; stops at the first handler that answers true.
    virtual bool SendDown(int code, intptr_t a, intptr_t b);
    // Later siblings, then children, then the node.
    virtual bool SendFrontToBack(int code, intptr_t a, intptr_t b);
    // The node, then along the back links to the root.
    virtual bool SendUp(int code, intptr_t a, intptr_t b);
    // Unlinks (keeping the children) and becomes sibling's next; after itself only unlinks.
    virtual void InsertAfter(TreeNode* sibling);
    // Unlinks (keeping the children) and becomes parent's first child; under itself only unlinks.
    virtual void InsertAsFirstChild(TreeNode* parent);
    // Unlinks and cuts the children off; answers the former first child.
    virtual TreeNode* Detach();
    virtual bool HandleMessage(int code, intptr_t a, intptr_t b);

    TreeNode* Parent() const;
    // Leaves the sibling chain but keeps the children.
    void Unlink();
    // Deletes the node; a scene object may instead leave its trees at once and be deleted when the
    // input or event being handled is done (see DispatchScope).
    virtual void Dispose();

    TreeNode* back;
    TreeNode* next;
    TreeNode* firstChild;
};

// Held while input, an event or a tick is being handled: scene objects disposed meanwhile leave
// their trees at once and are deleted when the outermost scope ends, so that no handler still on
// the stack runs on a deleted object. Traversals hold one; so do the window's input entry points.
class DispatchScope {
public:
    DispatchScope();
    ~DispatchScope();
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

    static bool Active();
    // Queues a node that has left its trees; deleted when the outermost scope ends.
    static void DeleteLater(TreeNode* node);
    static size_t PendingCount();
};

// Deletes the subtree below the node depth first: children before their node, later siblings
// before earlier ones.
void DestroyChildren(TreeNode* node);
void DestroyChain(TreeNode* node);

// The numbered events that scene objects report (value, data).
enum class EventCode : int {
    Tick = 2,       // GetTickCount in ms
    DragStart = 12, // id of the dragged object
    DragOver = 13,  // as DragStart
    Drop = 14,      // as DragStart
    PicturePressed = 17,
    PictureClicked = 18,
    ButtonDown = 19,
    ButtonRepeat = 20,
    Command = 21, // button id, or the value after SetValue
    ToggledOn = 22,
    ToggledOff = 23,
    SetValue = 24,
    ValueChanged = 25,
    Enabled = 26,
    Disabled = 27,
    MouseEnter = 28,
    MouseLeave = 29,
    LinkClicked = 34, // pointer to the clicked link
    MenuCommand = 36, // packed command id
    MovieMouseDown = 37,
    MovieMouseUp = 38,
    MovieStarted = 43,
    MovieStopped = 45,
    TextChanged = 51,     // pointer to the KeyEvent
    BoardSolved = 78,     // board id
    GridSizeChanged = 79, // pointer to the size text
};

// The numbered queries that scene objects ask their ancestors (answer).
enum class QueryCode : int {
    HighScores = 5, // pointer to the HighScoreTable
    VideoIndex = 6, // pointer to the int index of the chosen video
    PlayerName = 7, // pointer to the player-name String
    MusicOn = 8,    // 0 or 1
};

// The event interface of a scene object; events travel from it toward its parent.
class EventNode : public TreeNode {
public:
    using TreeNode::TreeNode;

    bool HandleMessage(int code, intptr_t data, intptr_t sender) override;
    virtual bool OnEvent(EventCode code, intptr_t data, EventNode* sender);

    // SendUp with the node as the sender.
    bool ReportUp(EventCode code, intptr_t data);
};

// The query interface of a scene object; queries travel the same road as SendUp.
class QueryNode : public TreeNode {
public:
    using TreeNode::TreeNode;

    bool HandleMessage(int code, intptr_t a, intptr_t b) override;
    // Answers true when it knows the query; out is preset to b.
    virtual bool Query(QueryCode code, intptr_t a, intptr_t b, intptr_t* out);
    // The first answer along the back links; 0 when nobody answers.
    intptr_t Ask(QueryCode code, intptr_t a = 0, intptr_t b = 0);
};
