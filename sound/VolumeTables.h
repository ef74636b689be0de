#pragma once

#include <cstdint>

// Precomputed 8-bit volume tables: N levels, each a 256-byte table indexed by the sample's byte.
// Built by the mixer's constructor and freed by its destructor while its thread is not running.
void BuildVolumeTables(int levels);
void FreeVolumeTables();
int VolumeLevelCount();
// Null when `level` is outside 0..N-1 or no tables exist.
const uint8_t* SignedVolumeTable(int level);
const uint8_t* UnsignedVolumeTable(int level);
