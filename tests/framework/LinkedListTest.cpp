/*
 * Tests the singly linked LinkedList: adding, inserting chains, locating, removing, clearing and
 * sorting. Nodes are heap-allocated Items that belong to the list once added, and a global counter
 * raised by their destructor shows when the list deletes them. Small helpers build lists and
 * chains from keys and read the keys back, so most checks compare plain vectors. Two comparators
 * serve the sort tests, one by key and one that finds all nodes equal.
 */
#include "framework/LinkedList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Shared by the whole test program, so a test sets it to 0 just before the step whose deletions it
// counts.
int theDeleted = 0;

// The key is what lists are compared and sorted by; the tag records where a node started, to tell
// equal keys apart.
struct Item : ListNode {
    explicit Item(int k, int t = 0) : key(k), tag(t) {}
    ~Item() override { ++theDeleted; }
    int key;
    int tag;
};

// The cast is unchecked, so the list may hold nothing but Items.
std::vector<int> Keys(const LinkedList& list) {
    std::vector<int> keys;
    for (ListNode* n = list.head; n; n = n->next) {
        keys.push_back(static_cast<Item*>(n)->key);
    }
    return keys;
}

// A chain of nodes linked by hand, not yet in any list.
ListNode* Chain(std::initializer_list<int> keys) {
    ListNode* first = nullptr;
    // Points at the place where the next node has to be stored: first to begin with, then the next
    // field of the node just made. The first node therefore needs no special case.
    ListNode** link = &first;
    for (int k : keys) {
        *link = new Item(k);
        link = &(*link)->next;
    }
    return first;
}

void Fill(LinkedList& list, std::initializer_list<int> keys) {
    for (int k : keys) {
        list.Append(new Item(k));
    }
}

struct ByKey : NodeComparator {
    int calls = 0;
    int16_t Compare(ListNode* a, ListNode* b) override {
        ++calls;
        const int ka = static_cast<Item*>(a)->key;
        const int kb = static_cast<Item*>(b)->key;
        // Gives 1, 0 or -1. A plain difference of the keys could overflow or be cut when narrowed
        // to 16 bits.
        return static_cast<int16_t>((ka > kb) - (ka < kb));
    }
};

struct AllEqual : NodeComparator {
    int16_t Compare(ListNode*, ListNode*) override { return 0; }
};

} // namespace

TEST(LinkedListTest, AppendReturnsFormerLastAndIgnoresNull) {
    LinkedList list;
    EXPECT_EQ(list.Append(nullptr), nullptr);
    auto* a = new Item(1);
    auto* b = new Item(2);
    // An empty list has no former last node, so the answer is null, the same as for a null
    // argument.
    EXPECT_EQ(list.Append(a), nullptr);
    EXPECT_EQ(list.Append(b), a);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(b->next, nullptr);
}

TEST(LinkedListTest, InsertAtPositions) {
    struct Case {
        std::initializer_list<int> list;
        std::initializer_list<int> chain;
        int index;
        std::vector<int> expected;
        int successorKey; // -1: null
    };
    const Case cases[] = {
        {{}, {9}, 0, {9}, -1},
        {{1, 2}, {7, 8, 9}, 0x7FFFFFFF, {1, 2, 7, 8, 9}, -1},
        {{1, 2}, {9}, 1, {1, 9, 2}, 2},
        {{1, 2}, {9}, 0, {9, 1, 2}, 1},
        {{1, 2}, {9}, -3, {9, 1, 2}, 1},
        {{1, 2}, {9}, 2, {1, 2, 9}, -1},
        {{1, 2, 3}, {8, 9}, 2, {1, 2, 8, 9, 3}, 3},
    };
    for (const Case& c : cases) {
        LinkedList list;
        Fill(list, c.list);
        // The chain is spliced in whole and the answer is the node that follows it: 8, 9 put at
        // index 2 of 1, 2, 3 gives 1, 2, 8, 9, 3 and answers node 3. Negative indexes mean the
        // front, and those past the end mean the end.
        ListNode* successor = list.InsertAt(Chain(c.chain), c.index);
        EXPECT_EQ(Keys(list), c.expected) << "index " << c.index;
        EXPECT_EQ(successor ? static_cast<Item*>(successor)->key : -1, c.successorKey);
    }
}

