#include "engine/timing.h"

#include <algorithm>
#include <cstring>

#include "chip/ym_render.h"
#include "common/fpu_environment.h"

namespace plinkbox {

uint64_t RoundedQuotient(uint64_t n, uint64_t d) {
    uint64_t q = n / d;
    const uint64_t r = n % d;
    // r > d / 2, or exactly d / 2 with q odd (compared as r against d - r: no overflow).
    if (r > d - r || (r == d - r && (q & 1))) ++q;
    return q;
}

uint64_t ScaledRounded(uint64_t x, uint32_t mul, uint32_t div) {
    // x = q * div + r: x * mul / div = q * mul + r * mul / div, where r * mul < 2^64.
    const uint64_t r = x % div * mul;
    uint64_t whole = x / div * mul + r / div;
    const uint64_t rest = r % div;
    if (rest > div - rest || (rest == div - rest && (whole & 1))) ++whole;
    return whole;
}

double NearestDouble(uint64_t n, uint64_t d) {
    if (n == 0) return 0.0;
    // Long division, bit by bit, until the quotient holds 53 significant bits and one more to
    // round by; what is left over decides a tie.
    uint64_t q = n / d;
    uint64_t r = n % d;
    int exponent = 0;  // the value is q * 2^exponent plus the remainder's share
    while (q < (uint64_t{1} << 54)) {
        r <<= 1;  // r < d: no overflow for d below 2^63
        q <<= 1;
        if (r >= d) {
            r -= d;
            q |= 1;
        }
        --exponent;
    }
    bool sticky = r != 0;
    while (q >= (uint64_t{1} << 55)) {
        sticky = sticky || (q & 1);
        q >>= 1;
        ++exponent;
    }
    // q has 55 bits: 53 to keep, a round bit, and one more folded into the sticky bit.
    sticky = sticky || (q & 1);
    q >>= 1;
    ++exponent;
    const bool round = q & 1;
    q >>= 1;
    ++exponent;
    if (round && (sticky || (q & 1))) ++q;
    if (q == (uint64_t{1} << 53)) {
        q >>= 1;
        ++exponent;
    }
    // q in [2^52, 2^53): the value is q * 2^exponent, far inside the normal range.
    const uint64_t biased = static_cast<uint64_t>(exponent + 52 + 1023);
    const uint64_t bits = (biased << 52) | (q & ((uint64_t{1} << 52) - 1));
    double value;
    std::memcpy(&value, &bits, sizeof value);  // IEEE 754 binary64, as every target has it
    return value;
}

void SetTiming(FrameTiming& t, YmChip& chip, uint32_t sampleRate, uint32_t chipClock,
               uint32_t frameRate) {
    t.SampleRate = sampleRate;
    t.ChipClock = chipClock;
    t.TimerClock = TimerClockOf(chipClock);
    t.FrameRate = frameRate;
    UpdateTickStep(t, chip);
    UpdateTicksPerFrame(t);
    UpdateSamplesPerFrame(t);
}

// TickStep: chip ticks per output sample in 16.16, 8192 = 65536 / 8.
void UpdateTickStep(const FrameTiming& t, YmChip& chip) {
    chip.SetTickStep(
        static_cast<uint32_t>(RoundedQuotient(uint64_t{8192} * t.ChipClock, t.SampleRate)));
}

void UpdateTicksPerFrame(FrameTiming& t) {
    const uint64_t ticks = uint64_t{t.ChipClock} * 1000;  // FrameRate counts millihertz
    const uint64_t per = uint64_t{t.FrameRate} * 8;
    t.TicksPerFrameExact = NearestDouble(ticks, per);
    t.TicksPerFrame = static_cast<uint32_t>(RoundedQuotient(ticks, per));
    // Events a slot can fire in a frame, at one every 4 timer counts, rounded up; each takes at
    // most two passes, the boundary two more: twice that for the two slots, never below the
    // budget of a 50 Hz frame.
    const uint64_t counts =
        static_cast<uint64_t>(TimerClockOf(t.ChipClock)) * 1000;  // a second, x1000
    const uint64_t perEvent = uint64_t{t.FrameRate} * 4;
    const uint64_t events = (counts + perEvent - 1) / perEvent;
    t.FramePassBudget =
        static_cast<uint32_t>(std::max<uint64_t>(kFramePassBudget, 8 * (events + 1)));
}

void UpdateSamplesPerFrame(FrameTiming& t) {
    // Rates whose count ends in exactly .5 (220.5 at 11025 Hz, 250.5 at 12525 Hz) round to even.
    const uint64_t samples = uint64_t{t.SampleRate} * 1000;
    t.SamplesPerFrameExact = NearestDouble(samples, t.FrameRate);
    t.SamplesPerFrame = static_cast<uint32_t>(RoundedQuotient(samples, t.FrameRate));
}

int32_t TimerClockOf(uint32_t chipClock) {
    return static_cast<int32_t>(RoundedQuotient(uint64_t{chipClock} * 5, 4));
}

uint64_t FramesToMs(uint64_t frames, uint32_t frameRate) {
    return RoundedQuotient(frames * 1000000, frameRate);
}

uint64_t FramesToPairs(uint64_t frames, uint32_t rate, uint32_t frameRate) {
    return RoundedQuotient(frames * rate * 1000, frameRate);
}

uint32_t SongChipClock(const YmSong& song) {
    const auto clock = song.masterClock;
    return clock && *clock >= 1000000 && *clock <= 3000000 ? *clock : kDefaultChipClock;
}

uint32_t SongFrameRate(const YmSong& song) {
    const auto rate = song.playerRate;
    return rate && *rate >= 10 && *rate <= 1000 ? uint32_t{*rate} * 1000 : kDefaultFrameRate;
}

void SetOversampled(Sequencer& sequencer, YmChip& chip, bool oversampled) {
    if (oversampled == chip.Oversampled()) return;
    // Every running time value changes unit: samples -> ticks when switching to oversampled,
    // ticks -> samples when switching to direct.
    const uint32_t ticksPerSecond =
        sequencer.ChipClock / 8;  // integer division, as the timers use it
    const uint32_t from = oversampled ? sequencer.SampleRate : ticksPerSecond;
    const uint32_t to = oversampled ? ticksPerSecond : sequencer.SampleRate;
    {
        const FpuEnvironment fpu;  // the timers are doubles
        sequencer.RescaleTimers(from, to);
    }
    chip.Regrant(ScaledRounded(chip.Budget(), to, from),
                 static_cast<uint32_t>(ScaledRounded(chip.StepsMade(), to, from)), chip.Cut());
    chip.SetOversampled(oversampled);
}

}  // namespace plinkbox
