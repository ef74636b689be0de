#pragma once

#include <cstdint>

// Base of every intrusive list member. A class sits in one list through this base; a second list
// needs an embedded node that points back at its owner.
class ListNode {
public:
    ListNode() = default;
    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;
    virtual ~ListNode() = default;

    ListNode* next = nullptr;
};

// The one-operation comparator that LinkedList::Sort takes. A positive result moves `a` after `b`.
// Return -1, 0 or 1: a difference of two int32 keys does not fit the 16-bit result.
class NodeComparator {
public:
    virtual ~NodeComparator() = default;
    virtual int16_t Compare(ListNode* a, ListNode* b) = 0;
};

// The owner of one singly linked chain: head only, no count, no tail. Destroying nodes goes
// through their virtual destructors.
class LinkedList {
public:
    LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;
    virtual ~LinkedList();

    void Clear();
    // Links `node` at the end; returns the former last node, null on an empty list.
    ListNode* Append(ListNode* node);
    // Inserts a node or a linked chain before position `index` (<= 0 at the front, past the end
    // appends); returns the node that now follows the chain.
    ListNode* InsertAt(ListNode* chain, int index);
    ListNode* Locate(int index, ListNode** successor, ListNode** predecessor) const;
    void Remove(ListNode* node, bool destroy);
    // Stable bubble sort by relinking.
    void Sort(NodeComparator& cmp);
    int Count() const;
    bool Contains(const ListNode* node) const;

    ListNode* head = nullptr;
};
