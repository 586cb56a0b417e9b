#include "chip/ym_chip.h"

namespace plinkbox {

namespace {

// Shape number -> step procedure. Shapes 0-3 and 9 all fall once and hold low; 4-7 and 15 all
// rise once and drop to 0; the rest are one procedure each.
constexpr EnvelopeProc kShapeProc[16] = {
    EnvelopeProc::EnvDownHoldLow,  EnvelopeProc::EnvDownHoldLow,  EnvelopeProc::EnvDownHoldLow,
    EnvelopeProc::EnvDownHoldLow,  EnvelopeProc::EnvUpDropLow,    EnvelopeProc::EnvUpDropLow,
    EnvelopeProc::EnvUpDropLow,    EnvelopeProc::EnvUpDropLow,    EnvelopeProc::EnvSawDown,
    EnvelopeProc::EnvDownHoldLow,  EnvelopeProc::EnvTriangleDown, EnvelopeProc::EnvDownHoldHigh,
    EnvelopeProc::EnvSawUp,        EnvelopeProc::EnvUpHoldHigh,   EnvelopeProc::EnvTriangleUp,
    EnvelopeProc::EnvUpDropLow,
};

}  // namespace

void YmChip::SetMixer(uint8_t value) {
    Regs.r[7] = value;
    for (int v = 0; v < 3; ++v) {
        ToneOn[v] = ((value >> v) & 1) == 0;
        NoiseOn[v] = ((value >> (v + 3)) & 1) == 0;
    }
}

void YmChip::SetVolume(int voice, uint8_t value) {
    Regs.r[8 + voice] = value;
    FixedVolume[voice] = (value & 0x10) == 0;
}

void YmChip::SetEnvelopeShape(uint8_t shape) {
    Settle();
    // Every write restarts the envelope, also with the shape it already has. The count's
    // fraction (direct mode's sub-tick remainder) survives the restart.
    EnvCount &= 0xFFFFFFFFu;
    EnvRunning = 1;
    EnvLevel = (shape & 4) ? -1 : 32;  // shapes that rise first start below 0
    Regs.r[13] = shape;
    EnvelopeStep = kShapeProc[shape & 15];
}

void YmChip::StepChip() { TickGenerators(*this); }

void YmChip::StepChipFast() { TickGeneratorsFast(*this); }

void YmChip::DrawNoise() { NoiseOut = NoiseDraw(NoiseState); }

void YmChip::Rewind() {
    for (int r = 0; r <= 12; ++r) Regs.r[r] = 0;
    SetEnvelopeShape(0);
    SetMixer(0);
    SetVolumeA(0);
    SetVolumeB(0);
    SetVolumeC(0);
    EnvRunning = 0;
    EnvLevel = 0;
}

void YmChip::ResetRenderState(int16_t* buffer) {
    BufferFull = 0;
    RenderBudget = 0;
    RenderDone = 0;
    OutBuffer = buffer;
    EnvCount = 0;
    for (int v = 0; v < 3; ++v) {
        ToneCount[v] = 0;
        ToneOut[v] = 0;
    }
    NoiseCount = 0;
    SumLeft = 0;
    SumRight = 0;
    MixCount = 0;
    TicksDue = TickStep;
    NoiseOut = 0;
}

}  // namespace plinkbox
