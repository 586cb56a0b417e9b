// Output levels: the six per-voice, per-side lookup tables built from the chip's level curve
// (LevelTable, common/level_table.h).
//
// The engine (engine/stereo_volume.cpp) builds a complete VolumeTableSet from LevelTable, the
// pan levels and the master volume into a spare set and publishes it with one atomic pointer
// swap. A renderer takes the published set once per call through VolumeTablesInUse and reads
// only that set, so a volume or placement change made while a block renders never shows it a
// half-built or unscaled table; the change takes effect at the next render call.
//
// Only one thread builds at a time (the host's); any one thread may render.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/level_table.h"

namespace plinkbox {

// Table order within a set, as the renderers index it: voice v's right table is 2v, its left 2v+1.
enum VolumeTableIndex { kARight, kALeft, kBRight, kBLeft, kCRight, kCLeft };

struct VolumeTableSet {
    int32_t entry[6][32];  // 0..32767; the three entries read for one side sum to at most 32767
};

// A set that no renderer reads and that is not published: the builder fills it, then publishes.
VolumeTableSet& SpareVolumeTables();
void PublishVolumeTables(const VolumeTableSet& built);
// The published set, for observers (tests, tools). Renderers use VolumeTablesInUse.
const VolumeTableSet& PublishedVolumeTables();

// Holds the published set for the duration of one render call.
class VolumeTablesInUse {
public:
    VolumeTablesInUse();
    ~VolumeTablesInUse();
    VolumeTablesInUse(const VolumeTablesInUse&) = delete;
    VolumeTablesInUse& operator=(const VolumeTablesInUse&) = delete;
    const VolumeTableSet& operator*() const { return *set_; }

private:
    const VolumeTableSet* set_;
};

}  // namespace plinkbox
