#pragma once

#include "framework/LinkedList.h"

#include <cstdint>

// A shared table of int32 values for k in [start, end): base[k] is the value for k. Tables are counted
// and kept in one process-wide cache, so identical requests share one table.
class LookupTable : public ListNode {
public:
    enum Kind : int32_t { Clamp = 0, OffsetClamp = 1, Scale = 2, ScaleOffset = 3 };

    ~LookupTable() override;
    // Fills the table over [start, end); false when the storage cannot be had.
    virtual bool Build(int start, int end);
    virtual bool Equals(const LookupTable& other) const;

    void AddRef() { ++count; }
    // At 0 the table leaves the cache and is deleted.
    void Release();

    // base[k] for start <= k < end. Read it through the table each time: a wider request made later
    // moves it (the old block stays valid while the table lives).
    int32_t* base = nullptr;
    int32_t start = 0;
    int32_t end = 0;
    int32_t count = 1;
    Kind kind;

protected:
    explicit LookupTable(Kind kind) : kind(kind) {}
    // Writes the values for [start, end) to values[0 .. end - start).
    virtual void Fill(int32_t* values, int start, int end) const = 0;

private:
    int32_t* storage = nullptr;
    // Blocks of earlier ranges, kept for holders that still read them.
    struct Retired;
    Retired* retired = nullptr;
};

class ClampTable : public LookupTable {
public:
    ClampTable(int32_t lo, int32_t hi) : LookupTable(Clamp), lo(lo), hi(hi) {}
    bool Equals(const LookupTable& other) const override;
    int32_t Value(int k) const { return k < lo ? lo : k >= hi ? hi - 1 : k; }
    int32_t lo, hi;

protected:
    void Fill(int32_t* values, int start, int end) const override;
};

class OffsetClampTable : public ClampTable {
public:
    OffsetClampTable(int32_t offset, int32_t lo, int32_t hi) : ClampTable(lo, hi), offset(offset) {
        kind = OffsetClamp;
    }
    bool Equals(const LookupTable& other) const override;
    int32_t offset;

protected:
    void Fill(int32_t* values, int start, int end) const override;
};

class ScaleTable : public LookupTable {
public:
    explicit ScaleTable(double factor) : LookupTable(Scale), factor(factor) {}
    bool Equals(const LookupTable& other) const override;
    double factor;
    double offset = 0;

protected:
    ScaleTable(Kind kind, double factor, double offset) : LookupTable(kind), factor(factor), offset(offset) {}
    // k x factor + offset, accumulated step by step in extended precision, halves away from zero.
    void Fill(int32_t* values, int start, int end) const override;
};

class ScaleOffsetTable : public ScaleTable {
public:
    ScaleOffsetTable(double factor, double offset) : ScaleTable(ScaleOffset, factor, offset) {}
    bool Equals(const LookupTable& other) const override;
};

// The process-wide list of live tables.
class LookupTableCache {
public:
    // Shares an equal table (widened to the new range when needed) or builds and keeps the new one.
    // Takes the new table over; null when it cannot be built.
    static LookupTable* Find(LookupTable* table);
    static void Remove(LookupTable* table);
    // Whether the cache exists (it goes with its last table).
    static bool Exists();
    static int Size();
};

// A shared table with its count raised, or null when its storage cannot be made.
LookupTable* GetClampTable(int lo, int hi, int start, int end);
LookupTable* GetOffsetClampTable(int offset, int lo, int hi, int start, int end);
LookupTable* GetScaleTable(double factor, int start, int end);
LookupTable* GetScaleOffsetTable(double factor, double offset, int start, int end);
