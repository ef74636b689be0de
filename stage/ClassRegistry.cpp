/*
 * Keeps class records in an array sorted by masked id and makes objects from them. Constructing a
 * record adds it to whichever registry is current at that moment, so an Exchange must come before
 * the records meant for the other registry. A caller looks a record up with Find and hands it to
 * CreateObject, which runs the record's factory.
 */
#include "stage/ClassRegistry.h"

#include "framework/Memory.h"
#include "stage/View.h"

namespace {

bool theCurrentChosen = false;
ClassRegistry* theCurrentRegistry = nullptr;

int KeyOf(const ClassRecord* record) {
    return record->classId & ClassRegistry::KeyMask;
}

} // namespace

ClassRecord::ClassRecord(int classId, int objectSize, const int* ids, const int* sizes, ClassFactory factory,
                         ClassDestroy destroy, ClassHook hook)
    : classId(classId), objectSize(objectSize), factory(factory), destroy(destroy), hook(hook) {
    for (int i = 0; ids && ids[i] != 0; ++i) {
        propertyIds.push_back(ids[i]);
        // sizes runs parallel to ids, so an id with bit 0x1000 still takes up a slot there: ids
        // {0x1001, 5, 0} with sizes {0, 12} give 4 + 12 = 16.
        const int size = (ids[i] & 0x1000) ? 4 : (sizes && sizes[i] > 0 ? sizes[i] : 0);
        propertyBlockSize += size;
    }
    if (ClassRegistry* registry = ClassRegistry::Current()) {
        registry->Add(this);
    }
}

ClassRegistry::~ClassRegistry() {
    if (theCurrentRegistry == this) {
        theCurrentRegistry = nullptr;
    }
}

ClassRegistry& ClassRegistry::Global() {
    static ClassRegistry global;
    return global;
}

ClassRegistry* ClassRegistry::Current() {
    // A separate flag marks the first use, so a null set through Exchange stays null and does not
    // fall back to Global().
    if (!theCurrentChosen) {
        theCurrentChosen = true;
        theCurrentRegistry = &Global();
    }
    return theCurrentRegistry;
}

ClassRegistry* ClassRegistry::Exchange(ClassRegistry* other, bool set) {
    ClassRegistry* current = Current();
    if (set) {
        theCurrentRegistry = other;
    }
    return current;
}

bool ClassRegistry::Add(ClassRecord* record) {
    if (!record || count >= MaxRecords) {
        return false;
    }
    // Sorted by the same key that Find searches with.
    const int key = KeyOf(record);
    int at = 0;
    while (at < count && KeyOf(records[at]) < key) {
        ++at;
    }
    // Moves from the top down so that no entry is overwritten before it is copied; adding key 5 to
    // 3, 5, 7 puts it at index 1.
    for (int i = count; i > at; --i) {
        records[i] = records[i - 1];
    }
    records[at] = record;
    ++count;
    return true;
}

// Expects classId already within KeyMask, since it is compared unmasked with masked keys.
ClassRecord* ClassRegistry::Find(int classId) const {
    // The first record whose key is not below classId; with equal keys that is the newest.
    int low = 0;
    int high = count;
    while (low < high) {
        const int probe = low + (high - low) / 2;
        if (KeyOf(records[probe]) < classId) {
            low = probe + 1;
        } else {
            high = probe;
        }
    }
    return low < count && KeyOf(records[low]) == classId ? records[low] : nullptr;
}

PropertySink* ClassRegistry::CreateObject(ClassRecord* record, PropertyReader* reader, void* place) {
    if (!record) {
        return nullptr;
    }
    if (!reader) {
        reader = defaultReader;
    }
    // Reading properties needs a reader format this system does not define, so declared
    // properties cannot be supplied.
    if (!record->propertyIds.empty()) {
        return nullptr;
    }
    // The factory gets a block of at least one byte, freed right after the call, so it must not
    // keep the pointer.
    void* block = AllocateMemory(record->propertyBlockSize > 0 ? record->propertyBlockSize : 1);
    if (!block) {
        return nullptr;
    }
    PropertySink* object = record->factory ? record->factory(block, place) : nullptr;
    FreeMemory(block);
    return object;
}
