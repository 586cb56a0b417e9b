// Frame sequencing: the fill procedures that walk a loaded song frame by frame, load each
// frame's registers into the chip and have the renderer produce the frame's share of output.
//
//   FillFromYm3  "YM2!", "YM3!", "YM3b": 14 register rows; one render per frame.
//   FillFromYm5  "YM5!" and
//   FillFromYm6  "YM6!": 16 registers per frame, two timer-driven effect slots; each frame is
//                rendered in slices that end at effect events (StepEffects, RenderSlice).
//
// ParseSong installs the procedure of the song's version as the engine's FillBuffer. One call
// fills one output block (Chip.OutBuffer) from its start; a frame cut by a full block is
// finished first by the next call. Nothing here allocates, locks or reports errors; the loader
// has already checked that every frame lies inside the song data.
#pragma once

#include <cstdint>

namespace plinkbox {

class CYmEngine;

void FillFromYm3(CYmEngine& e);
void RenderFrame(CYmEngine& e);
void DecodeFrameYm3(CYmEngine& e);

void FillFromYm5(CYmEngine& e);
void FillFromYm6(CYmEngine& e);
void DecodeFrameYm5(CYmEngine& e);
void DecodeFrameYm6(CYmEngine& e);

// Fills the Sinus SID level cycles: row r is eight steps of a sine between 0 and r.
void FillSinusTable(uint8_t table[16][8]);

void StepEffects(CYmEngine& e);
void RenderSlice(CYmEngine& e);

}  // namespace plinkbox
