// "YM2!", "YM3!" and "YM3b": fourteen register rows of FrameCount bytes (register-major); one
// render grant per frame.
#include "chip/ym_chip.h"
#include "engine/ym_engine.h"
#include "sequencer/frame_players.h"
#include "sequencer/frame_common.h"

namespace plinkbox {

void FillFromYm3(CYmEngine& e) {
    if (!BeginFill(e, RenderFrame)) return;
    for (;;) {
        DecodeFrameYm3(e);
        RenderFrame(e);
        // A frame cut by a full block is counted at the next call, once it is complete.
        if (!Chip.BufferFull && ReachedSongEnd(e)) return;
        if (e.CurrentFrame == e.FrameCount) e.CurrentFrame = e.LoopFrame;
        if (e.Finished || Chip.OutPos >= Chip.OutLimit) return;
    }
}

void RenderFrame(CYmEngine& e) {
    if (Chip.BufferFull) {
        // Continue the cut frame with the budget and RenderDone it kept.
        Chip.BufferFull = 0;
    } else {
        // Only the whole part: every frame lasts exactly the rounded per-frame count.
        const uint64_t steps = e.Oversampling ? e.TicksPerFrame : e.SamplesPerFrame;
        Chip.RenderBudget = (Chip.RenderBudget & 0xFFFFFFFFu) | (steps << 32);
    }
    Chip.RenderProc();
}

void DecodeFrameYm3(CYmEngine& e) {
    // Register-major: register r of frame f is at FrameData + r * FrameCount + f.
    const FrameBytes b(e.SongData + e.FrameData + e.CurrentFrame, e.FrameCount);
    LoadPlainRegisters(b);
    SetMixer(b[7] & 0x3F);
    SetVolumeA(b[8] & 0x1F);
    SetVolumeB(b[9] & 0x1F);
    SetVolumeC(b[10] & 0x1F);
    e.FramesPlayed++;
    e.CurrentFrame++;
}

}  // namespace plinkbox
