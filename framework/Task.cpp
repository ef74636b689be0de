#include "framework/Task.h"

TaskGroup* theRootTasks = nullptr;

namespace {

// One pass of a group's Step under way. The passes form a stack (groups step groups), so that a
// task that leaves or is deleted while it is stepped, or a group deleted by one of its children,
// does not leave a pass holding a dead pointer.
struct StepCursor {
    TaskGroup* group = nullptr; // null once the group is destroyed
    Task* current = nullptr;
    ListNode* next = nullptr; // valid only once the current task has left
    bool currentLeft = false;
    StepCursor* outer = nullptr;
};

StepCursor* theStepCursors = nullptr;

} // namespace

Task::Task(int id, bool active, bool deleteWhenDone, bool ownedByParent, TaskGroup* parent)
    : id(id), active(active), ownedByParent(ownedByParent), deleteWhenDone(deleteWhenDone), link(this) {
    if (parent) {
        parent->Join(*this);
    }
}

Task::~Task() {
    Detach();
}

void Task::Detach() {
    if (parent) {
        parent->Leave(*this);
    }
}

Task* Task::NextSibling() const {
    return link.next ? static_cast<TaskLink*>(link.next)->task : nullptr;
}

Task* Task::FindById(int wanted) {
    if (id == wanted) {
        return this;
    }
    Task* following = NextSibling();
    return following ? following->FindById(wanted) : nullptr;
}

bool Task::SetActive(bool on) {
    const bool previous = active;
    active = on;
    return previous;
}

TaskGroup::TaskGroup(int id, bool active, bool deleteWhenDone, TaskGroup* parent)
    : Task(id, active, deleteWhenDone, true, parent) {}

TaskGroup::~TaskGroup() {
    if (theRootTasks == this) {
        theRootTasks = nullptr;
    }
    for (StepCursor* cursor = theStepCursors; cursor; cursor = cursor->outer) {
        if (cursor->group == this) {
            cursor->group = nullptr;
        }
    }
    RemoveAll();
    children.head = nullptr; // the links belong to their tasks
}

void TaskGroup::Join(Task& task) {
    task.parent = this;
    children.Append(&task.link);
}

void TaskGroup::Leave(Task& task) {
    for (StepCursor* cursor = theStepCursors; cursor; cursor = cursor->outer) {
        if (cursor->group != this) {
            continue;
        }
        if (cursor->current == &task && !cursor->currentLeft) {
            cursor->currentLeft = true;
            cursor->next = task.link.next;
        } else if (cursor->currentLeft && cursor->next == &task.link) {
            cursor->next = task.link.next;
        }
    }
    children.Remove(&task.link, false);
    task.parent = nullptr;
}

bool TaskGroup::Step(int counter) {
    StepCursor cursor;
    cursor.group = this;
    cursor.outer = theStepCursors;
    theStepCursors = &cursor;

    ListNode* node = children.head;
    while (node) {
        Task* child = static_cast<TaskLink*>(node)->task;
        cursor.current = child;
        cursor.currentLeft = false;
        const bool finished = child->active && !child->Step(counter);
        if (!cursor.group) {
            break; // the step deleted this group; nothing of it may be touched
        }
        if (cursor.currentLeft) {
            // The child left or was deleted during its step; it is no longer ours to handle.
            node = cursor.next;
            continue;
        }
        if (!finished) {
            node = child->link.next;
            continue;
        }
        // Either way the child leaves, and the cursor learns what follows it (a destructor may
        // take further tasks with it).
        if (child->deleteWhenDone && child->ownedByParent) {
            delete child;
        } else {
            child->Detach();
        }
        if (!cursor.group) {
            break;
        }
        node = cursor.next;
    }

    theStepCursors = cursor.outer;
    return true;
}

Task* TaskGroup::FindById(int wanted) {
    if (wanted == 0) {
        return nullptr;
    }
    if (id == wanted) {
        return this;
    }
    if (Task* following = NextSibling()) {
        if (Task* found = following->FindById(wanted)) {
            return found;
        }
    }
    Task* first = FirstChild();
    return first ? first->FindById(wanted) : nullptr;
}

void TaskGroup::RemoveAll() {
    while (Task* first = FirstChild()) {
        if (first->ownedByParent) {
            delete first;
        } else {
            first->Detach();
        }
    }
}

Task* TaskGroup::FirstChild() const {
    return children.head ? static_cast<TaskLink*>(children.head)->task : nullptr;
}
