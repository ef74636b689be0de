/*
 * Builds and shares prefix-code tries whose nodes each consume eight bits of a code. The row
 * builders turn text codes into numbers with ParseCode and pass them to AddCode, which asks CanAdd
 * first and only then creates nodes and fills entries. VlcTableSet builds its roots on the first
 * Acquire and counts users in theVlcTableSet, so each successful Acquire needs one Release, and
 * the last Release frees the set.
 */
#include "movie/VlcTable.h"

#include "framework/String.h"
#include "movie/VlcTableData.h"

#include <cstring>
#include <new>

VlcTableSet* theVlcTableSet = nullptr;

namespace {

// A code text is binary digits only; its length is the code length.
bool ParseCode(const char* text, uint32_t* code, int* length) {
    int n = int(std::strlen(text));
    if (n < 1 || n > 32) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (text[i] != '0' && text[i] != '1') {
            return false;
        }
    }
    int value = 0;
    if (n > 31) {
        // ParseBinary yields an int; 32-bit codes are parsed in two halves.
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = v << 1 | uint32_t(text[i] - '0');
        }
        *code = v;
        *length = n;
        return true;
    }
    if (!String(text).ParseBinary(&value)) {
        return false;
    }
    *code = uint32_t(value);
    *length = n;
    return true;
}

} // namespace

VlcTable::VlcTable() {
    // Zeroed memory would not do: Empty is -1, and Lookup would take a length of 0 for a found
    // code.
    for (Entry& e : entries) {
        e = Entry{Empty, 0, nullptr};
    }
}

VlcTable::~VlcTable() {
    for (int i = 255; i >= 0; --i) {
        // Deleting a child runs this destructor on it in turn, so the whole subtree goes; entries
        // without a child hold null.
        delete entries[i].child;
    }
}

// Walks the path the code would take: a complete code met on the way, or any entry below the code's
// last step that is already taken, is a collision.
bool VlcTable::CanAdd(uint32_t aligned, int length) const {
    const VlcTable* node = this;
    int remaining = length;
    while (remaining > 8) {
        const Entry& e = node->entries[aligned >> 24];
        if (e.length == Empty) {
            return true;
        }
        if (e.length != Link) {
            return false;
        }
        node = e.child;
        aligned <<= 8;
        remaining -= 8;
    }
    int first = int(aligned >> 24);
    int span = 1 << (8 - remaining);
    // A code that ends inside this node owns every entry that starts with its bits. Code 101 has
    // first = 160 and span = 32, so entries 160 to 191 must all be free.
    for (int i = first; i < first + span; ++i) {
        if (node->entries[i].length != Empty) {
            return false;
        }
    }
    return true;
}

bool VlcTable::AddCode(uint32_t code, int length, int value) {
    if (length < 1 || length > 32 || (length < 32 && (code >> length) != 0)) {
        return false;
    }
    // Left-aligning puts the next eight bits in the top byte. The ten-bit code 5 becomes
    // 0x01400000: link entry 1, then entries 64 to 127 of the child.
    uint32_t a = length == 32 ? code : code << (32 - length);
    if (!CanAdd(a, length)) {
        return false;
    }
    VlcTable* node = this;
    int remaining = length;
    while (remaining > 8) {
        Entry& e = node->entries[a >> 24];
        if (e.length == Empty) {
            VlcTable* child = new (std::nothrow) VlcTable;
            if (!child) {
                return false;
            }
            e.length = Link;
            e.child = child;
        }
        node = e.child;
        a <<= 8;
        remaining -= 8;
    }
    int first = int(a >> 24);
    int span = 1 << (8 - remaining);
    for (int i = first; i < first + span; ++i) {
        // The length stored is that of the whole code, not of the bits left in this node. The
        // value is cut to 16 signed bits, so 0xFF00 reads back as -256.
        node->entries[i].length = int16_t(length);
        node->entries[i].value = int16_t(value);
    }
    return true;
}

bool VlcTable::BuildFromCodes(const CodeRow* rows, int n) {
    bool all = true;
    for (int i = 0; i < n; ++i) {
        uint32_t code;
        int length;
        // The running result stands last so that a failed row does not stop later rows from being
        // added.
        all = ParseCode(rows[i].code, &code, &length) && AddCode(code, length, rows[i].value) && all;
    }
    return all;
}

bool VlcTable::BuildFromRunLevel(const RunLevelRow* rows, int n) {
    bool all = true;
    for (int i = 0; i < n; ++i) {
        uint32_t code;
        int length;
        int value = rows[i].run << 8 | rows[i].level;
        all = ParseCode(rows[i].code, &code, &length) && AddCode(code, length, value) && all;
    }
    return all;
}

bool VlcTable::BuildFromCodePairs(const CodePairRow* rows, int n) {
    bool all = true;
    for (int i = 0; i < n; ++i) {
        uint32_t code, value;
        int length, valueLength;
        all = ParseCode(rows[i].code, &code, &length) && ParseCode(rows[i].value, &value, &valueLength) &&
              AddCode(code, length, int(value)) && all;
    }
    return all;
}

// VlcTableSet

VlcTableSet* VlcTableSet::Acquire() {
    if (theVlcTableSet) {
        ++theVlcTableSet->count;
        return theVlcTableSet;
    }
    VlcTableSet* set = new (std::nothrow) VlcTableSet;
    if (!set) {
        return nullptr;
    }
    if (!set->Build()) {
        // The destructor copes with a half-built set, as roots not yet made are still null.
        delete set;
        return nullptr;
    }
    set->count = 1;
    theVlcTableSet = set;
    return set;
}

void VlcTableSet::Release() {
    if (theVlcTableSet && --theVlcTableSet->count <= 0) {
        delete theVlcTableSet;
        theVlcTableSet = nullptr;
    }
}

VlcTableSet::~VlcTableSet() {
    for (VlcTable* root : roots) {
        delete root;
    }
}

bool VlcTableSet::Build() {
    for (VlcTable*& root : roots) {
        root = new (std::nothrow) VlcTable;
        if (!root) {
            return false;
        }
    }
    // Rows that fail to go in only clear this flag; the set is still handed out.
    complete = BuildVideoVlcTables(roots);
    return true;
}