TEST(LinkedListTest, LocateReportsNeighbours) {
    LinkedList list;
    Fill(list, {1, 2, 3});
    ListNode* successor = nullptr;
    ListNode* predecessor = nullptr;
    // Index 1 is the node with key 2, which is both the answer and the successor; its predecessor
    // has key 1.
    EXPECT_EQ(list.Locate(1, &successor, &predecessor), successor);
    EXPECT_EQ(static_cast<Item*>(successor)->key, 2);
    EXPECT_EQ(static_cast<Item*>(predecessor)->key, 1);
    // Past the end there is no successor, but the predecessor is the last node, which is what an
    // insertion there needs.
    EXPECT_EQ(list.Locate(5, &successor, &predecessor), nullptr);
    EXPECT_EQ(successor, nullptr);
    EXPECT_EQ(static_cast<Item*>(predecessor)->key, 3);
    list.Locate(0, &successor, &predecessor);
    EXPECT_EQ(predecessor, nullptr);
    EXPECT_EQ(successor, list.head);
}

TEST(LinkedListTest, RemoveUnlinksOrDestroys) {
    LinkedList list;
    Fill(list, {1, 2, 3});
    theDeleted = 0;
    ListNode* first = list.head;
    // With false the node is only unlinked and its next cleared; from here the test owns it and
    // has to delete it itself.
    list.Remove(first, false);
    EXPECT_EQ(theDeleted, 0);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(Keys(list), (std::vector<int>{2, 3}));

    // Lives on the stack, so Remove must find out that it is not a member before deleting; the
    // count must stay 0 even though true is passed.
    Item stranger(7);
    list.Remove(&stranger, true); // not a member: nothing happens
    list.Remove(nullptr, true);
    EXPECT_EQ(theDeleted, 0);

    list.Remove(list.head->next, true);
    EXPECT_EQ(theDeleted, 1);
    EXPECT_EQ(Keys(list), (std::vector<int>{2}));
    delete first;
    // Deleting first has raised the counter too; starting again from 0 leaves only the node that
    // Clear deletes.
    theDeleted = 0;
    list.Clear();
    EXPECT_EQ(theDeleted, 1);
    EXPECT_EQ(list.head, nullptr);
}

TEST(LinkedListTest, DestructorDeletesEveryNode) {
    theDeleted = 0;
    {
        // The inner block ends the list's life before the counter is checked.
        LinkedList list;
        Fill(list, {1, 2, 3, 4});
    }
    EXPECT_EQ(theDeleted, 4);
}

TEST(LinkedListTest, SortOrdersByComparator) {
    const std::vector<std::vector<int>> inputs = {
        {}, {5}, {3, 1, 2}, {2, 1, 3}, {1, 2, 3, 4}, {4, 3, 2, 1}, {2, 2, 1, 1, 3, 0},
    };
    for (const auto& input : inputs) {
        LinkedList list;
        for (int k : input) {
            list.Append(new Item(k));
        }
        ByKey cmp;
        list.Sort(cmp);
        auto expected = input;
        // The standard sort serves as the reference, for inputs that include the empty list, a
        // single node and repeated keys.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Keys(list), expected);
    }
}

TEST(LinkedListTest, SortOfFiftyReversedAndAlreadySorted) {
    LinkedList list;
    for (int k = 50; k > 0; --k) {
        list.Append(new Item(k));
    }
    ByKey cmp;
    list.Sort(cmp);
    std::vector<int> expected;
    for (int k = 1; k <= 50; ++k) {
        expected.push_back(k);
    }
    EXPECT_EQ(Keys(list), expected);
    // A fresh comparator counts from 0. Fifty nodes have 49 neighbouring pairs, so exactly 49
    // calls mean that the sort stops after one pass over a sorted list.
    ByKey again;
    list.Sort(again);
    EXPECT_EQ(again.calls, 49); // one pass, no exchange
    EXPECT_EQ(Keys(list), expected);
}

TEST(LinkedListTest, SortIsStable) {
    LinkedList list;
    const int keys[] = {2, 1, 2, 1, 2};
    for (int i = 0; i < 5; ++i) {
        list.Append(new Item(keys[i], i));
    }
    ByKey cmp;
    list.Sort(cmp);
    std::vector<int> tags;
    for (ListNode* n = list.head; n; n = n->next) {
        tags.push_back(static_cast<Item*>(n)->tag);
    }
    // The keys 2, 1, 2, 1, 2 carry tags 0 to 4: the ones had tags 1 and 3, the twos 0, 2 and 4,
    // and both groups keep that order.
    EXPECT_EQ(tags, (std::vector<int>{1, 3, 0, 2, 4}));

    // When all nodes compare equal nothing may move, even though their keys differ.
    AllEqual same;
    list.Sort(same);
    std::vector<int> after;
    for (ListNode* n = list.head; n; n = n->next) {
        after.push_back(static_cast<Item*>(n)->tag);
    }
    EXPECT_EQ(after, tags);
}
