#pragma once

#include <cstdint>

// One 256-entry node of a variable-length code trie, looked up eight bits at a time. The root is held
// by its owner; child nodes belong to their parent. The JPEG reader walks these nodes itself.
class VlcTable {
public:
    static constexpr int16_t Empty = -1;
    static constexpr int16_t Link = -2;

    struct Entry {
        int16_t length; // Empty, Link, or the full code length in bits
        int16_t value;
        VlcTable* child;
    };

    struct CodeRow {
        const char* code;
        int32_t value;
    };
    struct RunLevelRow {
        const char* code;
        uint8_t run;
        uint8_t level;
        uint8_t spare[2];
    };
    struct CodePairRow {
        const char* code;
        const char* value;
    };

    VlcTable();
    VlcTable(const VlcTable&) = delete;
    VlcTable& operator=(const VlcTable&) = delete;
    ~VlcTable();

    // code holds length bits right-aligned, length 1 to 32. False when a node cannot be had, and when
    // the code does not fit its length or collides with a code already added (a prefix of it, or one
    // it is a prefix of): the table is left as it was.
    bool AddCode(uint32_t code, int length, int value);
    // window: 32 bits with the code left-aligned. Null when no code has this prefix.
    const Entry* Lookup(uint32_t window) const {
        const Entry* entry = &entries[window >> 24];
        while (entry->length == Link) {
            window <<= 8;
            entry = &entry->child->entries[window >> 24];
        }
        return entry->length == Empty ? nullptr : entry;
    }

    // Each returns true when every row was added; a row that does not parse or collides is skipped.
    bool BuildFromCodes(const CodeRow* rows, int n);
    bool BuildFromRunLevel(const RunLevelRow* rows, int n);
    bool BuildFromCodePairs(const CodePairRow* rows, int n);

    Entry entries[256];

private:
    bool CanAdd(uint32_t aligned, int length) const;
};

// The fifteen code tables of the video decoder, built once and shared by every decoder.
class VlcTableSet {
public:
    enum Table {
        MacroblockAddressIncrement,
        MacroblockTypeI,
        MacroblockTypeP,
        MacroblockTypeB,
        MacroblockTypeSpatialI,
        MacroblockTypeSpatialP,
        MacroblockTypeSpatialB,
        MacroblockTypeSnr,
        CodedBlockPattern,
        MotionCode,
        DmVector,
        DctDcSizeLuminance,
        DctDcSizeChrominance,
        DctCoefficientsZero,
        DctCoefficientsOne,
        TableCount
    };
    // Values of the DCT coefficient tables beside run << 8 | level.
    static constexpr int EndOfBlock = 0xFF00;
    static constexpr int Escape = 0xFE00;

    // The shared set with its count raised, built on first use; null when it cannot be had.
    static VlcTableSet* Acquire();
    static void Release();

    const VlcTable* Get(Table t) const { return roots[t]; }
    // True when every row of every table went in (a false here is a slip in the table data).
    bool Complete() const { return complete; }
    int Count() const { return count; }

private:
    VlcTableSet() = default;
    ~VlcTableSet();
    bool Build();

    VlcTable* roots[TableCount] = {};
    int count = 0;
    bool complete = false;
};

extern VlcTableSet* theVlcTableSet;
