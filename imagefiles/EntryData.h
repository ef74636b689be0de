#pragma once

#include <cstdint>

class Stream;

// A memory block holding bytes of an entry (AllocateMemory), freed with the holder. Readers that work
// on the whole entry, or on its compressed tail, read it into one of these.
class EntryData {
public:
    EntryData() = default;
    EntryData(const EntryData&) = delete;
    EntryData& operator=(const EntryData&) = delete;
    ~EntryData();

    // Reads n bytes from the stream's position into a new block of n + spare zeroed bytes; false (and
    // no block) when n is not positive, the memory cannot be had or fewer bytes arrive.
    bool Read(Stream& stream, int n, int spare = 0);
    // Reads what is left of the stream's window.
    bool ReadRest(Stream& stream, int spare = 0);
    void Free();

    const uint8_t* Data() const { return data; }
    uint8_t* Data() { return data; }
    int Size() const { return size; }
    bool Empty() const { return data == nullptr; }

private:
    uint8_t* data = nullptr;
    int size = 0;
};
