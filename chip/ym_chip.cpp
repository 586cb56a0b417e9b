#include "chip/ym_chip.h"

namespace plinkbox {

CYmGlobals Chip;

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

void SetMixer(uint8_t value) {
    Chip.Regs.r[7] = value;
    for (int v = 0; v < 3; ++v) {
        Chip.ToneOn[v] = ((value >> v) & 1) == 0;
        Chip.NoiseOn[v] = ((value >> (v + 3)) & 1) == 0;
    }
}

void SetVolume(int voice, uint8_t value) {
    Chip.Regs.r[8 + voice] = value;
    Chip.FixedVolume[voice] = (value & 0x10) == 0;
}

void SetVolumeA(uint8_t value) { SetVolume(0, value); }
void SetVolumeB(uint8_t value) { SetVolume(1, value); }
void SetVolumeC(uint8_t value) { SetVolume(2, value); }

void SetEnvelopeShape(uint8_t shape) {
    // Every write restarts the envelope, also with the shape it already has. The count's
    // fraction (direct mode's sub-tick remainder) survives the restart.
    Chip.EnvCount &= 0xFFFFFFFFu;
    Chip.EnvRunning = 1;
    Chip.EnvLevel = (shape & 4) ? -1 : 32;  // shapes that rise first start below 0
    Chip.Regs.r[13] = shape;
    Chip.EnvelopeStep = kShapeProc[shape & 15];
}

void StepChip() { TickGenerators(Chip); }

void StepChipFast() { TickGeneratorsFast(Chip); }

void DrawNoise() { Chip.NoiseOut = NoiseDraw(Chip.NoiseState); }

}  // namespace plinkbox
