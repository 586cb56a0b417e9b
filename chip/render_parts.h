// Pieces the oversampled renderers share (chip/ym_render.cpp, chip/ym_render_masked.cpp): the
// packed stereo pair, the mixer, exact division without a divide, the clock of the generators a
// call hears, and the envelope's levels step by step. Internal to chip/.
//
// They sit in an unnamed namespace, so each renderer file has its own copy: the compiler then
// inlines them into each file's loops as it would if they were written there (a shared copy in
// one file measurably changed what it inlined into the others' hot loops).
#pragma once

#include <algorithm>
#include <cstdint>

#include "chip/generator_math.h"
#include "chip/volume_tables.h"
#include "chip/ym_chip.h"
#include "chip/ym_render.h"

namespace plinkbox {

namespace {

using namespace chipmath;

// A stereo pair packed into one 64-bit word, left in the low half: levels and sums of up to 35
// ticks stay far below 2^32 in each half, so a constant mix over n ticks is one multiply-add.
using Packed = uint64_t;

inline Packed Pack(int32_t left, int32_t right) {
    return static_cast<uint32_t>(left) |
           (static_cast<uint64_t>(static_cast<uint32_t>(right)) << 32);
}
inline int32_t LeftOf(Packed p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p));
}
inline int32_t RightOf(Packed p) {
    return static_cast<int32_t>(p >> 32);
}

// The mix of the three voices. A voice sounds when its gate is open - (tone output, or 1 when
// the mixer gates the tone off) AND (noise output, or 1 likewise) - at its fixed level (low four
// bits of its volume register, entry 2V + 1, so a register left at 16..31 stays inside the table)
// or at the envelope level. What cannot change during a render call (mixer flags, which voices
// follow the envelope, table rows) is worked out once: the voices on fixed levels are summed for
// each of the eight combinations of open gates, so a mix costs one lookup plus the envelope
// voices. A fixed level that an effect changes inside the call updates the four sums it is in.
class Mixer {
  public:
    Mixer(const YmChipState& s, const VolumeTableSet& t) : tables_(t) {
        for (int v = 0; v < 3; ++v) {
            if (!s.ToneOn[v]) toneOff_ |= 1u << v;
            if (!s.NoiseOn[v]) noiseOff_ |= 1u << v;
            fixedVoice_[v] = s.FixedVolume[v] != 0;
            if (!s.FixedVolume[v]) {
                envLeft_[envVoices_] = t.entry[2 * v + 1];
                envRight_[envVoices_] = t.entry[2 * v];
                envBit_[envVoices_++] = 1u << v;
            }
        }
        for (uint32_t gates = 0; gates < 8; ++gates) {
            Packed sum = 0;
            for (int v = 0; v < 3; ++v) {
                if (fixedVoice_[v] && (gates & (1u << v))) sum += FixedLevel(v, s.Regs.r[8 + v]);
            }
            fixed_[gates] = sum;
        }
    }

    // The open gates for tone outputs `tones` (bit v: voice v) and noise output `noise` (0 / 1).
    uint32_t Gates(uint32_t tones, uint32_t noise) const {
        return (tones | toneOff_) & ((noise ? 7u : 0u) | noiseOff_);
    }
    // The voices whose tone (noise) the mixer gates off, as bits.
    uint32_t ToneOff() const { return toneOff_; }
    uint32_t NoiseOff() const { return noiseOff_; }

    Packed Mix(uint32_t gates, int32_t envLevel) const {
        Packed mix = fixed_[gates];
        const uint32_t level = static_cast<uint32_t>(envLevel) & 31u;
        for (uint32_t i = 0; i < envVoices_; ++i) {
            // Without a branch: whether a gate is open follows no pattern.
            const Packed open = 0 - static_cast<Packed>((gates & envBit_[i]) != 0);
            mix += Pack(envLeft_[i][level], envRight_[i][level]) & open;
        }
        return mix;
    }

