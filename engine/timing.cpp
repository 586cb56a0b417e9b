#include "engine/timing.h"

#include <cmath>

#include "chip/ym_render.h"

namespace plinkbox {

int64_t RoundHalfEven(long double value) {
    // nearbyintl follows the current rounding mode, which is round-to-nearest-even unless
    // someone changed it; ties (220.5 samples per frame at 11025 Hz) must go to even.
    return static_cast<int64_t>(std::nearbyintl(value));
}

// TickStep: chip ticks per output sample in 16.16, 8192 = 65536 / 8.
void UpdateTickStep(const FrameTiming& t, YmChip& chip) {
    chip.TickStep = static_cast<uint32_t>(
        RoundHalfEven(8192.0L / t.SampleRate * static_cast<long double>(t.ChipClock)));
}

void UpdateTicksPerFrame(FrameTiming& t) {
    const long double exact =
        static_cast<long double>(t.ChipClock) / (static_cast<long double>(t.FrameRate) / 1000 * 8);
    t.TicksPerFrameExact = static_cast<double>(exact);
    t.TicksPerFrame = static_cast<uint16_t>(RoundHalfEven(exact));
}

void UpdateSamplesPerFrame(FrameTiming& t) {
    const long double exact = static_cast<long double>(t.SampleRate) / t.FrameRate * 1000;
    t.SamplesPerFrameExact = static_cast<double>(exact);
    // The rounded count in integers: rates whose count ends in exactly .5 (220.5 at 11025 Hz,
    // 250.5 at 12525 Hz) must round to even whatever the width of long double (80 bits on x86,
    // 128 in WebAssembly), and a quotient like 12525 / 50000 is not exact in binary.
    const uint64_t scaled = uint64_t{t.SampleRate} * 1000;
    uint64_t count = scaled / t.FrameRate;
    const uint64_t twice = 2 * (scaled % t.FrameRate);
    if (twice > t.FrameRate || (twice == t.FrameRate && (count & 1))) ++count;
    t.SamplesPerFrame = static_cast<uint16_t>(count);
}

int32_t TimerClockOf(uint32_t chipClock) {
    return static_cast<int32_t>(RoundHalfEven(static_cast<long double>(chipClock) * 1.25L));
}

void ApplyOversampling(FramePlayer& p, YmChip& chip, uint8_t flag) {
    if (flag == p.Oversampling) return;
    p.Oversampling = flag;
    // Every running time value changes unit: samples -> ticks when switching to oversampled,
    // ticks -> samples when switching to direct.
    const long double ticksPerSecond = p.ChipClock / 8;  // integer division, as the timers use it
    const long double rate = p.SampleRate;
    const long double from = flag ? rate : ticksPerSecond;
    const long double to = flag ? ticksPerSecond : rate;
    p.RescaleTimers(from, to);
    chip.RenderDone = static_cast<uint32_t>(RoundHalfEven(chip.RenderDone / from * to));
    chip.RenderBudget = static_cast<uint64_t>(
        RoundHalfEven(static_cast<long double>(chip.RenderBudget) / from * to));
    chip.RenderProc = flag ? RenderHqStereo16 : RenderStereo16;
}

}  // namespace plinkbox
