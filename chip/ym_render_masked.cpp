// The oversampled renderer one sample at a time, by bit masks of the ticks each gate is open,
// for calls whose generators change about once a sample or more often (see
// RenderOversampledMasked).
#include <algorithm>
#include <cstdint>

#include "chip/render_parts.h"

namespace plinkbox {

namespace {

// The ticks set in a mask of ticks, without the popcnt instruction the baseline target lacks:
// for masks of up to 8 or 16 ticks (kBytes 1 or 2) from a table of the bits set in each byte,
// for longer ones by adding bits in parallel.
struct ByteBits {
    uint8_t n[256];
    constexpr ByteBits() : n() {
        for (uint32_t b = 1; b < 256; ++b) n[b] = static_cast<uint8_t>(n[b >> 1] + (b & 1));
    }
};
constexpr ByteBits kByteBits;

template <uint32_t kBytes>
inline uint32_t CountTicks(uint64_t x) {
    if constexpr (kBytes == 1) {
        return kByteBits.n[x & 0xFF];
    } else if constexpr (kBytes == 2) {
        return kByteBits.n[x & 0xFF] + kByteBits.n[(x >> 8) & 0xFF];
    } else {
        x -= (x >> 1) & 0x5555555555555555u;
        x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        return static_cast<uint32_t>((x * 0x0101010101010101u) >> 56);
    }
}

// The envelope's level at every tick of a call in closed form, for a call that does not restart
// it: the steps come every period from the first due, and the levels after k steps from the
// table of FillEnvelopeLevels.
class EnvelopeTicks {
  public:
    EnvelopeTicks(const GeneratorState& s, const Periods& p)
        : period_(std::max(p.envelope, 1u)),
          divider_(period_),
          stepDue_(TicksToEnvelopeStep(static_cast<uint32_t>(s.EnvCount >> 32), p.envelope)) {
        cycleShift_ = FillEnvelopeLevels(s, level_);
    }

    // Steps taken on ticks 1 .. t (exact while (t - the first step's tick) * period < 2^32).
    uint32_t StepsBy(uint32_t t) const {
        return t < stepDue_ ? 0 : 1 + divider_.Quotient(t - stepDue_);
    }
    // The tick of step k (k >= 1).
    uint32_t StepTick(uint32_t k) const { return stepDue_ + (k - 1) * period_; }
    // The envelope of `s` (as the call found it) brought to the end of tick `now`: the steps
    // taken, and the count as stepping tick by tick leaves it.
    void Finish(GeneratorState& s, const Periods& p, uint32_t now) const {
        const uint32_t steps = StepsBy(now);
        uint32_t count = static_cast<uint32_t>(s.EnvCount >> 32) + now;
        if (steps != 0) {
            EnvAdvance(s.EnvelopeStep, s.EnvLevel, s.EnvRunning, steps);
            count = 1 + now - StepTick(steps);
        }
        if (count >= p.envelope) count = 0;  // the reset on the tick before a step
        s.EnvCount = (static_cast<uint64_t>(count) << 32) | (s.EnvCount & 0xFFFFFFFFu);
    }

    // The level after k steps.
    uint32_t LevelAt(uint32_t k) const {
        const uint32_t index =
            k < kEnvelopeLead ? k
                              : kEnvelopeLead + ((k - kEnvelopeLead) & ((1u << cycleShift_) - 1));
        return level_[index];
    }