    // The envelope voices' share for each combination of open gates and each level, for a loop
    // that mixes many times in a call (a few hundred operations).
    struct EnvelopeTable {
        Packed share[8][32];
    };
    void FillEnvelopeTable(EnvelopeTable& table) const {
        for (uint32_t level = 0; level < 32; ++level) {
            Packed each[3] = {};
            for (uint32_t i = 0; i < envVoices_; ++i)
                each[i] = Pack(envLeft_[i][level], envRight_[i][level]);
            for (uint32_t gates = 0; gates < 8; ++gates) {
                Packed share = 0;
                for (uint32_t i = 0; i < envVoices_; ++i)
                    share += each[i] & (0 - static_cast<Packed>((gates & envBit_[i]) != 0));
                table.share[gates][level] = share;
            }
        }
    }

    // The voices on fixed levels alone.
    Packed Fixed(uint32_t gates) const { return fixed_[gates]; }
    uint32_t EnvelopeVoices() const { return envVoices_; }
    uint32_t EnvelopeBit(uint32_t i) const { return envBit_[i]; }
    Packed EnvelopeLevel(uint32_t i, uint32_t level) const {
        return Pack(envLeft_[i][level & 31u], envRight_[i][level & 31u]);
    }

    StereoMix operator()(const GeneratorState& s) const {
        const uint32_t tones = s.ToneOut[0] | (s.ToneOut[1] << 1) | (s.ToneOut[2] << 2);
        const Packed mix = Mix(Gates(tones, s.NoiseOut), s.EnvLevel);
        return {LeftOf(mix), RightOf(mix)};
    }

    // Voice v's fixed level changes by `delta` (no change for an envelope voice).
    void ChangeLevel(int v, Packed delta) {
        if (!fixedVoice_[v]) return;
        // The four combinations of open gates that include voice v.
        constexpr uint8_t kWith[3][4] = {{1, 3, 5, 7}, {2, 3, 6, 7}, {4, 5, 6, 7}};
        for (uint32_t k = 0; k < 4; ++k) fixed_[kWith[v][k]] += delta;
    }

  private:
    Packed FixedLevel(int v, uint8_t reg) const {
        const uint32_t index = 2u * (reg & 15u) + 1u;
        return Pack(tables_.entry[2 * v + 1][index], tables_.entry[2 * v][index]);
    }

    const VolumeTableSet& tables_;
    uint32_t toneOff_ = 0;  // bit v: voice v's tone is gated off, so its gate ignores the tone
    uint32_t noiseOff_ = 0;
    bool fixedVoice_[3] = {};
    Packed fixed_[8];
    uint32_t envVoices_ = 0;
    uint32_t envBit_[3] = {};
    const int32_t* envLeft_[3] = {};
    const int32_t* envRight_[3] = {};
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
    // A tick mixes at most 32767 a side, so the sum of up to 64 ticks stays below 2^21.
    if (count <= 64) {
        return static_cast<int16_t>((static_cast<uint64_t>(sum) * kReciprocals.m[count]) >> 32);
    }
    return static_cast<int16_t>(sum / static_cast<int32_t>(count));
}

// The end of an oversampled sample whose ticks are all mixed: its average pair written at `pos`,
// the sums cleared, and TicksDue carrying TickStep's fraction on to the next sample's end.
[[gnu::always_inline]] inline void EndSample(int16_t* out, uint32_t& pos, Packed& sum,
                                             uint32_t& mixCount, uint32_t& ticksDue,
                                             uint32_t tickStep) {
    ticksDue += tickStep;
    uint32_t nextWhole = ticksDue >> 16;
    nextWhole = nextWhole > mixCount ? nextWhole - mixCount : 0;
    ticksDue = (nextWhole << 16) | (ticksDue & 0xFFFF);
    out[pos] = Average(LeftOf(sum), mixCount);
    out[pos + 1] = Average(RightOf(sum), mixCount);
    pos += 2;
    sum = 0;
    mixCount = 0;
}

// The end of an oversampled call that made `made` of the `room` steps it owed: the sample clock,
// the partial sums and the output position stored; the grant spent, or kept with BufferFull when
// the buffer filled first.
inline void EndOversampledCall(YmChipState& chip, uint32_t made, uint32_t room, uint32_t mixCount,
                               uint32_t ticksDue, Packed sum, uint32_t pos) {
    chip.RenderDone += made;
    chip.MixCount = mixCount;
    chip.TicksDue = ticksDue;
    chip.SumLeft = LeftOf(sum);
    chip.SumRight = RightOf(sum);
    chip.OutPos = static_cast<uint16_t>(pos);
    if (made < room) {
        chip.BufferFull = true;  // the buffer filled with steps still owed
    } else {
        SpendBudget(chip);
    }
}

