#pragma once

#include "movie/VlcTable.h"

// Fills the fifteen roots of the video code tables, in VlcTableSet::Table order, from the code strings
// of the standard's variable-length code tables. False when any row failed to go in.
bool BuildVideoVlcTables(VlcTable* roots[VlcTableSet::TableCount]);

// The rows themselves, for tests that check every code.
struct VideoVlcRows {
    const VlcTable::CodeRow* codes;
    const VlcTable::RunLevelRow* runLevels;
    const VlcTable::CodePairRow* pairs;
    int count;
};
VideoVlcRows VideoVlcTableRows(VlcTableSet::Table table);