  private:
    uint32_t period_;
    Divider divider_;
    uint32_t stepDue_;  // the tick of the first step
    uint32_t cycleShift_;
    uint8_t level_[kEnvelopeLevels + 1];
};

}  // namespace

// Oversampled, one output sample at a time, for calls whose generators change every few ticks
// and that carry no writes. Within a sample (at most 63 ticks) each heard tone and the noise
// become a mask of the ticks where their output is 1, each voice's gate the AND of its two, and
// a voice adds its level times the ticks its gate is open. In a sample where the envelope steps,
// an envelope voice's open ticks split at the step under a mask when it steps at most once a
// sample; otherwise the voice adds the level of each open tick, read in closed form
// (EnvelopeTicks). So a sample costs about the same whether its generators change once or ten
// times in it. kBytes: the bytes a sample's mask spans (1, 2, or 0 for up to 63 ticks); kShort:
// a heard tone may toggle more than once in a sample; kEnvOnce: the envelope steps at most once
// in a sample (or no voice follows it).
template <uint32_t kBytes, bool kShort, bool kEnvOnce>
void RenderOversampledMasked(YmChipState& chip, const VolumeTableSet& tables) {
    const Mixer mixer(chip, tables);
    const Periods periods = ReadPeriods(chip.Regs);
    const Audible audible = AudibleOf(chip);
    const uint32_t room = static_cast<uint32_t>(chip.RenderBudget >> 32) - chip.RenderDone;
    const uint32_t tickStep = chip.TickStep;
    const uint32_t limit = chip.OutLimit;
    int16_t* const out = chip.OutBuffer;
    GeneratorState s = chip;
    Audible stepped = audible;
    stepped.envelope = false;  // in closed form here
    HeardClock clock(s, periods, stepped);
    const EnvelopeTicks envelope(s, periods);

    // The tones and the noise as all-ones or all-zero words of their output; one that is not
    // heard (gated off, or on silent voices only) is all ones, so it never closes a gate, and
    // never comes due.
    constexpr uint64_t kOnes = ~uint64_t{0};
    uint32_t due[4];
    uint32_t period[4];
    uint64_t level[4];  // tones, then noise
    for (int k = 0; k < 4; ++k) {
        due[k] = clock.Due(k);
        period[k] = clock.Period(k);
        const uint32_t outNow = k < 3 ? s.ToneOut[k] : s.NoiseOut;
        level[k] = !clock.Heard(k) ? kOnes : (0 - static_cast<uint64_t>(outNow & 1u));
    }
    uint32_t lastDraw = 0;
    // Per voice: the noise mask where it does not hear the noise, its level in the mix by
    // envelope level (the same in every entry for a voice on a fixed level), and its fixed level
    // alone (0 for an envelope voice).
    uint64_t noiseFree[3];
    Packed share[3][32];
    Packed fixed[3];
    int envVoice[3];
    uint32_t envCount = 0;
    for (int v = 0; v < 3; ++v) {
        noiseFree[v] = (mixer.NoiseOff() >> v) & 1u ? kOnes : 0;
        fixed[v] = mixer.Fixed(1u << v);
        for (uint32_t l = 0; l < 32; ++l) share[v][l] = fixed[v];
        if (!chip.FixedVolume[v]) envVoice[envCount++] = v;
    }
    for (uint32_t i = 0; i < envCount; ++i) {
        for (uint32_t l = 0; l < 32; ++l) share[envVoice[i]][l] = mixer.EnvelopeLevel(i, l);
    }

    uint32_t mixCount = chip.MixCount;
    uint32_t ticksDue = chip.TicksDue;  // 16.16
    Packed sum = Pack(chip.SumLeft, chip.SumRight);
    uint32_t pos = chip.OutPos;
    uint32_t now = 0;                         // ticks made (and mixed) in this call
    uint32_t envLevel = envelope.LevelAt(0);  // the envelope's level after tick `now`
    // The tick of its next step (never, where no voice follows it), the steps before it and
    // the level it steps to.
    uint32_t envNext = audible.envelope ? envelope.StepTick(1) : HeardClock::kNever;
    uint32_t envSteps = 0;
    uint32_t envAfter = envelope.LevelAt(1);
    const uint32_t envPeriod = std::max(periods.envelope, 1u);

    for (;;) {
        const uint32_t dueWhole = ticksDue >> 16;
        const uint32_t toSample = dueWhole > mixCount ? dueWhole - mixCount : 1;
        const uint32_t span = std::min(toSample, room - now);
        const uint32_t end = now + span;
        const uint64_t ticks = (uint64_t{1} << span) - 1;  // the ticks now + 1 .. end

        // Each event flips the mask from its tick on; bit 63 is the output after the sample.
        uint64_t mask[4];
        for (int k = 0; k < 3; ++k) {
            // A tone of a period of a sample or longer toggles at most once in it, at no
            // predictable sample: that toggle goes under a mask, without a branch.
            uint64_t m = level[k];
            const uint64_t hit = due[k] <= end ? kOnes : 0;
            m ^= (kOnes << ((due[k] - now - 1) & 63u)) & hit;
            due[k] += period[k] & static_cast<uint32_t>(hit);
            if (kShort) {
                for (; due[k] <= end; due[k] += period[k]) m ^= kOnes << (due[k] - now - 1);
            }
            level[k] = static_cast<uint64_t>(static_cast<int64_t>(m) >> 63);
            mask[k] = m;
        }
        {
            uint64_t m = level[3];
            for (; due[3] <= end; due[3] += period[3]) {
                const uint16_t drawn = NoiseDraw(s.NoiseState);
                m ^=
                    (kOnes << (due[3] - now - 1)) & (0 - static_cast<uint64_t>(drawn ^ s.NoiseOut));
                s.NoiseOut = drawn;
                lastDraw = due[3];
            }
            level[3] = static_cast<uint64_t>(static_cast<int64_t>(m) >> 63);
            mask[3] = m;
        }
        uint64_t open[3];
        for (int v = 0; v < 3; ++v) open[v] = mask[v] & (mask[3] | noiseFree[v]) & ticks;

        Packed add = 0;
        if (kEnvOnce) {
            // At most one envelope step in the sample, from its tick on the next level: each
            // voice's open ticks split at it, without a branch (a voice on a fixed level has the
            // same level on both sides).
            const uint64_t hit = envNext <= end ? kOnes : 0;
            const uint64_t after = (kOnes << ((envNext - now - 1) & 63u)) & hit;
            for (int v = 0; v < 3; ++v) {
                const uint32_t late = CountTicks<kBytes>(open[v] & after);
                add += (CountTicks<kBytes>(open[v]) - late) * share[v][envLevel] +
                       late * share[v][envAfter];
            }
            envSteps += static_cast<uint32_t>(hit & 1u);
            envNext += envPeriod & static_cast<uint32_t>(hit);
            envLevel = hit ? envAfter : envLevel;
            envAfter = envelope.LevelAt(envSteps + 1);
        } else if (end < envNext) {
            for (int v = 0; v < 3; ++v) add += CountTicks<kBytes>(open[v]) * share[v][envLevel];
        } else {
            // The envelope steps in this sample: its voices add tick by tick.
            for (int v = 0; v < 3; ++v) add += CountTicks<kBytes>(open[v]) * fixed[v];
            for (uint32_t i = 0; i < envCount; ++i) {
                const Packed* levels = share[envVoice[i]];
                for (uint64_t m = open[envVoice[i]]; m != 0; m &= m - 1) {
                    const uint32_t t = now + 1 + static_cast<uint32_t>(__builtin_ctzll(m));
                    add += levels[envelope.LevelAt(envelope.StepsBy(t))];
                }
            }
            const uint32_t steps = envelope.StepsBy(end);
            envLevel = envelope.LevelAt(steps);
            envNext = envelope.StepTick(steps + 1);
        }
        sum += add;
        now = end;
        mixCount += span;

        if (mixCount >= dueWhole) {
            EndSample(out, pos, sum, mixCount, ticksDue, tickStep);
            if (pos >= limit) break;  // a sample never straddles two buffers
        }
        if (now >= room) break;
    }

    for (int v = 0; v < 3; ++v) {
        if (clock.Heard(v)) s.ToneOut[v] = static_cast<uint8_t>(level[v] & 1u);
    }
    clock.Ran(due, lastDraw);
    clock.StoreCounts(s, now);
    if (audible.envelope) envelope.Finish(s, periods, now);
    AdvanceUnheard(s, periods, audible, now);
    static_cast<GeneratorState&>(chip) = s;
    EndOversampledCall(chip, now, room, mixCount, ticksDue, sum, pos);
}

// Whether a call suits RenderOversampledMasked: no writes left, samples of at most 63 ticks,
// envelope steps countable by Divider, and generators that change about once a sample or more often
// (where fewer events leave whole samples of one mix, the event loop is cheaper: measured with
// make bench, the crossover lies near one event a sample).
bool SuitsMasks(const YmChipState& chip) {
    if (chip.EventsDone < chip.EventCount) return false;
    if (chip.TickStep >= (62u << 16) || (chip.TicksDue >> 16) >= 63) return false;
    const Periods p = ReadPeriods(chip.Regs);
    const Audible a = AudibleOf(chip);
    const uint32_t room = static_cast<uint32_t>(chip.RenderBudget >> 32) - chip.RenderDone;
    if (a.envelope && uint64_t{room} * std::max(p.envelope, 1u) >= (uint64_t{1} << 32))
        return false;
    // The heard generators' periods (0 where not heard); the load stays below one event a
    // sample when even the shortest of them, for all, would: no division for most calls.
    const uint32_t heard[5] = {
        a.tone[0] ? std::max(p.tone[0], 1u) : 0, a.tone[1] ? std::max(p.tone[1], 1u) : 0,
        a.tone[2] ? std::max(p.tone[2], 1u) : 0, a.noise ? std::max(p.noise, 2u) : 0,
        a.envelope ? std::max(p.envelope, 1u) : 0};
    uint32_t shortest = UINT32_MAX;
    uint32_t count = 0;
    for (const uint32_t period : heard) {
        if (period == 0) continue;
        shortest = std::min(shortest, period);
        ++count;
    }
    if (uint64_t{count} * chip.TickStep < (uint64_t{shortest} << 16)) return false;
    uint64_t load = 0;  // events a sample, 16.16
    for (const uint32_t period : heard) {
        if (period != 0) load += chip.TickStep / period;
    }
    return load >= (uint64_t{1} << 16);
}

template void RenderOversampledMasked<1, false, false>(YmChipState&, const VolumeTableSet&);
template void RenderOversampledMasked<1, false, true>(YmChipState&, const VolumeTableSet&);
template void RenderOversampledMasked<1, true, false>(YmChipState&, const VolumeTableSet&);
template void RenderOversampledMasked<1, true, true>(YmChipState&, const VolumeTableSet&);
template void RenderOversampledMasked<2, false, false>(YmChipState&, const VolumeTableSet&);
template void RenderOversampledMasked<2, false, true>(YmChipState&, const VolumeTableSet&);
template void RenderOversampledMasked<2, true, false>(YmChipState&, const VolumeTableSet&);
template void RenderOversampledMasked<2, true, true>(YmChipState&, const VolumeTableSet&);
template void RenderOversampledMasked<0, false, false>(YmChipState&, const VolumeTableSet&);
template void RenderOversampledMasked<0, false, true>(YmChipState&, const VolumeTableSet&);
template void RenderOversampledMasked<0, true, false>(YmChipState&, const VolumeTableSet&);
template void RenderOversampledMasked<0, true, true>(YmChipState&, const VolumeTableSet&);

}  // namespace plinkbox
