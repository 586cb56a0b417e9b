// What the frame players of every version share: the end-of-song test, the wrap to the loop
// frame, the opening of a fill call, the frame byte accessor and the registers every version
// loads the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chip/ym_chip.h"
#include "sequencer/frame_player.h"

namespace plinkbox {

// After FramesToPlay frames: with Loop set the count stays pinned at FramesToPlay and playback
// goes on (the wrap to LoopFrame is the caller's); without it the song is Finished. Returns
// true when finished.
inline bool ReachedSongEnd(FramePlayer& p) {
    if (p.FramesPlayed < p.FramesToPlay) return false;
    if (p.Loop) {
        p.FramesPlayed = p.FramesToPlay;
        return false;
    }
    p.Finished = 1;
    return true;
}

// Past the song's last frame (CurrentFrame counts frames when the data is interleaved, bytes
// when it is stored frame by frame): back to LoopFrame.
inline void WrapToLoop(FramePlayer& p) {
    if (p.Interleaved) {
        if (p.CurrentFrame == p.FrameCount) p.CurrentFrame = p.LoopFrame;
    } else if (p.CurrentFrame / 16 == p.FrameCount) {
        p.CurrentFrame = 16 * p.LoopFrame;
    }
}

// The opening of every fill call: the block starts empty, a frame or slice that the previous
// block cut is finished first (`finishCut`: RenderFrame or RenderSlice), and the end of the
// song is tested once that frame is complete. Returns false when the call has nothing more to
// do: the song has ended, or finishing the cut filled this block (exactly or with steps still
// owed), in which case the next frame starts the next block rather than being decoded into no
// room.
inline bool BeginFill(FramePlayer& p, YmChip& chip, void (*finishCut)(FramePlayer&, YmChip&)) {
    chip.OutPos = 0;
    if (chip.BufferFull) finishCut(p, chip);
    if (chip.BufferFull) return false;
    if (ReachedSongEnd(p)) return false;
    return chip.OutPos < chip.OutLimit;
}

// The bytes of one frame in the song data: register r at first + r * stride (stride FrameCount
// for register-major data, 1 for frame-by-frame data).
class FrameBytes {
  public:
    FrameBytes(const uint8_t* first, size_t stride) : first_(first), stride_(stride) {}
    uint8_t operator[](int r) const { return first_[static_cast<size_t>(r) * stride_]; }

  private:
    const uint8_t* first_;
    size_t stride_;
};

// Whether the frame changes a period: tone (R0-R5), noise (R6) or envelope (R11, R12).
inline bool PeriodsChange(const ChipRegs& regs, const FrameBytes& b) {
    return ((regs.r[0] ^ b[0]) | (regs.r[1] ^ (b[1] & 0x0F)) | (regs.r[2] ^ b[2]) |
            (regs.r[3] ^ (b[3] & 0x0F)) | (regs.r[4] ^ b[4]) | (regs.r[5] ^ (b[5] & 0x0F)) |
            (regs.r[6] ^ (b[6] & 0x1F)) | (regs.r[11] ^ b[11]) | (regs.r[12] ^ b[12])) != 0;
}

// Tone periods (coarse parts to 4 bits), noise period (5 bits), envelope period, and the
// envelope shape: 255 leaves the envelope running, anything else restarts it, also with the
// shape it already has. `b[r]` is the frame's byte for register r; the spare bits that the
// YM5/YM6 effects use are masked off here and read by their decoders.
inline void LoadPlainRegisters(YmChip& chip, const FrameBytes& b) {
    ChipRegs& regs = chip.Regs;
    // Skipped steps still run at the old periods: settle them when a period changes (steps at
    // unchanged periods add up to one move later).
    if (chip.Skip.unsettled != 0 && PeriodsChange(regs, b)) chip.Settle();
    regs.r[0] = b[0];
    regs.r[1] = b[1] & 0x0F;
    regs.r[2] = b[2];
    regs.r[3] = b[3] & 0x0F;
    regs.r[4] = b[4];
    regs.r[5] = b[5] & 0x0F;
    regs.r[6] = b[6] & 0x1F;
    regs.r[11] = b[11];
    regs.r[12] = b[12];
    if (b[13] != 0xFF) chip.SetEnvelopeShape(b[13] & 0x0F);
}

}  // namespace plinkbox
