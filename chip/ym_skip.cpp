// Skipping: the render contracts of both renderers without output. Where a renderer steps the
// generators and mixes sample by sample, a skip works out once, up front, how many render steps
// the wanted samples take (sample ends follow from TickStep in closed form), counts steps down
// to there, and moves the generators over the steps in closed form when they need to be right.
#include <cstdint>

#include "chip/generator_math.h"
#include "chip/ym_render.h"

namespace plinkbox {

namespace {

using namespace chipmath;

constexpr Audible kNothingHeard{};

// Ends the call as the renderers do: steps still owed with a full buffer set BufferFull, else
// the grant is spent.
void Finish(YmChip& chip, uint32_t done, uint32_t budget) {
    chip.RenderDone = done;
    if (done < budget) {
        chip.BufferFull = 1;
    } else {
        SpendBudget(chip);
    }
}

// The oversampled sample clock: sample ends, the partial sample, TicksDue (16.16).
struct SampleClock {
    uint32_t mixCount;  // ticks into the current sample
    uint32_t ticksDue;  // 16.16: the current sample ends when mixCount reaches the whole part
    uint32_t pos;       // values written so far
};

// Completes the current sample exactly as the oversampled renderer does (also when a changed
// clock left its end at or behind the ticks already mixed: then it ends after one more tick).
// Returns the ticks it took; `owed` must cover them.
uint32_t CompleteSample(SampleClock& c, uint32_t tickStep) {
    const uint32_t dueWhole = c.ticksDue >> 16;
    const uint32_t ticks = dueWhole > c.mixCount ? dueWhole - c.mixCount : 1;
    c.mixCount += ticks;
    c.ticksDue += tickStep;
    uint32_t nextWhole = c.ticksDue >> 16;
    nextWhole = nextWhole > c.mixCount ? nextWhole - c.mixCount : 0;
    c.ticksDue = (nextWhole << 16) | (c.ticksDue & 0xFFFF);
    c.mixCount = 0;
    c.pos += 2;
    return ticks;
}

uint32_t TicksToCompleteSample(const SampleClock& c) {
    const uint32_t dueWhole = c.ticksDue >> 16;
    return dueWhole > c.mixCount ? dueWhole - c.mixCount : 1;
}

// `samples` steps of the direct renderer's stepper (TickGeneratorsFast), in closed form. Each
// generator keeps its whole count reduced below its period and its fraction apart, so the sum of
// what the single steps do telescopes: the toggles of n steps are the whole periods in the sum of
// their ticks, and so on.
void AdvanceSamples(GeneratorState& s, const Periods& p, uint32_t tickStep, uint32_t samples) {
    if (samples == 0) return;
    const uint64_t added = uint64_t{samples} * tickStep;  // 16.16 ticks of all the steps
    for (int v = 0; v < 3; ++v) {
        const uint32_t period = p.tone[v] ? p.tone[v] : 1;
        const uint64_t total = s.ToneCount[v] + added;
        const uint64_t whole = total >> 16;
        // Each step reduces the count only once it reaches the period: below it nothing turns.
        if (whole >= period) {
            s.ToneOut[v] ^= static_cast<uint8_t>((whole / period) & 1);
            s.ToneCount[v] = static_cast<uint32_t>(((whole % period) << 16) | (total & 0xFFFF));
        } else {
            s.ToneCount[v] = static_cast<uint32_t>(total);
        }
    }

    // Noise: a step draws once when its count reaches the period, however many periods passed,
    // and keeps the count modulo the period.
    {
        const uint32_t period = p.noise ? p.noise : 2;
        uint32_t count = s.NoiseCount;
        uint32_t left = samples;
        uint32_t draws = 0;
        if ((count >> 16) >= period) {
            // A count already past a lowered period: the first step draws whatever it adds.
            count += tickStep;
            count = (((count >> 16) % period) << 16) | (count & 0xFFFF);
            s.NoiseOut = NoiseDraw(s.NoiseState);
            --left;
        }
        const uint64_t total = count + uint64_t{left} * tickStep;
        const uint64_t whole = total >> 16;
        if ((tickStep >> 16) >= period) {
            draws = left;  // every step adds at least a period
        } else {
            // Every step adds at most a period to a count below it: at most one wrap per step.
            draws = static_cast<uint32_t>(whole / period);
        }
        s.NoiseCount = static_cast<uint32_t>(((whole % period) << 16) | (total & 0xFFFF));
        s.NoiseOut = NoiseDraws(s.NoiseState, draws, s.NoiseOut);
    }

    // Envelope: a step first takes the whole periods its count holds (one at once right after a
    // restart), then adds its ticks, so the envelope trails by one step. The first step is taken
    // as it is; after it the count is never 0 again at a step's start.
    {
        const uint32_t period = p.envelope ? p.envelope : 1;
        uint32_t env = static_cast<uint32_t>(s.EnvCount >> 32);
        if (env == 0) env += period;
        if (env >= period) {
            const uint32_t steps = env / period;
            env -= steps * period;
            EnvAdvance(s.EnvelopeStep, s.EnvLevel, s.EnvRunning, steps);
        }
        const uint64_t add = uint64_t{tickStep} << 16;  // 32.32 ticks of one step
        uint64_t count = ((uint64_t{env} << 32) | (s.EnvCount & 0xFFFFFFFFu)) + add;
        if (samples > 1) {
            // The remaining steps see the count after the first plus the ticks before them.
            const uint64_t seen = count + uint64_t{samples - 2} * add;
            const uint64_t whole = seen >> 32;
            const uint64_t steps = whole / period;
            if (steps != 0) {
                EnvAdvance(s.EnvelopeStep, s.EnvLevel, s.EnvRunning, static_cast<uint32_t>(steps));
            }
            count = (((whole % period) << 32) | (seen & 0xFFFFFFFFu)) + add;
        }
        s.EnvCount = count;
    }
}

// Both modes: steps up to the end of the wanted sample are taken without a look at the sample
// clock; the call in which it ends fills the (one-pair) buffer and keeps what is still owed, as a
// renderer does when its buffer fills.
void SkipSteps(YmChip& chip) {
    if (OwesNothing(chip)) return;
    const uint32_t budget = static_cast<uint32_t>(chip.RenderBudget >> 32);
    const uint32_t owed = budget - chip.RenderDone;
    YmChip::SkipState& skip = chip.Skip;
    if (owed < skip.left) {
        skip.left -= owed;
        skip.unsettled += owed;
        SpendBudget(chip);
        return;
    }
    const uint32_t taken = static_cast<uint32_t>(skip.left);
    skip.left = 0;
    skip.unsettled += taken;
    chip.OutPos = static_cast<uint16_t>(chip.OutLimit);
    if (!skip.samples) {
        chip.MixCount = 0;
        chip.TicksDue = skip.ticksDueAfter;
    }
    Finish(chip, chip.RenderDone + taken, budget);
}

}  // namespace

void SkipHqStereo16(YmChip& chip) { SkipSteps(chip); }
void SkipStereo16(YmChip& chip) { SkipSteps(chip); }

void YmChip::BeginSkip(uint64_t samples, bool oversampled) {
    Skip = SkipState{};
    Skip.wanted = samples;
    Skip.samples = oversampled ? 0 : 1;
    if (!oversampled || samples == 0) {
        Skip.total = samples;  // a direct render step is one sample
    } else {
        // Samples whose end the closed form cannot place (one a render left half made, or one
        // whose end a changed clock put at or behind what was mixed) end one at a time.
        SampleClock c{MixCount, TicksDue, 0};
        uint64_t ticks = 0;
        uint64_t done = 0;
        while (done < samples && (c.mixCount != 0 || (c.ticksDue >> 16) == 0)) {
            ticks += CompleteSample(c, TickStep);
            ++done;
        }
        if (done < samples) {
            // From the start of a sample whose end lies ahead, sample j ends after
            // floor((ticksDue + j * TickStep) / 65536) ticks.
            const uint64_t rest = samples - done;
            const uint64_t last = (c.ticksDue + (rest - 1) * TickStep) >> 16;
            ticks += last;
            c.ticksDue = static_cast<uint32_t>(c.ticksDue + rest * TickStep - (last << 16));
        }
        Skip.total = ticks;
        Skip.ticksDueAfter = c.ticksDue;
    }
    Skip.left = Skip.total;
}

uint64_t YmChip::EndSkip() {
    uint64_t ended = Skip.wanted;
    if (Skip.left != 0 && Skip.wanted != 0) {
        // The song ended first: the samples that ended within the steps made.
        const uint64_t made = Skip.total - Skip.left;
        if (Skip.samples) {
            ended = made;
        } else {
            SampleClock c{MixCount, TicksDue, 0};
            uint64_t ticks = 0;
            ended = 0;
            while (ticks < made && TicksToCompleteSample(c) <= made - ticks) {
                ticks += CompleteSample(c, TickStep);
                ++ended;
            }
            c.mixCount += static_cast<uint32_t>(made - ticks);
            MixCount = c.mixCount;
            TicksDue = c.ticksDue;
        }
    }
    Skip.wanted = Skip.total = Skip.left = 0;
    Settle();
    return ended;
}

void YmChip::SettleSkipped() {
    const Periods periods = ReadPeriods(Regs);
    if (Skip.samples) {
        AdvanceSamples(*this, periods, TickStep, Skip.unsettled);
    } else {
        AdvanceUnheard(*this, periods, kNothingHeard, Skip.unsettled);
    }
    Skip.unsettled = 0;
}

RenderProcFn SkipProcFor(RenderProcFn render) {
    if (render == RenderHqStereo16) return SkipHqStereo16;
    if (render == RenderStereo16) return SkipStereo16;
    return render;
}

}  // namespace plinkbox
