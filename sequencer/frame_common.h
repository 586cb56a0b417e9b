// What the fill procedures of every version share: the end-of-song test, the wrap to the loop
// frame, the opening of a fill call, the frame byte accessor and the registers every version
// loads the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chip/ym_chip.h"
#include "sequencer/sequencer.h"

namespace plinkbox {

// After FramesToPlay frames: with Loop set the count stays pinned at FramesToPlay and playback
// goes on (the wrap to LoopFrame is the caller's); without it the song is Finished. Returns
// true when finished.
inline bool ReachedSongEnd(Sequencer& sequencer) {
    if (sequencer.FramesPlayed < sequencer.FramesToPlay) return false;
    if (sequencer.Loop) {
        sequencer.FramesPlayed = sequencer.FramesToPlay;
        return false;
    }
    sequencer.Finished = true;
    return true;
}

// Past the song's last frame (CurrentFrame counts frames when the data is interleaved, bytes
// when it is stored frame by frame): back to LoopFrame.
inline void WrapToLoop(Sequencer& sequencer) {
    if (sequencer.Interleaved) {
        if (sequencer.CurrentFrame == sequencer.FrameCount)
            sequencer.CurrentFrame = sequencer.LoopFrame;
    } else if (sequencer.CurrentFrame / 16 == sequencer.FrameCount) {
        sequencer.CurrentFrame = 16 * sequencer.LoopFrame;
    }
}

// The opening of every fill call: the block starts empty, a frame or slice that the previous
// block cut is finished first (`finishCut`: RenderFrame or RenderSlice), and the end of the
// song is tested once that frame is complete. Returns false when the call has nothing more to
// do: the song has ended, or finishing the cut filled this block (exactly or with steps still
// owed), in which case the next frame starts the next block rather than being decoded into no
// room.
inline bool BeginFill(Sequencer& sequencer, YmChip& chip, void (*finishCut)(Sequencer&, YmChip&)) {
    chip.RestartOutput();
    if (chip.Cut()) finishCut(sequencer, chip);
    if (chip.Cut()) return false;
    if (ReachedSongEnd(sequencer)) return false;
    return !chip.OutputFull();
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

// Tone periods (coarse parts to 4 bits), noise period (5 bits), envelope period, and the
// envelope shape: 255 leaves the envelope running, anything else restarts it, also with the
// shape it already has. `b[r]` is the frame's byte for register r; the spare bits that the
// YM5/YM6 effects use are dropped by the chip's Write and read by their decoders.
inline void LoadPlainRegisters(YmChip& chip, const FrameBytes& b) {
    // One call per register, so that each Write's switch folds to its register's case.
    chip.Write(0, b[0]);
    chip.Write(1, b[1]);
    chip.Write(2, b[2]);
    chip.Write(3, b[3]);
    chip.Write(4, b[4]);
    chip.Write(5, b[5]);
    chip.Write(6, b[6]);
    chip.Write(11, b[11]);
    chip.Write(12, b[12]);
    if (b[13] != 0xFF) chip.Write(13, b[13]);
}

}  // namespace plinkbox
