#include "engine/ym_engine.h"

#include "chip/ym_render.h"
#include "common/error.h"
#include "common/fpu_environment.h"
#include "engine/stereo_volume.h"

namespace plinkbox {

CYmEngine::CYmEngine() : CYmEngine(OwnChip) {}

CYmEngine::CYmEngine(YmChip& chip) : Chip(chip) {
    Chip.SetTables(&Tables);
    Buffer1 = std::make_unique<int16_t[]>(kBlockValues);
    Buffer2 = std::make_unique<int16_t[]>(kBlockValues);
    SetDefaults();
    // SetDefaults leaves the pan levels of preset 1; 7 is the preset that keeps them.
    StereoMode = 7;
}

CYmEngine::~CYmEngine() {
    // A destructor cannot report a device failure; a caller that wants to hear of one calls
    // Stop first (free_ym does).
    try {
        Stop();
    } catch (const Error&) {
    }
    if (Chip.Tables() == &Tables) Chip.SetTables(nullptr);  // a shared chip outlives these tables
}

uint32_t CYmEngine::FillBuffer(int16_t* block) {
    if (Source != nullptr) return Source->FillBlock(*this, block, kBlockValues);
    const FpuEnvironment fpu;  // the effect clock's doubles, whatever the thread's FPU state
    Chip.SetOutput(block, kBlockValues);
    Fill(sequencer, Chip);
    return Chip.Written();
}

void CYmEngine::SetDefaults() {
    Rewind();  // every value below is still zero: this only puts the chip in its start state
    Volume = 255;
    SetTiming(sequencer, Chip, 44100, 1773400, kDefaultFrameRate);
    Chip.SetOutput(Buffer1.get(), kBlockValues);
    PanAL = 255;
    PanAR = 13;
    PanBL = 170;
    PanBR = 170;
    PanCL = 13;
    PanCR = 255;
    Chip.SetOversampled(true);
    SetOversampling(1);
    BuildVolumeTables();
    Playing.store(false);
    Loaded = false;
    sequencer.Loop = false;
}

void CYmEngine::SetSampleRate(uint8_t code) {
    const uint32_t rate = code == 0 ? 11025 : code == 1 ? 22050 : 44100;
    SetTiming(sequencer, Chip, rate, sequencer.ChipClock, sequencer.FrameRate);
}

void CYmEngine::SetChipClock(uint32_t clock) {
    const int32_t signedClock = static_cast<int32_t>(clock);
    if (signedClock < 1000000 || signedClock > 3000000) return;
    SetTiming(sequencer, Chip, sequencer.SampleRate, clock, sequencer.FrameRate);
    Chip.RestartSampleClock();
}

void CYmEngine::SetOversampling(uint8_t flag) {
    SetOversampled(sequencer, Chip, flag != 0);
}

void CYmEngine::SetQuality(uint8_t code) {
    if (code == 0) SetOversampling(0);
    if (code == 1) SetOversampling(1);
}

void CYmEngine::ComputeDuration() {
    sequencer.LoopFrame = 0;
    sequencer.FramesToPlay = sequencer.FrameCount;
    DurationMs = static_cast<int32_t>(FramesToMs(sequencer.FrameCount, sequencer.FrameRate));
}

void CYmEngine::Rewind() {
    sequencer.RewindSong(Chip.Oversampled());
    Chip.Rewind();
    if (Playing.load()) return;
    ResetRenderState();
    sequencer.FramesPlayed = 0;
    const uint64_t bytesPerSecond = uint64_t{sequencer.SampleRate} * (BitsPerSample / 8) * Channels;
    TotalBytes = static_cast<uint32_t>(RoundedQuotient(
        static_cast<uint64_t>(DurationMs > 0 ? DurationMs : 0) * bytesPerSecond, 1000));
    sequencer.Finished = false;
    BytesPlayed = 0;
}

void CYmEngine::ResetRenderState() {
    Chip.ResetRenderState(Buffer1.get());
}

// The placement and volume of the classic engine; the tables themselves are built by
// engine/stereo_volume.cpp, which the players share and which knows nothing of this engine.
void CYmEngine::SetStereoMode(uint8_t preset) {
    StereoMode = preset;
    const uint8_t index = preset & 0x7F;
    if (index < kStereoPresets) {
        const PanLevels p = PresetPanLevels(index);
        PanAL = p.al;
        PanAR = p.ar;
        PanBL = p.bl;
        PanBR = p.br;
        PanCL = p.cl;
        PanCR = p.cr;
    }
    BuildVolumeTables();
}

void CYmEngine::SetVolume(uint8_t volume) {
    Volume = volume;
    BuildVolumeTables();
}

void CYmEngine::BuildVolumeTables() {
    BuildLevelTables(Tables, {PanAL, PanAR, PanBL, PanBR, PanCL, PanCR}, Volume);
}

}  // namespace plinkbox
