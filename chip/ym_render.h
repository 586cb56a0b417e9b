// The two sample renderers: the chip of ym_chip.h turned into signed 16-bit stereo PCM.
//
// Render contract (fields of the YmChip): the caller points OutBuffer at a buffer of OutLimit
// values, sets OutPos to 0 at the start of the buffer, points Tables at its level tables and
// grants render steps in the whole part of the 32.32 RenderBudget; then it calls RenderProc. The
// renderer makes steps until RenderDone reaches the whole part (then zeroes both and keeps the
// fraction), or until the buffer is full with steps still owed: then it sets BufferFull, and the
// caller clears it and calls again with a new buffer and no new grant. Left value first in each
// pair. A grant may carry register writes at given steps (YmChip::Events, ChipEvent): the renderer
// applies each before the step it falls on, as if the grant had been cut there, and leaves those at
// the step where it stops pending for the next call.
//
//   RenderHqStereo16  oversampled: a step is one chip tick; each sample averages its ticks
//                     (TicksDue carries the fraction of TickStep from sample to sample).
//   RenderStereo16    direct: a step is one output sample of StepChipFast.
//
// A call against its preconditions (OutPos at or past OutLimit, nothing owed) writes nothing.
// Neither renderer allocates; levels come from the published volume tables, read once per call.
#pragma once

#include <cstdint>

#include "chip/volume_tables.h"
#include "chip/ym_chip.h"

namespace plinkbox {

void RenderHqStereo16(YmChip& chip);
void RenderStereo16(YmChip& chip);

// Skipping (chip/ym_skip.cpp): the render contracts without output, for seeking. After
// YmChip::BeginSkip(n), a skipping renderer makes render steps until the n-th sample from there
// ends, and fills its buffer at that step (the caller gives it a buffer of one pair): the render
// budget, BufferFull, the sample clock and the generators end exactly where rendering n samples
// leaves them, but nothing is written and nothing is mixed. The generators move in closed form,
// and only when their periods change or the envelope restarts (YmChip::Settle), so a skipped
// slice costs a few operations whatever its length. SkipProcFor gives the skipping renderer of
// a renderer (itself for any other procedure).
void SkipHqStereo16(YmChip& chip);
void SkipStereo16(YmChip& chip);
RenderProcFn SkipProcFor(RenderProcFn render);

// Adds the current mix of the three voices to SumLeft / SumRight.
void MixStereo(YmChip& chip, const VolumeTableSet& tables);

// The current mix of the three voices, as both renderers compute it.
struct StereoMix {
    int32_t left;
    int32_t right;
};
StereoMix CurrentMix(const YmChip& chip, const VolumeTableSet& tables);

}  // namespace plinkbox
