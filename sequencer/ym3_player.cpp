// "YM2!", "YM3!" and "YM3b": fourteen register rows of FrameCount bytes (register-major); one
// render grant per frame.
#include "sequencer/frame_common.h"
#include "sequencer/sequencer.h"

namespace plinkbox {

void FillFromYm3(Sequencer& sequencer, YmChip& chip) {
    if (!BeginFill(sequencer, chip, RenderFrame)) return;
    for (;;) {
        DecodeFrameYm3(sequencer, chip);
        RenderFrame(sequencer, chip);
        // A frame cut by a full block is counted at the next call, once it is complete.
        if (!chip.Cut() && ReachedSongEnd(sequencer)) return;
        if (sequencer.CurrentFrame == sequencer.FrameCount)
            sequencer.CurrentFrame = sequencer.LoopFrame;
        if (sequencer.Finished || chip.OutputFull()) return;
    }
}

void RenderFrame(Sequencer& sequencer, YmChip& chip) {
    if (chip.Cut()) {
        chip.ResumeCut();  // the cut frame, with the budget and steps made it kept
    } else {
        // Only whole steps: every frame lasts exactly the rounded per-frame count.
        chip.GrantSteps(chip.Oversampled() ? sequencer.TicksPerFrame : sequencer.SamplesPerFrame);
    }
}

void DecodeFrameYm3(Sequencer& sequencer, YmChip& chip) {
    // Register-major: register r of frame f is at FrameData + r * FrameCount + f.
    const FrameBytes b(sequencer.SongData + sequencer.FrameData + sequencer.CurrentFrame,
                       sequencer.FrameCount);
    LoadPlainRegisters(chip, b);
    chip.Write(7, b[7] & 0x3F);  // bits 6 and 7 (the I/O ports' direction) are not kept
    for (const int r : {8, 9, 10}) chip.Write(r, b[r]);
    sequencer.FramesPlayed++;
    sequencer.CurrentFrame++;
}

}  // namespace plinkbox
