#include "chip/ym_render.h"

#include <algorithm>

#include "chip/generator_math.h"

namespace plinkbox {

namespace {

using namespace chipmath;

// The mix of the three voices. A voice sounds when its gate is open - (tone output, or 1 when
// the mixer gates the tone off) AND (noise output, or 1 likewise) - at its fixed level (low four
// bits of its volume register, entry 2V + 1, so a register left at 16..31 stays inside the table)
// or at the envelope level. Everything that cannot change during a render call (mixer flags,
// fixed levels, table rows) is worked out once: the voices on fixed levels are summed for each of the
// eight combinations of open gates, so a sample costs one lookup plus the envelope voices.
class Mixer {
public:
    Mixer(const YmChip& s, const VolumeTableSet& t) {
        for (int v = 0; v < 3; ++v) {
            if (!s.ToneOn[v]) toneOff_ |= 1u << v;
            if (!s.NoiseOn[v]) noiseOff_ |= 1u << v;
            if (!s.FixedVolume[v]) {
                envLeft_[envVoices_] = t.entry[2 * v + 1];
                envRight_[envVoices_] = t.entry[2 * v];
                envBit_[envVoices_++] = 1u << v;
            }
        }
        for (uint32_t gates = 0; gates < 8; ++gates) {
            int32_t left = 0;
            int32_t right = 0;
            for (int v = 0; v < 3; ++v) {
                if (!s.FixedVolume[v] || !(gates & (1u << v))) continue;
                const uint32_t index = 2u * (s.Regs.r[8 + v] & 15u) + 1u;
                left += t.entry[2 * v + 1][index];
                right += t.entry[2 * v][index];
            }
            fixed_[gates] = {left, right};
        }
    }

    StereoMix operator()(const GeneratorState& s) const {
        const uint32_t tones = s.ToneOut[0] | (s.ToneOut[1] << 1) | (s.ToneOut[2] << 2);
        const uint32_t noise = s.NoiseOut ? 7u : 0u;
        const uint32_t gates = (tones | toneOff_) & (noise | noiseOff_);
        StereoMix mix = fixed_[gates];
        const uint32_t level = s.EnvLevel & 31u;
        for (uint32_t i = 0; i < envVoices_; ++i) {
            if (gates & envBit_[i]) {
                mix.left += envLeft_[i][level];
                mix.right += envRight_[i][level];
            }
        }
        return mix;
    }

private:
    uint32_t toneOff_ = 0;   // bit v: voice v's tone is gated off, so its gate ignores the tone
    uint32_t noiseOff_ = 0;
    StereoMix fixed_[8];
    uint32_t envVoices_ = 0;
    uint32_t envBit_[3] = {};
    const int32_t* envLeft_[3] = {};
    const int32_t* envRight_[3] = {};
};

// The generators that are heard, as countdowns to their next event: a stretch of ticks runs to
// the nearest of them (or to the end of the output sample or of the budget) with one mix, and
// only the generators whose countdown reaches 0 do any work.
class HeardGenerators {
public:
    HeardGenerators(const GeneratorState& s, const Periods& p, const Audible& a) {
        for (int v = 0; v < 3; ++v) {
            period_[v] = p.tone[v] ? p.tone[v] : 1;
            heard_[v] = a.tone[v];
            due_[v] = a.tone[v] ? TicksToToggle(s.ToneCount[v] >> 16, p.tone[v]) : kNever;
            start_[v] = s.ToneCount[v] >> 16;
        }
        period_[kNoise] = std::max(p.noise, 2u);
        heard_[kNoise] = a.noise;
        due_[kNoise] = a.noise ? TicksToDraw(s.NoiseCount >> 16, p.noise) : kNever;
        start_[kNoise] = s.NoiseCount >> 16;
        envRawPeriod_ = p.envelope;
        period_[kEnv] = std::max(p.envelope, 1u);
        heard_[kEnv] = a.envelope;
        due_[kEnv] = a.envelope ? TicksToEnvelopeStep(static_cast<uint32_t>(s.EnvCount >> 32), p.envelope)
                                : kNever;
        start_[kEnv] = static_cast<uint32_t>(s.EnvCount >> 32);
        for (int k = 0; k < 5; ++k) fired_[k] = false;
    }

    uint32_t NextEvent() const {
        return std::min(std::min(std::min(due_[0], due_[1]), std::min(due_[2], due_[3])), due_[4]);
    }

