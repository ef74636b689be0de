/*
 * Fills one owned heap block from a stream. Each read first drops the old block, and a failed one
 * leaves the holder empty.
 */
#include "imagefiles/EntryData.h"

#include "framework/Memory.h"
#include "framework/Stream.h"

#include <climits>

EntryData::~EntryData() {
    Free();
}

void EntryData::Free() {
    if (data) {
        FreeMemory(data);
        data = nullptr;
    }
    size = 0;
}

bool EntryData::Read(Stream& stream, int n, int spare) {
    Free();
    // Testing against INT_MAX - spare keeps n + spare from overflowing.
    if (n <= 0 || spare < 0 || n > INT_MAX - spare) {
        return false;
    }
    data = static_cast<uint8_t*>(AllocateMemory(n + spare));
    if (!data) {
        return false;
    }
    if (stream.Read(data, n) != n) {
        Free();
        return false;
    }
    size = n;
    return true;
}

bool EntryData::ReadRest(Stream& stream, int spare) {
    return Read(stream, stream.Size() - stream.Tell(), spare);
}
