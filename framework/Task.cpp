#include "framework/Task.h"

TaskGroup* theRootTasks = nullptr;

struct TaskGroup::StepCursor {
    Task* current = nullptr;
    ListNode* next = nullptr; // valid only once the current task has left
    bool currentLeft = false;
    StepCursor* outer = nullptr;
};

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
    if (alive) {
        *alive = false;
    }
    RemoveAll();
    children.head = nullptr; // the links belong to their tasks
}

void TaskGroup::Join(Task& task) {
    task.parent = this;
    children.Append(&task.link);
}

void TaskGroup::Leave(Task& task) {
    for (StepCursor* cursor = cursors; cursor; cursor = cursor->outer) {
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
    bool groupAlive = true;
    bool* outerAlive = alive;
    alive = &groupAlive;
    StepCursor cursor;
    cursor.outer = cursors;
    cursors = &cursor;

    ListNode* node = children.head;
    while (node) {
        Task* child = static_cast<TaskLink*>(node)->task;
        cursor.current = child;
        cursor.currentLeft = false;
        const bool finished = child->active && !child->Step(counter);
        if (!groupAlive) {
            // The step deleted this group; nothing of it may be touched.
            if (outerAlive) {
                *outerAlive = false;
            }
            return true;
        }
        if (cursor.currentLeft) {
            // The child left or was deleted during its step; it is no longer ours to handle.
            node = cursor.next;
            continue;
        }
        node = child->link.next;
        if (finished) {
            if (child->deleteWhenDone && child->ownedByParent) {
                delete child;
            } else {
                child->Detach();
            }
        }
    }

    cursors = cursor.outer;
    alive = outerAlive;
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
