// "YM2!", "YM3!" and "YM3b": fourteen register rows of FrameCount bytes (register-major); one
// render grant per frame.
#include "chip/ym_chip.h"
#include "engine/ym_engine.h"
#include "sequencer/frame_players.h"
#include "sequencer/song_end.h"

namespace plinkbox {

void FillFromYm3(CYmEngine& e) {
    Chip.OutPos = 0;
    if (Chip.BufferFull) {
        RenderFrame(e);  // the frame the previous block cut
        if (Chip.BufferFull) return;
    }
    if (ReachedSongEnd(e)) return;
    // Finishing the cut frame may have filled this block exactly; the next frame then starts
    // the next block instead of being decoded into no room.
    if (Chip.OutPos >= Chip.OutLimit) return;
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
    // Register r of frame f is at FrameData + r * FrameCount + f.
    const uint8_t* row = e.SongData + e.FrameData + e.CurrentFrame;
    const uint32_t stride = e.FrameCount;
    auto reg = [&](int r) { return row[static_cast<size_t>(r) * stride]; };
    ChipRegs& regs = Chip.Regs;
    regs.r[0] = reg(0);
    regs.r[1] = reg(1) & 0x0F;
    regs.r[2] = reg(2);
    regs.r[3] = reg(3) & 0x0F;
    regs.r[4] = reg(4);
    regs.r[5] = reg(5) & 0x0F;
    regs.r[6] = reg(6) & 0x1F;
    SetMixer(reg(7) & 0x3F);
    SetVolumeA(reg(8) & 0x1F);
    SetVolumeB(reg(9) & 0x1F);
    SetVolumeC(reg(10) & 0x1F);
    regs.r[11] = reg(11);
    regs.r[12] = reg(12);
    // 255 leaves the envelope running; anything else restarts it, also with the same shape.
    if (reg(13) != 0xFF) SetEnvelopeShape(reg(13) & 0x0F);
    e.FramesPlayed++;
    e.CurrentFrame++;
}

}  // namespace plinkbox
