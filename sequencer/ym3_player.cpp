// "YM2!", "YM3!" and "YM3b": fourteen register rows of FrameCount bytes (register-major); one
// render grant per frame.
#include "sequencer/frame_common.h"
#include "sequencer/frame_player.h"

namespace plinkbox {

void FillFromYm3(FramePlayer& p, YmChip& chip) {
    if (!BeginFill(p, chip, RenderFrame)) return;
    for (;;) {
        DecodeFrameYm3(p, chip);
        RenderFrame(p, chip);
        // A frame cut by a full block is counted at the next call, once it is complete.
        if (!chip.Cut() && ReachedSongEnd(p)) return;
        if (p.CurrentFrame == p.FrameCount) p.CurrentFrame = p.LoopFrame;
        if (p.Finished || chip.OutputFull()) return;
    }
}

void RenderFrame(FramePlayer& p, YmChip& chip) {
    if (chip.Cut()) {
        chip.ResumeCut();  // the cut frame, with the budget and steps made it kept
    } else {
        // Only whole steps: every frame lasts exactly the rounded per-frame count.
        chip.GrantSteps(p.Oversampling ? p.TicksPerFrame : p.SamplesPerFrame);
    }
}

void DecodeFrameYm3(FramePlayer& p, YmChip& chip) {
    // Register-major: register r of frame f is at FrameData + r * FrameCount + f.
    const FrameBytes b(p.SongData + p.FrameData + p.CurrentFrame, p.FrameCount);
    LoadPlainRegisters(chip, b);
    chip.Write(7, b[7] & 0x3F);  // bits 6 and 7 (the I/O ports' direction) are not kept
    for (const int r : {8, 9, 10}) chip.Write(r, b[r]);
    p.FramesPlayed++;
    p.CurrentFrame++;
}

}  // namespace plinkbox
