#include "chip/ym_render.h"

#include <algorithm>

namespace plinkbox {

namespace {

// Mix of the three voices: a voice sounds when its gate is open, at its fixed level (low four
// bits of its volume register, so a register left at 16..31 stays inside the table) or at the
// envelope level.
inline StereoMix MixOf(const CYmGlobals& s, const VolumeTableSet& t) {
    int32_t left = 0;
    int32_t right = 0;
    for (int v = 0; v < 3; ++v) {
        const uint32_t gate =
            (s.ToneOn[v] ? s.ToneOut[v] : 1u) & (s.NoiseOn[v] ? s.NoiseOut : 1u);
        const uint32_t index =
            s.FixedVolume[v] ? 2u * (s.Regs.r[8 + v] & 15u) + 1u : (s.EnvLevel & 31u);
        left += t.entry[2 * v + 1][index] & -static_cast<int32_t>(gate);
        right += t.entry[2 * v][index] & -static_cast<int32_t>(gate);
    }
    return {left, right};
}

// The same mix with everything that cannot change during a render call (mixer flags, fixed
// levels, table rows) looked up once.
class Mixer {
public:
    Mixer(const CYmGlobals& s, const VolumeTableSet& t) {
        for (int v = 0; v < 3; ++v) {
            toneOff_[v] = s.ToneOn[v] ? 0u : 1u;
            noiseOff_[v] = s.NoiseOn[v] ? 0u : 1u;
            left_[v] = t.entry[2 * v + 1];
            right_[v] = t.entry[2 * v];
            fixedIndex_[v] = s.FixedVolume[v] ? 2u * (s.Regs.r[8 + v] & 15u) + 1u : kEnvelope;
        }
    }

