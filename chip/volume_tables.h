// Output levels: the six per-voice, per-side lookup tables built from the chip's level curve
// (LevelTable, common/level_table.h).
//
// Each player owns a VolumeTableBank. The engine (engine/stereo_volume.cpp) builds a complete
// VolumeTableSet from LevelTable, the pan levels and the master volume into the bank's spare set
// and publishes it with one atomic pointer swap. A renderer takes the published set once per
// call through VolumeTablesInUse and reads only that set, so a volume or placement change made
// while a block renders never shows it a half-built or unscaled table; the change takes effect
// at the next render call.
//
// Per bank: only one thread builds at a time (the player's owner), and one thread at a time
// renders from it (the one driving the player's chip). Banks share nothing.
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

class VolumeTableBank {
  public:
    VolumeTableBank() = default;
    VolumeTableBank(const VolumeTableBank&) = delete;
    VolumeTableBank& operator=(const VolumeTableBank&) = delete;

    // A set that no renderer reads and that is not published: the builder fills it, then
    // publishes it.
    VolumeTableSet& Spare();
    void Publish(const VolumeTableSet& built);
    // The published set, for observers (tests, tools). Renderers use VolumeTablesInUse.
    const VolumeTableSet& Published() const { return *published_.load(); }

  private:
    friend class VolumeTablesInUse;
    // Three sets: the published one, one a renderer may still hold from before the last
    // publish, and a spare that is always free to build into. Until the first publish every
    // entry is 0 (silence).
    VolumeTableSet sets_[3] = {};
    std::atomic<const VolumeTableSet*> published_{&sets_[0]};
    mutable std::atomic<const VolumeTableSet*> inUse_{nullptr};
};

// Holds the bank's published set for the duration of one render call.
class VolumeTablesInUse {
  public:
    explicit VolumeTablesInUse(const VolumeTableBank& bank);
    ~VolumeTablesInUse();
    VolumeTablesInUse(const VolumeTablesInUse&) = delete;
    VolumeTablesInUse& operator=(const VolumeTablesInUse&) = delete;
    const VolumeTableSet& operator*() const { return *set_; }

  private:
    const VolumeTableBank& bank_;
    const VolumeTableSet* set_;
};

}  // namespace plinkbox