    // `ticks` ticks pass; returns true when an event fell on the last of them (and was applied).
    bool Advance(GeneratorState& s, uint32_t ticks) {
        bool changed = false;
        for (int v = 0; v < 3; ++v) {
            due_[v] -= ticks;
            if (due_[v] == 0) {
                s.ToneOut[v] ^= 1;
                due_[v] = period_[v];
                fired_[v] = true;
                changed = true;
            }
        }
        due_[kNoise] -= ticks;
        if (due_[kNoise] == 0) {
            s.NoiseOut = NoiseDraw(s.NoiseState);
            due_[kNoise] = period_[kNoise];
            fired_[kNoise] = true;
            changed = true;
        }
        due_[kEnv] -= ticks;
        if (due_[kEnv] == 0) {
            EnvAdvance(s.EnvelopeStep, s.EnvLevel, s.EnvRunning, 1);
            due_[kEnv] = period_[kEnv];
            fired_[kEnv] = true;
            changed = true;
        }
        return changed;
    }

    // The counters of the heard generators after `ticks` ticks in all.
    void StoreCounts(GeneratorState& s, uint32_t ticks) const {
        for (int v = 0; v < 3; ++v) {
            if (!heard_[v]) continue;
            const uint32_t count = fired_[v] ? period_[v] - due_[v] : start_[v] + ticks;
            s.ToneCount[v] = (count << 16) | (s.ToneCount[v] & 0xFFFF);
        }
        if (heard_[kNoise]) {
            const uint32_t count = fired_[kNoise] ? period_[kNoise] - due_[kNoise] : start_[kNoise] + ticks;
            s.NoiseCount = (count << 16) | (s.NoiseCount & 0xFFFF);
        }
        if (heard_[kEnv]) {
            uint32_t count;
            if (fired_[kEnv]) {
                count = (period_[kEnv] - due_[kEnv] + 1) % period_[kEnv];
            } else {
                count = start_[kEnv] + ticks;
                if (count >= envRawPeriod_) count = 0;  // the reset on the tick before a step
            }
            s.EnvCount = (static_cast<uint64_t>(count) << 32) | (s.EnvCount & 0xFFFFFFFFu);
        }
    }

private:
    static constexpr int kNoise = 3;
    static constexpr int kEnv = 4;
    // Unheard generators never come due here: a countdown that far away stays far away for the
    // few thousand ticks of a call. AdvanceUnheard brings them up to date afterwards.
    static constexpr uint32_t kNever = UINT32_MAX;
    bool heard_[5];
    uint32_t due_[5];
    uint32_t period_[5];
    uint32_t start_[5];
    bool fired_[5];
    uint32_t envRawPeriod_;
};

// Exact quotients sum / count for the oversampled average without a division: for sums below
// 2^21 (35 ticks of at most 32767) and counts up to 64, floor(sum * m / 2^32) with
// m = floor(2^32 / count) + 1 is floor(sum / count), because the error sum / 2^32 stays below
// 2^-11 while the fraction of sum / count is at most 63/64.
struct Reciprocals {
    uint64_t m[65];
    constexpr Reciprocals() : m() {
        for (uint64_t d = 1; d <= 64; ++d) m[d] = (uint64_t{1} << 32) / d + 1;
    }
};
constexpr Reciprocals kReciprocals;

inline int16_t Average(int32_t sum, uint32_t count) {
    if (count <= 64 && sum >= 0 && sum < (1 << 21)) {
        return static_cast<int16_t>((static_cast<uint64_t>(sum) * kReciprocals.m[count]) >> 32);
    }
    return static_cast<int16_t>(sum / static_cast<int32_t>(count));
}

}  // namespace

StereoMix CurrentMix(const YmChip& chip, const VolumeTableSet& tables) { return Mixer(chip, tables)(chip); }

void MixStereo(YmChip& chip, const VolumeTableSet& tables) {
    const StereoMix mix = CurrentMix(chip, tables);
    chip.SumLeft += mix.left;
    chip.SumRight += mix.right;
}

// Oversampled: the chip runs tick by tick. Rather than stepping and mixing every tick, the loop
// jumps from one generator event to the next (a toggle, a noise draw, an envelope step, the end
// of an output sample or of the budget) and sums the constant mix in between; the result is the
// same, tick for tick, as stepping every tick.
void RenderHqStereo16(YmChip& chip) {
    if (OwesNothing(chip)) return;
    const VolumeTablesInUse tables(*chip.Tables);
    const Mixer mixOf(chip, *tables);
    const Periods periods = ReadPeriods(chip.Regs);
    const Audible audible = AudibleOf(chip);
    const uint32_t budget = static_cast<uint32_t>(chip.RenderBudget >> 32);
    const uint32_t tickStep = chip.TickStep;
    const uint32_t limit = chip.OutLimit;
    int16_t* const out = chip.OutBuffer;
    GeneratorState s = chip;
    HeardGenerators heard(s, periods, audible);
    const uint32_t startDone = chip.RenderDone;
    uint32_t done = startDone;
    uint32_t mixCount = chip.MixCount;
    uint32_t ticksDue = chip.TicksDue;  // 16.16
    int32_t sumLeft = chip.SumLeft;
    int32_t sumRight = chip.SumRight;
    uint32_t pos = chip.OutPos;
    StereoMix mix = mixOf(s);

    for (;;) {
        const uint32_t dueWhole = ticksDue >> 16;
        const uint32_t toSample = dueWhole > mixCount ? dueWhole - mixCount : 1;
        const uint32_t ticks = std::min(std::min(toSample, budget - done), heard.NextEvent());
        if (heard.Advance(s, ticks)) {
            // The ticks before the event mix the old state, the event's own tick the new one.
            sumLeft += static_cast<int32_t>(ticks - 1) * mix.left;
            sumRight += static_cast<int32_t>(ticks - 1) * mix.right;
            mix = mixOf(s);
            sumLeft += mix.left;
            sumRight += mix.right;
        } else {
            sumLeft += static_cast<int32_t>(ticks) * mix.left;
            sumRight += static_cast<int32_t>(ticks) * mix.right;
        }
        done += ticks;
        mixCount += ticks;

        if (mixCount >= dueWhole) {
            // The sample is complete. TicksDue carries TickStep's fraction to the next sample.
            ticksDue += tickStep;
            uint32_t nextWhole = ticksDue >> 16;
            nextWhole = nextWhole > mixCount ? nextWhole - mixCount : 0;
            ticksDue = (nextWhole << 16) | (ticksDue & 0xFFFF);
            out[pos] = Average(sumLeft, mixCount);
            out[pos + 1] = Average(sumRight, mixCount);
            pos += 2;
            sumLeft = sumRight = 0;
            mixCount = 0;
            if (pos >= limit) break;  // a sample never straddles two buffers
        }
        if (done >= budget) break;
    }

    heard.StoreCounts(s, done - startDone);
    AdvanceUnheard(s, periods, audible, done - startDone);
    static_cast<GeneratorState&>(chip) = s;
    chip.RenderDone = done;
    chip.MixCount = mixCount;
    chip.TicksDue = ticksDue;
    chip.SumLeft = sumLeft;
    chip.SumRight = sumRight;
    chip.OutPos = static_cast<uint16_t>(pos);
    if (done < budget) {
        chip.BufferFull = 1;  // the buffer filled with steps still owed
    } else {
        SpendBudget(chip);
    }
}

// Direct: one StepChipFast and one mix per output sample. The samples this call can make (what
// is owed, or what fits) are known up front, so the loop only steps, mixes and stores.
void RenderStereo16(YmChip& chip) {
    if (OwesNothing(chip)) return;
    const VolumeTablesInUse tables(*chip.Tables);
    const Mixer mixOf(chip, *tables);
    const Periods periods = ReadPeriods(chip.Regs);
    const uint32_t tickStep = chip.TickStep;
    const uint32_t budget = static_cast<uint32_t>(chip.RenderBudget >> 32);
    const uint32_t owed = budget - chip.RenderDone;
    const uint32_t room = (chip.OutLimit - chip.OutPos) / 2;
    const uint32_t samples = owed < room ? owed : room;
    int16_t* out = chip.OutBuffer + chip.OutPos;
    GeneratorState s = chip;
    for (uint32_t i = 0; i < samples; ++i) {
        TickGeneratorsFast(s, periods, tickStep);
        const StereoMix mix = mixOf(s);
        out[2 * i] = static_cast<int16_t>(mix.left);
        out[2 * i + 1] = static_cast<int16_t>(mix.right);
    }
    static_cast<GeneratorState&>(chip) = s;
    chip.OutPos = static_cast<uint16_t>(chip.OutPos + 2 * samples);
    chip.RenderDone += samples;
    if (chip.RenderDone < budget) {
        chip.BufferFull = 1;  // full with steps still owed
    } else {
        SpendBudget(chip);
    }
}

}  // namespace plinkbox