    StereoMix operator()(const CYmGlobals& s) const {
        const uint32_t envIndex = s.EnvLevel & 31u;
        int32_t left = 0;
        int32_t right = 0;
        for (int v = 0; v < 3; ++v) {
            const uint32_t gate = (s.ToneOut[v] | toneOff_[v]) & (s.NoiseOut | noiseOff_[v]);
            const uint32_t index = fixedIndex_[v] == kEnvelope ? envIndex : fixedIndex_[v];
            const int32_t mask = -static_cast<int32_t>(gate);
            left += left_[v][index] & mask;
            right += right_[v][index] & mask;
        }
        return {left, right};
    }

private:
    static constexpr uint32_t kEnvelope = 0xFF;
    uint32_t toneOff_[3];
    uint32_t noiseOff_[3];
    uint32_t fixedIndex_[3];
    const int32_t* left_[3];
    const int32_t* right_[3];
};

// Ticks from now to the next tick that changes generator state (1 = the very next tick). Between
// now and then every tick mixes the same values, so they are summed in one multiplication.
inline uint32_t TicksToNextEvent(const CYmGlobals& s, const Periods& p) {
    // Envelope: it steps on the tick that starts with a count of 0. A count that reaches its
    // period resets on the tick before; that reset changes no output, so quiet ticks may end on
    // it (see AdvanceQuiet).
    const uint32_t env = static_cast<uint32_t>(s.EnvCount >> 32);
    uint32_t next = env == 0 ? 1 : (env + 1 >= p.envelope ? 2 : p.envelope - env + 1);
    for (int v = 0; v < 3; ++v) {
        const uint32_t count = s.ToneCount[v] >> 16;
        next = std::min(next, count + 1 >= p.tone[v] ? 1u : p.tone[v] - count);
    }
    // Noise draws on the first even count at or past its period.
    const uint32_t noise = s.NoiseCount >> 16;
    uint32_t drawAt = std::max(noise + 1, p.noise);
    drawAt += drawAt & 1;
    return std::min(next, drawAt - noise);
}

// `ticks` ticks in which no generator toggles, draws or steps: counters only.
inline void AdvanceQuiet(CYmGlobals& s, const Periods& p, uint32_t ticks) {
    for (int v = 0; v < 3; ++v) s.ToneCount[v] += ticks << 16;
    s.NoiseCount += ticks << 16;
    s.EnvCount += static_cast<uint64_t>(ticks) << 32;
    if ((s.EnvCount >> 32) >= p.envelope) s.EnvCount &= 0xFFFFFFFFu;
}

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

inline bool OwesNothing(const CYmGlobals& s) {
    return s.RenderDone >= (s.RenderBudget >> 32) || s.OutPos >= s.OutLimit ||
           s.OutBuffer == nullptr;
}

inline void SpendBudget(CYmGlobals& s) {
    s.RenderBudget &= 0xFFFFFFFFu;
    s.RenderDone = 0;
}

}  // namespace

StereoMix CurrentMix(const VolumeTableSet& tables) { return MixOf(Chip, tables); }

void MixStereo(const VolumeTableSet& tables) {
    const StereoMix mix = MixOf(Chip, tables);
    Chip.SumLeft += mix.left;
    Chip.SumRight += mix.right;
}

// Oversampled: the chip runs tick by tick. Rather than stepping and mixing every tick, the loop
// jumps from one generator event to the next (a toggle, a noise draw, an envelope step, the end
// of an output sample or of the budget) and sums the constant mix in between; the result is the
// same, tick for tick, as stepping every tick.
void RenderHqStereo16() {
    if (OwesNothing(Chip)) return;
    CYmGlobals s = Chip;
    const VolumeTablesInUse tables;
    const Mixer mixOf(s, *tables);
    const Periods periods = ReadPeriods(s.Regs);
    const uint32_t budget = static_cast<uint32_t>(s.RenderBudget >> 32);
    StereoMix mix = mixOf(s);
    uint32_t event = TicksToNextEvent(s, periods);  // kept across quiet stretches

    for (;;) {
        const uint32_t dueWhole = s.TicksDue >> 16;
        const uint32_t toSample = dueWhole > s.MixCount ? dueWhole - s.MixCount : 1;
        const uint32_t quiet = std::min(toSample, budget - s.RenderDone);
        uint32_t ticks;
        if (quiet < event) {
            AdvanceQuiet(s, periods, quiet);
            event -= quiet;
            s.SumLeft += static_cast<int32_t>(quiet) * mix.left;
            s.SumRight += static_cast<int32_t>(quiet) * mix.right;
            ticks = quiet;
        } else {
            if (event > 1) {
                AdvanceQuiet(s, periods, event - 1);
                s.SumLeft += static_cast<int32_t>(event - 1) * mix.left;
                s.SumRight += static_cast<int32_t>(event - 1) * mix.right;
            }
            TickGenerators(s, periods);
            mix = mixOf(s);
            s.SumLeft += mix.left;
            s.SumRight += mix.right;
            ticks = event;
            event = TicksToNextEvent(s, periods);
        }
        s.RenderDone += ticks;
        s.MixCount += ticks;

        if (s.MixCount >= dueWhole) {
            // The sample is complete. TicksDue carries TickStep's fraction to the next sample.
            s.TicksDue += s.TickStep;
            uint32_t nextWhole = s.TicksDue >> 16;
            nextWhole = nextWhole > s.MixCount ? nextWhole - s.MixCount : 0;
            s.TicksDue = (nextWhole << 16) | (s.TicksDue & 0xFFFF);
            s.OutBuffer[s.OutPos] = Average(s.SumLeft, s.MixCount);
            s.OutBuffer[s.OutPos + 1] = Average(s.SumRight, s.MixCount);
            s.OutPos = static_cast<uint16_t>(s.OutPos + 2);
            s.SumLeft = s.SumRight = 0;
            s.MixCount = 0;
            if (s.OutPos >= s.OutLimit) {
                if (s.RenderDone < budget) {
                    s.BufferFull = 1;
                } else {
                    SpendBudget(s);
                }
                break;
            }
        }
        if (s.RenderDone >= budget) {
            SpendBudget(s);
            break;
        }
    }
    Chip = s;
}

// Direct: one StepChipFast and one mix per output sample.
void RenderStereo16() {
    if (OwesNothing(Chip)) return;
    CYmGlobals s = Chip;
    const VolumeTablesInUse tables;
    const Mixer mixOf(s, *tables);
    const Periods periods = ReadPeriods(s.Regs);
    const uint32_t budget = static_cast<uint32_t>(s.RenderBudget >> 32);
    int16_t* out = s.OutBuffer;
    uint32_t pos = s.OutPos;

    for (;;) {
        TickGeneratorsFast(s, periods);
        const StereoMix mix = mixOf(s);
        out[pos] = static_cast<int16_t>(mix.left);
        out[pos + 1] = static_cast<int16_t>(mix.right);
        pos += 2;
        s.RenderDone += 1;
        if (pos >= s.OutLimit) {
            if (s.RenderDone < budget) {
                s.BufferFull = 1;
            } else {
                SpendBudget(s);
            }
            break;
        }
        if (s.RenderDone >= budget) {
            SpendBudget(s);
            break;
        }
    }
    s.OutPos = static_cast<uint16_t>(pos);
    Chip = s;
}

}  // namespace plinkbox
