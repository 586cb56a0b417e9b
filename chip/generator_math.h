// Closed forms of the generators shared by the renderers and the skipping renderers: when each
// generator next changes, and where `ticks` ticks leave one without stepping it tick by tick.
// Internal to chip/.
#pragma once

#include <algorithm>
#include <cstdint>

#include "chip/ym_chip.h"

namespace plinkbox::chipmath {

// Which generators can change the mix during a render call (the registers and flags are fixed
// for the call). A tone the mixer gates off, noise that no voice lets through, an envelope no
// voice follows, or any of these on a voice at fixed level 0 (silent in every table) still runs,
// but its events need not end a stretch of equal samples.
struct Audible {
    bool tone[3];
    bool noise;
    bool envelope;
};

inline Audible AudibleOf(const YmChipState& s) {
    Audible a{};
    for (int v = 0; v < 3; ++v) {
        const bool silent = s.FixedVolume[v] && (s.Regs.r[8 + v] & 15) == 0;
        a.tone[v] = s.ToneOn[v] && !silent;
        a.noise = a.noise || (s.NoiseOn[v] && !silent);
        a.envelope = a.envelope || !s.FixedVolume[v];
    }
    return a;
}

// Ticks from now to the first tick on which each generator changes state (1 = the very next).
inline uint32_t TicksToToggle(uint32_t count, uint32_t period) {
    return count + 1 >= period ? 1u : period - count;
}
inline uint32_t TicksToDraw(uint32_t count, uint32_t period) {
    // The first even count at or past the period; odd counts are never compared.
    uint32_t at = std::max(count + 1, period);
    return at + (at & 1) - count;
}
inline uint32_t TicksToEnvelopeStep(uint32_t count, uint32_t period) {
    // It steps on the tick that starts with a count of 0; the reset to 0 comes the tick before.
    return count == 0 ? 1 : (count + 1 >= period ? 2 : period - count + 1);
}

// Whole periods in `rest` ticks after a first event, without a division in the common cases.
struct Periodic {
    uint32_t events;  // counting the first one
    uint32_t rest;    // ticks into the current period
};
inline Periodic PeriodsIn(uint32_t rest, uint32_t period) {
    if (rest < period) return {1, rest};
    if (period == 1) return {1 + rest, 0};
    return {1 + rest / period, rest % period};
}

// `ticks` ticks of the generators that are not heard in this call, brought to exactly where
// `ticks` StepChip calls leave them: they may toggle, draw and step any number of times.
inline void AdvanceUnheard(GeneratorState& s, const Periods& p, const Audible& a, uint32_t ticks) {
    for (int v = 0; v < 3; ++v) {
        if (a.tone[v]) continue;
        const uint32_t count = s.ToneCount[v] >> 16;
        const uint32_t first = TicksToToggle(count, p.tone[v]);
        uint32_t after = count + ticks;
        if (ticks >= first) {
            // After the first toggle the count restarts at 0 and toggles every period.
            const Periodic t = PeriodsIn(ticks - first, p.tone[v] ? p.tone[v] : 1);
            s.ToneOut[v] ^= static_cast<uint8_t>(t.events & 1);
            after = t.rest;
        }
        s.ToneCount[v] = (after << 16) | (s.ToneCount[v] & 0xFFFF);
    }
    if (!a.noise) {
        const uint32_t count = s.NoiseCount >> 16;
        const uint32_t first = TicksToDraw(count, p.noise);
        uint32_t after = count + ticks;
        if (ticks >= first) {
            const Periodic d = PeriodsIn(ticks - first, std::max(p.noise, 2u));
            s.NoiseOut = NoiseDraws(s.NoiseState, d.events, s.NoiseOut);
            after = d.rest;
        }
        s.NoiseCount = (after << 16) | (s.NoiseCount & 0xFFFF);
    }
    if (!a.envelope) {
        const uint32_t count = static_cast<uint32_t>(s.EnvCount >> 32);
        const uint32_t first = TicksToEnvelopeStep(count, p.envelope);
        uint32_t after = count + ticks;
        if (ticks >= first) {
            // A step leaves the count at 1, which resets at once for a period of 0 or 1.
            const uint32_t period = std::max(p.envelope, 1u);
            const Periodic e = PeriodsIn(ticks - first, period);
            EnvAdvance(s.EnvelopeStep, s.EnvLevel, s.EnvRunning, e.events);
            after = e.rest + 1 == period ? 0 : e.rest + 1;
        } else if (after >= p.envelope) {
            after = 0;  // the reset on the tick before a step
        }
        s.EnvCount = (static_cast<uint64_t>(after) << 32) | (s.EnvCount & 0xFFFFFFFFu);
    }
}

// `samples` steps of the direct renderer's stepper (TickGeneratorsFast), in closed form. Each
// generator keeps its whole count reduced below its period and its fraction apart, so the sum of
// what the single steps do telescopes: the toggles of n steps are the whole periods in the sum of
// their ticks, and so on.
inline void AdvanceSamples(GeneratorState& s, const Periods& p, uint32_t tickStep,
                           uint32_t samples) {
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

inline bool OwesNothing(const YmChipState& s) {
    return s.RenderDone >= (s.RenderBudget >> 32) || s.OutPos >= s.OutLimit ||
           s.OutBuffer == nullptr || s.Tables == nullptr;
}

inline void SpendBudget(YmChipState& s) {
    s.RenderBudget &= 0xFFFFFFFFu;
    s.RenderDone = 0;
}

}  // namespace plinkbox::chipmath
