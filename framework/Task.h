#pragma once

#include "framework/LinkedList.h"

class Task;
class TaskGroup;

// A task's node in its parent's child list; it points back at the task that embeds it.
class TaskLink : public ListNode {
public:
    explicit TaskLink(Task* owner) : task(owner) {}

    Task* task;
};

// An idle task, stepped once per tick by its group until its Step answers false.
class Task {
public:
    Task(int id, bool active, bool deleteWhenDone, bool ownedByParent, TaskGroup* parent);
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    virtual ~Task();

    // One step with the application's tick counter; false when the task is finished.
    virtual bool Step(int counter) = 0;
    // This task or a later sibling with this id.
    virtual Task* FindById(int id);
    // Returns the previous value.
    virtual bool SetActive(bool on);

    // Leaves the parent's children without deleting anything.
    void Detach();
    // The task after this one in its parent's children.
    Task* NextSibling() const;

    int id;
    bool active;
    bool ownedByParent;
    bool deleteWhenDone;
    TaskGroup* parent = nullptr;
    TaskLink link;
};

// A task that holds child tasks and steps them in the order they joined. Always owned by its
// parent.
class TaskGroup : public Task {
public:
    TaskGroup(int id, bool active, bool deleteWhenDone, TaskGroup* parent);
    // Deletes the owned children and detaches the others; the links inside them are never deleted.
    ~TaskGroup() override;

    bool Step(int counter) override;
    Task* FindById(int id) override;

    // Deletes every owned child and detaches the others.
    void RemoveAll();
    Task* FirstChild() const;

    LinkedList children;

private:
    friend class Task;

    void Join(Task& task);
    void Leave(Task& task);
};

// The default parent of new tasks: the application's root group; null once it is gone.
extern TaskGroup* theRootTasks;
