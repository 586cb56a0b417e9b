#include "engine/ym_engine.h"

#include <cfenv>
#include <cmath>

#include "chip/ym_chip.h"
#include "chip/ym_render.h"
#include "common/error.h"
#include "sequencer/frame_players.h"

namespace plinkbox {

std::atomic<CYmEngine*> ActiveEngine{nullptr};

int64_t RoundHalfEven(long double value) {
    // nearbyintl follows the current rounding mode, which is round-to-nearest-even unless
    // someone changed it; ties (220.5 samples per frame at 11025 Hz) must go to even.
    return static_cast<int64_t>(std::nearbyintl(value));
}

CYmEngine::CYmEngine() {
    ActiveEngine.store(this);
    Buffer1 = std::make_unique<int16_t[]>(kBlockValues);
    Buffer2 = std::make_unique<int16_t[]>(kBlockValues);
    FillSinusTable(SinusTable);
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
    CYmEngine* self = this;
    ActiveEngine.compare_exchange_strong(self, nullptr);
}

void CYmEngine::SetDefaults() {
    Rewind();  // every value below is still zero: this only puts the chip in its start state
    Volume = 255;
    VolumeMax = 255;
    SampleRate = 44100;
    ChipClock = 1773400;
    TimerClock = static_cast<int32_t>(RoundHalfEven(static_cast<long double>(ChipClock) * 1.25L));
    FrameRate = 50000;
    UpdateTickStep();
    UpdateTicksPerFrame();
    UpdateSamplesPerFrame();
    BitsPerSample = 16;
    Chip.OutLimit = kBlockBytes >> (BitsPerSample / 16);
    Channels = 2;
    PanAL = 255;
    PanAR = 13;
    PanBL = 170;
    PanBR = 170;
    PanCL = 13;
    PanCR = 255;
    Chip.RenderProc = RenderHqStereo16;
    SetOversampling(1);
    BuildVolumeTables();
    Playing.store(false);
    Loaded = 0;
    Loop = 0;
    Song.Clear();
}

// TickStep: chip ticks per output sample in 16.16, 8192 = 65536 / 8.
void CYmEngine::UpdateTickStep() {
    Chip.TickStep = static_cast<uint32_t>(
        RoundHalfEven(8192.0L / SampleRate * static_cast<long double>(ChipClock)));
}

void CYmEngine::UpdateTicksPerFrame() {
    const long double exact =
        static_cast<long double>(ChipClock) / (static_cast<long double>(FrameRate) / 1000 * 8);
    TicksPerFrameExact = static_cast<double>(exact);
    TicksPerFrame = static_cast<uint16_t>(RoundHalfEven(exact));
}

void CYmEngine::UpdateSamplesPerFrame() {
    const long double exact = static_cast<long double>(SampleRate) / FrameRate * 1000;
    SamplesPerFrameExact = static_cast<double>(exact);
    SamplesPerFrame = static_cast<uint16_t>(RoundHalfEven(exact));
}

void CYmEngine::SetSampleRate(uint8_t code) {
    SampleRate = code == 0 ? 11025 : code == 1 ? 22050 : 44100;
    UpdateTickStep();
    UpdateSamplesPerFrame();
}

void CYmEngine::SetChipClock(uint32_t clock) {
    const int32_t signedClock = static_cast<int32_t>(clock);
    if (signedClock < 1000000 || signedClock > 3000000) return;
    ChipClock = clock;
    TimerClock = static_cast<int32_t>(RoundHalfEven(static_cast<long double>(clock) * 1.25L));
    UpdateTickStep();
    Chip.TicksDue = Chip.TickStep;
    UpdateTicksPerFrame();
}

void CYmEngine::SetOversampling(uint8_t flag) {
    if (flag == Oversampling) return;
    Oversampling = flag;
    // Every running time value changes unit: samples -> ticks when switching to oversampled,
    // ticks -> samples when switching to direct.
    const long double ticksPerSecond = ChipClock / 8;  // integer division, as the timers use it
    const long double rate = SampleRate;
    const long double from = flag ? rate : ticksPerSecond;
    const long double to = flag ? ticksPerSecond : rate;
    auto rescale = [&](double& x) { x = static_cast<double>(x / from * to); };
    for (int s = 0; s < 2; ++s) {
        rescale(EffectPeriod[s]);
        rescale(EffectTimer[s]);
    }
    rescale(FrameClock);
    Chip.RenderDone = static_cast<uint32_t>(RoundHalfEven(Chip.RenderDone / from * to));
    Chip.RenderBudget = static_cast<uint64_t>(
        RoundHalfEven(static_cast<long double>(Chip.RenderBudget) / from * to));
    Chip.RenderProc = flag ? RenderHqStereo16 : RenderStereo16;
}

void CYmEngine::SetQuality(uint8_t code) {
    if (code == 0) SetOversampling(0);
    if (code == 1) SetOversampling(1);
}

void CYmEngine::ComputeDuration() {
    LoopFrame = 0;
    FramesToPlay = FrameCount;
    DurationMs = static_cast<int32_t>(
        RoundHalfEven(static_cast<long double>(FrameCount) / FrameRate * 1000000));
}

void CYmEngine::Rewind() {
    switch (SongType) {
        case 0:
        case 1:
            CurrentFrame = 0;
            break;
        case 2:
        case 3:
            CurrentFrame = 0;
            for (int s = 0; s < 2; ++s) {
                EffectVoice[s] = 0;
                EffectTimer[s] = 0.0;
                SidLevel[s] = 0;
                SinusStep[s] = 0;
            }
            // One whole frame period, so that the first fill decodes a frame at once.
            FrameClock = Oversampling ? TicksPerFrameExact : SamplesPerFrameExact;
            break;
        default:
            break;
    }
    for (int r = 0; r <= 12; ++r) Chip.Regs.r[r] = 0;
    SetEnvelopeShape(0);
    SetMixer(0);
    SetVolumeA(0);
    SetVolumeB(0);
    SetVolumeC(0);
    Chip.EnvRunning = 0;
    Chip.EnvLevel = 0;
    if (Playing.load()) return;
    ResetRenderState();
    FramesPlayed = 0;
    TotalBytes = static_cast<uint32_t>(
        RoundHalfEven(static_cast<long double>(DurationMs) / 1000 * SampleRate *
                      (BitsPerSample / 8) * Channels));
    Finished = 0;
    BytesPlayed = 0;
}

void CYmEngine::ResetRenderState() {
    Chip.BufferFull = 0;
    Chip.RenderBudget = 0;
    Chip.RenderDone = 0;
    Chip.OutBuffer = Buffer1.get();
    Chip.EnvCount = 0;
    for (int v = 0; v < 3; ++v) {
        Chip.ToneCount[v] = 0;
        Chip.ToneOut[v] = 0;
    }
    Chip.NoiseCount = 0;
    Chip.SumLeft = 0;
    Chip.SumRight = 0;
    Chip.MixCount = 0;
    Chip.TicksDue = Chip.TickStep;
    Chip.NoiseOut = 0;
}

}  // namespace plinkbox
