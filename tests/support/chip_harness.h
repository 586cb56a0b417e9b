// A chip on its own, for the chip layer's tests and benches: the state the renderers work on,
// the level tables of A left / B centre / C right at full volume, a block to render into, and
// the timing of a chip clock at an output rate. Rendering is oversampled unless a test says
// otherwise; Start puts the chip in a song's start state with the block empty.
#pragma once

#include <cstdint>
#include <vector>

#include "chip/volume_tables.h"
#include "chip/ym_chip.h"
#include "engine/stereo_volume.h"
#include "engine/timing.h"

namespace plinkbox::testing {

struct ChipHarness {
    static constexpr uint32_t kBlockValues = 32640;

    ChipHarness() {
        BuildLevelTables(tables, PresetPanLevels(1), 255);
        Chip.Tables = &tables;
        Chip.Oversampled = true;
        SetClock(2000000);
        Start();
    }
    ChipHarness(const ChipHarness&) = delete;
    ChipHarness& operator=(const ChipHarness&) = delete;

    // TickStep = round(8192 * clock / rate): chip ticks (eight clock periods) per output sample,
    // 16.16; the current sample starts afresh.
    void SetClock(uint32_t clock, uint32_t rate = 44100) {
        Chip.TickStep = static_cast<uint32_t>(RoundedQuotient(uint64_t{8192} * clock, rate));
        Chip.TicksDue = Chip.TickStep;
    }
    // Registers and generators at a song's start, nothing owed, the block empty.
    void Start() {
        Chip.Rewind();
        Chip.ResetRenderState(block.data());
        Chip.OutLimit = kBlockValues;
        Chip.OutPos = 0;
    }

    VolumeTableBank tables;
    std::vector<int16_t> block = std::vector<int16_t>(kBlockValues);
    YmChipState Chip;
};

}  // namespace plinkbox::testing