// Exact division by a period fixed for the call: floor(x / d) as floor(x * m / 2^32) with
// m = floor(2^32 / d) + 1. The error x * (m - 2^32 / d) / 2^32 is below x / 2^32, and the
// fraction of x / d is at most 1 - 1 / d, so the quotient is exact whenever x * d < 2^32: for
// every x and d below 2^16, and for an envelope count past twice a shortened period.
struct Divider {
    uint32_t d;
    uint64_t m;
    explicit Divider(uint32_t divisor) : d(divisor), m((uint64_t{1} << 32) / divisor + 1) {}
    uint32_t Quotient(uint32_t x) const { return static_cast<uint32_t>((x * m) >> 32); }
};

// The generators the oversampled renderer hears, as absolute times (ticks since the call began)
// of their next events: a stretch of ticks runs to the nearest of them with one mix, and only
// the generators due at its end do any work. Each one also remembers the time and count of its
// last event, which give its counter at the end of the call.
class HeardClock {
  public:
    static constexpr uint32_t kNever = UINT32_MAX;

    HeardClock(const GeneratorState& s, const Periods& p, const Audible& a)
        : envRawPeriod_(p.envelope) {
        for (int v = 0; v < 3; ++v) {
            period_[v] = p.tone[v] ? p.tone[v] : 1;
            due_[v] = a.tone[v] ? TicksToToggle(s.ToneCount[v] >> 16, p.tone[v]) : kNever;
            baseCount_[v] = s.ToneCount[v] >> 16;
        }
        period_[kNoise] = std::max(p.noise, 2u);
        due_[kNoise] = a.noise ? TicksToDraw(s.NoiseCount >> 16, p.noise) : kNever;
        baseCount_[kNoise] = s.NoiseCount >> 16;
        period_[kEnv] = std::max(p.envelope, 1u);
        const uint32_t env = static_cast<uint32_t>(s.EnvCount >> 32);
        due_[kEnv] = a.envelope ? TicksToEnvelopeStep(env, p.envelope) : kNever;
        baseCount_[kEnv] = env;
        for (int k = 0; k < 5; ++k) {
            heard_[k] = due_[k] != kNever;
            base_[k] = 0;
        }
        for (int v = 0; v < 3; ++v) firstDue_[v] = due_[v];
    }

    uint32_t Next() const {
        return std::min(std::min(std::min(due_[0], due_[1]), std::min(due_[2], due_[3])), due_[4]);
    }

    // The generators due at tick `t` change (all others are due later). Which tones are due
    // follows no pattern a branch predictor could learn, so they toggle under masks, without a
    // branch; the time of a tone's last toggle follows from its next one (StoreCounts).
    void Fire(GeneratorState& s, uint32_t& tones, uint32_t t) {
        for (int v = 0; v < 3; ++v) {
            const uint32_t hit = due_[v] == t ? 1u : 0u;
            tones ^= hit << v;
            due_[v] += period_[v] & (0u - hit);
        }
        if (due_[kNoise] == t) {
            s.NoiseOut = NoiseDraw(s.NoiseState);
            due_[kNoise] += period_[kNoise];
            base_[kNoise] = t;
            baseCount_[kNoise] = 0;
        }
        if (due_[kEnv] == t) {
            EnvAdvance(s.EnvelopeStep, s.EnvLevel, s.EnvRunning, 1);
            due_[kEnv] += period_[kEnv];
            base_[kEnv] = t;
            baseCount_[kEnv] = 1;  // the step's own tick counts
        }
    }

    // For a loop that keeps the next events in locals: whether generator k is followed, the
    // time of its next event and its period (0..2 the tones, 3 the noise), and the times it leaves,
    // with the tick of the noise's last draw in the call (0: none).
    bool Heard(int k) const { return heard_[k]; }
    uint32_t Due(int k) const { return due_[k]; }
    uint32_t Period(int k) const { return period_[k]; }
    void Ran(const uint32_t (&due)[4], uint32_t lastDraw) {
        for (int k = 0; k < 4; ++k) {
            if (heard_[k]) due_[k] = due[k];
        }
        if (lastDraw != 0) {
            base_[kNoise] = lastDraw;
            baseCount_[kNoise] = 0;
        }
    }

