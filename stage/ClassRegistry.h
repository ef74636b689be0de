#pragma once

#include <new>
#include <vector>

class ClassRegistry;
class PropertyReader;
class PropertySink;

// Makes an object from a property block: constructed at place when given, else allocated.
using ClassFactory = PropertySink* (*)(const void* propertyBlock, void* place);
// Destroys an object made by the factory: in place (destructor only) or with its memory.
using ClassDestroy = void (*)(PropertySink* object, bool inPlace);
using ClassHook = PropertySink* (*)(PropertySink* object, int value);

// One class that can be created by number. Registers itself with the current registry.
class ClassRecord {
public:
    // propertyIds ends with 0 (or is null); propertySizes gives the size of each id without bit
    // 0x1000 (those count 4 bytes).
    ClassRecord(int classId, int objectSize, const int* propertyIds, const int* propertySizes,
                ClassFactory factory, ClassDestroy destroy, ClassHook hook);
    ClassRecord(const ClassRecord&) = delete;
    ClassRecord& operator=(const ClassRecord&) = delete;

    int classId;
    int objectSize;
    std::vector<int> propertyIds;
    int propertyBlockSize = 0;
    ClassFactory factory;
    ClassDestroy destroy;
    ClassHook hook;
};

// The sorted table of up to 256 classes, keyed by the low 12 bits of the class id.
class ClassRegistry {
public:
    static constexpr int MaxRecords = 256;
    static constexpr int KeyMask = 0xFFF;

    ClassRegistry() = default;
    virtual ~ClassRegistry();
    ClassRegistry(const ClassRegistry&) = delete;
    ClassRegistry& operator=(const ClassRegistry&) = delete;

    // The program's registry, made on first use.
    static ClassRegistry& Global();
    // The registry records join and pages are made from; Global() until exchanged.
    static ClassRegistry* Current();
    // Answers the current registry; with set, other becomes current.
    static ClassRegistry* Exchange(ClassRegistry* other, bool set);

    // Ignored (false) when the registry is full. A record whose key is already there goes first.
    bool Add(ClassRecord* record);
    ClassRecord* Find(int classId) const;
    // No property reader exists in this system: a record that declares properties cannot be made.
    PropertySink* CreateObject(ClassRecord* record, PropertyReader* reader = nullptr, void* place = nullptr);

    int Count() const { return count; }
    ClassRecord* RecordAt(int index) const { return index >= 0 && index < count ? records[index] : nullptr; }

private:
    int count = 0;
    ClassRecord* records[MaxRecords] = {};
    PropertyReader* defaultReader = nullptr;
};

// Factory and destroy callbacks for a class T derived from PropertySink.
template <class T> PropertySink* ConstructObject(const void*, void* place) {
    return place ? new (place) T() : new T();
}
template <class T> void DestroyObject(PropertySink* object, bool inPlace) {
    if (inPlace) {
        static_cast<T*>(object)->~T();
    } else {
        delete static_cast<T*>(object);
    }
}

// The explicit way to register a class: a record made on the first call, in the registry current
// then, that lives for the program. Static initialisers of a static library may never run, so the
// program registers its classes by calling this at start-up.
template <class T> ClassRecord* RegisterClass(int classId) {
    static ClassRecord record(classId, static_cast<int>(sizeof(T)), nullptr, nullptr, ConstructObject<T>,
                              DestroyObject<T>, nullptr);
    return &record;
}
