// The chip's render contract and the renderers that serve it: the chip of ym_chip.h turned into
// signed 16-bit stereo PCM, left value first in each pair.
//
// Render contract (fields of YmChipState, which a YmChip's owner sets through its calls: SetOutput,
// SetTables, SetTickStep, SetOversampled, the grants): the caller points OutBuffer at a buffer of
// OutLimit values, sets OutPos to 0 at the start of the buffer, points Tables at its level tables,
// sets TickStep and Oversampled, and grants render steps in the whole part of the 32.32
// RenderBudget; then it calls Render. A step is one chip tick when oversampled (each sample
// averages its ticks; TicksDue carries the fraction of TickStep from sample to sample), one output
// sample when direct (the mix after TickStep ticks). The renderer makes steps until RenderDone
// reaches the whole part (then zeroes both and keeps the fraction), or until the buffer is full
// with steps still owed: then it sets BufferFull, and the caller clears it and calls again with a
// new buffer and no new grant. A grant may carry register writes at given steps (Events,
// ChipEvent): the renderer applies each before the step it falls on, as if the grant had been cut
// there, and leaves those at the step where it stops pending for the next call.
//
// A call against its preconditions (OutPos at or past OutLimit, nothing owed) writes nothing.
// No renderer allocates; levels come from the published volume tables, read once per call.
#pragma once

#include <cstdint>

#include "chip/volume_tables.h"
#include "chip/ym_chip.h"

namespace plinkbox {

// Skipping (chip/ym_skip.cpp): the render contract without output, for seeking. After
// BeginSkip(n), Render makes render steps until the n-th sample from there ends, and
// fills its buffer at that step (the caller gives it a buffer of one pair): the render budget,
// BufferFull, the sample clock and the generators end exactly where rendering n samples leaves
// them, but nothing is written and nothing is mixed. The generators move in closed form, and
// only when their periods change or the envelope restarts (Settle), so a skipped slice
// costs a few operations whatever its length. Called by Render only.
void SkipSteps(YmChipState& chip);

// Adds the current mix of the three voices to SumLeft / SumRight.
void MixStereo(YmChipState& chip, const VolumeTableSet& tables);

// The current mix of the three voices, as both renderers compute it.
struct StereoMix {
    int32_t left;
    int32_t right;
};
StereoMix CurrentMix(const YmChipState& chip, const VolumeTableSet& tables);

}  // namespace plinkbox