    // The envelope restarts with a count of 0 after tick `t`: it steps on the next tick.
    void RestartEnvelope(uint32_t t) {
        base_[kEnv] = t;
        baseCount_[kEnv] = 0;
        due_[kEnv] = t + TicksToEnvelopeStep(0, envRawPeriod_);
    }

    // The counters of the heard generators after `ticks` ticks in all.
    void StoreCounts(GeneratorState& s, uint32_t ticks) const {
        for (int v = 0; v < 3; ++v) {
            if (!heard_[v]) continue;
            // A tone that toggled in the call last did so a period before it is due again, with
            // a count of 0.
            const bool toggled = due_[v] != firstDue_[v];
            const uint32_t base = toggled ? due_[v] - period_[v] : 0;
            const uint32_t baseCount = toggled ? 0 : baseCount_[v];
            s.ToneCount[v] = ((baseCount + ticks - base) << 16) | (s.ToneCount[v] & 0xFFFF);
        }
        if (heard_[kNoise]) {
            s.NoiseCount =
                ((baseCount_[kNoise] + ticks - base_[kNoise]) << 16) | (s.NoiseCount & 0xFFFF);
        }
        if (heard_[kEnv]) {
            uint32_t count = baseCount_[kEnv] + ticks - base_[kEnv];
            if (count >= envRawPeriod_) count = 0;  // the reset on the tick before a step
            s.EnvCount = (static_cast<uint64_t>(count) << 32) | (s.EnvCount & 0xFFFFFFFFu);
        }
    }

  private:
    static constexpr int kNoise = 3;
    static constexpr int kEnv = 4;
    // Unheard generators never come due here; AdvanceUnheard brings them up to date afterwards.
    bool heard_[5];
    uint32_t due_[5];
    uint32_t period_[5];
    uint32_t firstDue_[3];  // the tones' first due times in this call
    uint32_t base_[5];      // time of the last event (0: none yet in this call); not kept for tones
    uint32_t baseCount_[5];  // whole count at that time
    uint32_t envRawPeriod_;
};

// Every envelope shape repeats (or holds) after at most 33 steps with a cycle of 64, 32 or 1
// steps. Fills `level` with the levels (0..31, as the mix reads them) after 0, 1, .. steps from
// the state of `s`, as far as the cycle's end, and returns log2 of the cycle.
constexpr uint32_t kEnvelopeLead = 33;
constexpr uint32_t kEnvelopeLevels = kEnvelopeLead + 64;

inline uint32_t FillEnvelopeLevels(const GeneratorState& s, uint8_t (&level)[kEnvelopeLevels + 1]) {
    uint32_t cycleShift = 0;
    switch (s.EnvelopeStep) {
        case EnvelopeProc::EnvSawDown:
        case EnvelopeProc::EnvSawUp:
            cycleShift = 5;
            break;
        case EnvelopeProc::EnvTriangleDown:
        case EnvelopeProc::EnvTriangleUp:
            cycleShift = 6;
            break;
        default:
            break;
    }
    int16_t l = s.EnvLevel;
    uint8_t running = s.EnvRunning;
    for (uint32_t k = 0; k < kEnvelopeLead + (1u << cycleShift); ++k) {
        level[k] = static_cast<uint8_t>(l & 31);
        EnvAdvance(s.EnvelopeStep, l, running, 1);
    }
    return cycleShift;
}

}  // namespace

// The oversampled renderer one sample at a time, by bit masks (chip/ym_render_masked.cpp), for a
// call that SuitsMasks: its generators change about once a sample or more often and it carries
// no writes. kBytes: the bytes a sample's mask spans (1, 2, or 0 for up to 63 ticks); kShort: a
// heard tone may toggle more than once in a sample; kEnvOnce: the envelope steps at most once in
// a sample (or no voice follows it).
bool SuitsMasks(const YmChipState& chip);
template <uint32_t kBytes, bool kShort, bool kEnvOnce>
void RenderOversampledMasked(YmChipState& chip, const VolumeTableSet& tables);

}  // namespace plinkbox
