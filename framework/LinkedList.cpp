/*
 * Keeps a chain of nodes linked through their own `next` fields and owns whatever is in it. There
 * is no tail or count, so appending, counting and finding a position walk from the head. InsertAt
 * relies on Locate for the neighbours of the gap. A node must be in one chain at most, since
 * linking it elsewhere overwrites its `next`.
 */
#include "framework/LinkedList.h"

LinkedList::~LinkedList() {
    Clear();
}

void LinkedList::Clear() {
    ListNode* node = head;
    // Detached first, so the list already reads as empty while node destructors run.
    head = nullptr;
    while (node) {
        ListNode* following = node->next;
        delete node;
        node = following;
    }
}

ListNode* LinkedList::Append(ListNode* node) {
    if (!node) {
        return nullptr;
    }
    // Takes a single node: anything linked behind it is cut off here and not added. Use InsertAt
    // for a chain.
    node->next = nullptr;
    if (!head) {
        head = node;
        return nullptr;
    }
    ListNode* last = head;
    while (last->next) {
        last = last->next;
    }
    last->next = node;
    return last;
}

// In A, B, C index 1 gives B with predecessor A; index 5 gives null with predecessor C; index 0 or
// less gives the head with a null predecessor. Either output pointer may be null.
ListNode* LinkedList::Locate(int index, ListNode** successor, ListNode** predecessor) const {
    ListNode* before = nullptr;
    ListNode* at = head;
    for (int i = 0; i < index && at; ++i) {
        before = at;
        at = at->next;
    }
    if (successor) {
        *successor = at;
    }
    if (predecessor) {
        *predecessor = before;
    }
    return at;
}

ListNode* LinkedList::InsertAt(ListNode* chain, int index) {
    if (!chain) {
        return nullptr;
    }
    ListNode* last = chain;
    while (last->next) {
        last = last->next;
    }
    ListNode* successor = nullptr;
    ListNode* predecessor = nullptr;
    Locate(index, &successor, &predecessor);
    // Putting X, Y at index 1 of A, B links Y to B here and A to X below.
    last->next = successor;
    if (predecessor) {
        predecessor->next = chain;
    } else {
        head = chain;
    }
    return successor;
}

void LinkedList::Remove(ListNode* node, bool destroy) {
    if (!node) {
        return;
    }
    // Points at the pointer that leads to the node, so the head needs no case of its own.
    ListNode** link = &head;
    while (*link && *link != node) {
        link = &(*link)->next;
    }
    // A node that is not in this list is left alone, even when `destroy` is set.
    if (!*link) {
        return;
    }
    *link = node->next;
    node->next = nullptr;
    if (destroy) {
        delete node;
    }
}

void LinkedList::Sort(NodeComparator& cmp) {
    int limit = 65535;
    for (;;) {
        int lastExchange = 0;
        int position = 0;
        ListNode* before = nullptr; // null while the current node is the head
        ListNode* current = head;
        while (current && position < limit) {
            ListNode* successor = current->next;
            ++position;
            if (!successor) {
                break;
            }
            // Equal nodes are not exchanged, which keeps their order.
            if (cmp.Compare(current, successor) <= 0) {
                before = current;
                current = successor;
                continue;
            }
            if (before) {
                before->next = successor;
            } else {
                head = successor;
            }
            current->next = successor->next;
            successor->next = current;
            // `current` has moved back one place and is compared again with its new successor, so
            // the largest node so far is carried along.
            before = successor;
            lastExchange = position;
        }
        // Everything behind the last exchange is in place. 3, 1, 2 exchanges at positions 1 and 2,
        // so a second pass runs up to 2 and finds nothing. An exchange at position 1 alone already
        // leaves the list sorted.
        if (lastExchange < 2) {
            return;
        }
        limit = lastExchange;
    }
}

int LinkedList::Count() const {
    int n = 0;
    for (const ListNode* node = head; node; node = node->next) {
        ++n;
    }
    return n;
}

bool LinkedList::Contains(const ListNode* node) const {
    for (const ListNode* at = head; at; at = at->next) {
        if (at == node) {
            return true;
        }
    }
    return false;
}
