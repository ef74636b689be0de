/*
 * Shares integer lookup tables, so that equal requests get one counted table. Each Get function
 * makes an unbuilt table that describes the request; the cache then answers with an equal table it
 * already has, widened if its range is too short, or builds and keeps the new one. The tables are
 * themselves the nodes of the cache list. Releasing the last count unlinks and deletes a table,
 * and the list goes with its last table. The cache pointer is plain shared state without a lock.
 */
#include "graphics/LookupTables.h"

#include "framework/Memory.h"

#include <algorithm>
#include <cmath>

namespace {
LinkedList* theLookupTableCache = nullptr;
}

struct LookupTable::Retired {
    int32_t* storage;
    Retired* next;
};

LookupTable::~LookupTable() {
    FreeMemory(storage);
    while (retired) {
        Retired* r = retired;
        retired = r->next;
        FreeMemory(r->storage);
        delete r;
    }
}

// Refuses empty ranges and those above 1 << 24 entries, which keeps the byte count within an int.
// On failure the table keeps its former values and range.
bool LookupTable::Build(int newStart, int newEnd) {
    if (newEnd <= newStart || int64_t(newEnd) - newStart > (1 << 24)) {
        return false;
    }
    int32_t* values = static_cast<int32_t*>(AllocateMemory((newEnd - newStart) * 4));
    if (!values) {
        return false;
    }
    Fill(values, newStart, newEnd);
    // Holders may still read the old block through a base they cached: keep it until the table goes.
    if (storage) {
        Retired* r = new (std::nothrow) Retired{storage, retired};
        if (!r) {
            FreeMemory(values);
            return false;
        }
        retired = r;
    }
    storage = values;
    start = newStart;
    end = newEnd;
    // Lets callers index by the input value itself: for a range from -1024, `base[-1024]` is
    // `storage[0]`.
    base = storage - start;
    return true;
}

// Ranges are left out of the comparison on purpose in every Equals here, because Find widens a
// table that matches in all else.
bool LookupTable::Equals(const LookupTable& other) const {
    return kind == other.kind;
}

void LookupTable::Release() {
    if (--count > 0) {
        return;
    }
    // The table is itself a list node, so it must leave the cache before it is deleted.
    LookupTableCache::Remove(this);
    delete this;
}

void ClampTable::Fill(int32_t* values, int from, int to) const {
    for (int k = from; k < to; ++k) {
        values[k - from] = Value(k);
    }
}

bool ClampTable::Equals(const LookupTable& other) const {
    // The kind has to match before the cast below is valid; the derived Equals rely on this check
    // too.
    if (other.kind != kind) {
        return false;
    }
    const auto& o = static_cast<const ClampTable&>(other);
    return o.lo == lo && o.hi == hi;
}

void OffsetClampTable::Fill(int32_t* values, int from, int to) const {
    for (int k = from; k < to; ++k) {
        values[k - from] = Value(k) + offset;
    }
}

bool OffsetClampTable::Equals(const LookupTable& other) const {
    return ClampTable::Equals(other) && static_cast<const OffsetClampTable&>(other).offset == offset;
}

void ScaleTable::Fill(int32_t* values, int from, int to) const {
    // Adds the factor step by step and rounds each entry to the nearest integer, halves away from
    // zero: factor 0.5 from 0 without an offset gives 0, 1, 1, 2, 2.
    long double v = static_cast<long double>(from) * factor + offset;
    for (int k = from; k < to; ++k, v += factor) {
        values[k - from] = int32_t(std::lround(v));
    }
}

bool ScaleTable::Equals(const LookupTable& other) const {
    // The factors are compared exactly, so two that differ in the last bit get separate tables.
    return other.kind == kind && static_cast<const ScaleTable&>(other).factor == factor;
}

bool ScaleOffsetTable::Equals(const LookupTable& other) const {
    return ScaleTable::Equals(other) && static_cast<const ScaleOffsetTable&>(other).offset == offset;
}

// Takes over `table` on every path: it is deleted or becomes the cached one, so the caller may use
// only the result, which carries a count for it.
LookupTable* LookupTableCache::Find(LookupTable* table) {
    for (ListNode* n = theLookupTableCache ? theLookupTableCache->head : nullptr; n; n = n->next) {
        auto* found = static_cast<LookupTable*>(n);
        if (!found->Equals(*table)) {
            continue;
        }
        if (table->start < found->start || table->end > found->end) {
            // Builds the union of both ranges: -32..64 cached and -64..32 asked for give -64..64.
            // Users who cached the old base can go on reading it, as Build retires the block
            // instead of freeing it.
            if (!found->Build(std::min(table->start, found->start), std::max(table->end, found->end))) {
                delete table;
                return nullptr;
            }
        }
        delete table;
        found->AddRef();
        return found;
    }
    // Values are computed only once no cached table matches, and only a table that was built
    // enters the list.
    if (!table->Build(table->start, table->end)) {
        delete table;
        return nullptr;
    }
    if (!theLookupTableCache) {
        theLookupTableCache = new LinkedList;
    }
    theLookupTableCache->Append(table);
    return table;
}

void LookupTableCache::Remove(LookupTable* table) {
    if (!theLookupTableCache) {
        return;
    }
    theLookupTableCache->Remove(table, false);
    if (!theLookupTableCache->head) {
        // Dropping the empty list lets Exists tell whether any table is still held.
        delete theLookupTableCache;
        theLookupTableCache = nullptr;
    }
}

bool LookupTableCache::Exists() {
    return theLookupTableCache != nullptr;
}

int LookupTableCache::Size() {
    return theLookupTableCache ? theLookupTableCache->Count() : 0;
}

namespace {

LookupTable* Share(LookupTable* table, int start, int end) {
    if (!table) {
        return nullptr;
    }
    // An unbuilt table carries the wanted range in these fields, where Find reads it.
    table->start = start;
    table->end = end;
    return LookupTableCache::Find(table);
}

} // namespace

LookupTable* GetClampTable(int lo, int hi, int start, int end) {
    return Share(new (std::nothrow) ClampTable(lo, hi), start, end);
}

LookupTable* GetOffsetClampTable(int offset, int lo, int hi, int start, int end) {
    return Share(new (std::nothrow) OffsetClampTable(offset, lo, hi), start, end);
}

LookupTable* GetScaleTable(double factor, int start, int end) {
    return Share(new (std::nothrow) ScaleTable(factor), start, end);
}

LookupTable* GetScaleOffsetTable(double factor, double offset, int start, int end) {
    return Share(new (std::nothrow) ScaleOffsetTable(factor, offset), start, end);
}
