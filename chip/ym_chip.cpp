/*
 * Implements the register writers that derive the renderers' flags, the single-step wrappers, the
 * song start state and the reset of counters and render contract for a new buffer.
 */
#include "chip/ym_chip.h"

namespace plinkbox {

void YmChipState::SetMixer(uint8_t value) {
    Regs.r[7] = value;
    // A set R7 bit gates off: with 0x38, bits 3-5 turn noise off on every voice and leave all
    // tones on.
    for (int v = 0; v < 3; ++v) {
        ToneOn[v] = ((value >> v) & 1) == 0;
        NoiseOn[v] = ((value >> (v + 3)) & 1) == 0;
    }
}

void YmChipState::SetVolume(int voice, uint8_t value) {
    Regs.r[8 + voice] = value;
    FixedVolume[voice] = (value & 0x10) == 0;
}

void YmChipState::SetEnvelopeShape(uint8_t shape) {
    // Skipped steps must still run under the old envelope before the restart replaces it.
    Settle();
    Regs.r[13] = shape;
    RestartEnvelope(shape);
}

void YmChipState::StepChip() {
    TickGenerators(*this);
}

void YmChipState::StepChipFast() {
    TickGeneratorsFast(*this);
}

void YmChipState::DrawNoise() {
    NoiseOut = NoiseDraw(NoiseState);
}

void YmChipState::Rewind() {
    for (int r = 0; r <= 12; ++r) Regs.r[r] = 0;
    SetEnvelopeShape(0);
    SetMixer(0);
    SetVolumeA(0);
    SetVolumeB(0);
    SetVolumeC(0);
    // The restart leaves the envelope running at -1 or 32; this holds it at level 0.
    EnvRunning = 0;
    EnvLevel = 0;
}

void YmChipState::ResetRenderState(int16_t* buffer) {
    BufferFull = false;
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
    // The first output sample ends a full TickStep ticks in; NoiseState is left running.
    TicksDue = TickStep;
    NoiseOut = 0;
}

}  // namespace plinkbox
