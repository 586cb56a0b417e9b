// The two sample renderers: the chip of ym_chip.h turned into signed 16-bit stereo PCM.
//
// Render contract (fields of the YmChip): the caller points OutBuffer at a buffer of OutLimit
// values, sets OutPos to 0 at the start of the buffer, points Tables at its level tables and
// grants render steps in the whole part of the 32.32 RenderBudget; then it calls RenderProc. The renderer makes steps until RenderDone
// reaches the whole part (then zeroes both and keeps the fraction), or until the buffer is full
// with steps still owed: then it sets BufferFull, and the caller clears it and calls again with
// a new buffer and no new grant. Left value first in each pair.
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

// The same contracts without output (chip/ym_skip.cpp): the steps, the generators, OutPos, the
// budget and BufferFull end exactly where the renderer leaves them, but nothing is written to
// OutBuffer and no level is mixed (SumLeft / SumRight are left at 0). The generators are advanced
// in closed form, so skipping costs a few operations per call whatever its length. Seeking uses
// these. SkipProcFor gives the skipping renderer of a renderer (itself for any other procedure).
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
