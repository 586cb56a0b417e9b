#include "chip/ym_render.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "chip/generator_math.h"

namespace plinkbox {

namespace {

using namespace chipmath;

// A stereo pair packed into one 64-bit word, left in the low half: levels and sums of up to 35
// ticks stay far below 2^32 in each half, so a constant mix over n ticks is one multiply-add.
using Packed = uint64_t;

inline Packed Pack(int32_t left, int32_t right) {
    return static_cast<uint32_t>(left) | (static_cast<uint64_t>(static_cast<uint32_t>(right)) << 32);
}
inline int32_t LeftOf(Packed p) { return static_cast<int32_t>(static_cast<uint32_t>(p)); }
inline int32_t RightOf(Packed p) { return static_cast<int32_t>(p >> 32); }

// The mix of the three voices. A voice sounds when its gate is open - (tone output, or 1 when
// the mixer gates the tone off) AND (noise output, or 1 likewise) - at its fixed level (low four
// bits of its volume register, entry 2V + 1, so a register left at 16..31 stays inside the table)
// or at the envelope level. What cannot change during a render call (mixer flags, which voices
// follow the envelope, table rows) is worked out once: the voices on fixed levels are summed for
// each of the eight combinations of open gates, so a mix costs one lookup plus the envelope
// voices. A fixed level that an effect changes inside the call updates the four sums it is in.
class Mixer {
public:
    Mixer(const YmChip& s, const VolumeTableSet& t) : tables_(t) {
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
            for (uint32_t i = 0; i < envVoices_; ++i) each[i] = Pack(envLeft_[i][level], envRight_[i][level]);
            for (uint32_t gates = 0; gates < 8; ++gates) {
                Packed share = 0;
                for (uint32_t i = 0; i < envVoices_; ++i) share += each[i] & (0 - static_cast<Packed>((gates & envBit_[i]) != 0));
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
    uint32_t toneOff_ = 0;   // bit v: voice v's tone is gated off, so its gate ignores the tone
    uint32_t noiseOff_ = 0;
    bool fixedVoice_[3] = {};
    Packed fixed_[8];
    uint32_t envVoices_ = 0;
    uint32_t envBit_[3] = {};
    const int32_t* envLeft_[3] = {};
    const int32_t* envRight_[3] = {};
};

// The fixed levels of the voices whose volume the writes of a call set, by register value: a
// write changes the mix by the difference of two entries.
class WrittenLevels {
public:
    // `writes` (EventWrites): the voices written.
    WrittenLevels(const VolumeTableSet& t, uint32_t writes) {
        for (int v = 0; v < 3; ++v) {
            if (!(writes & (1u << v))) continue;
            for (uint32_t reg = 0; reg < 16; ++reg) {
                level_[v][reg] = Pack(t.entry[2 * v + 1][2 * reg + 1], t.entry[2 * v][2 * reg + 1]);
            }
        }
    }
    // Voice v's register going from `before` to `after`, modulo 2^64.
    Packed Delta(int v, uint8_t before, uint8_t after) const {
        return level_[v][after & 15u] - level_[v][before & 15u];
    }

private:
    Packed level_[3][16];  // only the rows of the voices written are filled
};

// Which generators can change the mix during a call that applies writes of `writes`
// (EventWrites): as AudibleOf, but a voice whose volume a write sets counts as loud, and an
// envelope restart makes the envelope heard, so that no write changes what is heard inside the
// call.
Audible AudibleWith(const YmChip& s, uint32_t writes) {
    Audible a = AudibleOf(s);
    for (int v = 0; v < 3; ++v) {
        if (!(writes & (1u << v))) continue;
        a.tone[v] = a.tone[v] || s.ToneOn[v];
        a.noise = a.noise || s.NoiseOn[v];
    }
    if (writes & kEventRestart) a.envelope = true;
    return a;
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
    // A tick mixes at most 32767 a side, so the sum of up to 64 ticks stays below 2^21.
    if (count <= 64) {
        return static_cast<int16_t>((static_cast<uint64_t>(sum) * kReciprocals.m[count]) >> 32);
    }
    return static_cast<int16_t>(sum / static_cast<int32_t>(count));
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

    HeardClock(const GeneratorState& s, const Periods& p, const Audible& a) : envRawPeriod_(p.envelope) {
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
    // time of its next event and its period (0..2 the tones, 3 the noise), and the times it leaves, with the tick of the
    // noise's last draw in the call (0: none).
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
            s.NoiseCount = ((baseCount_[kNoise] + ticks - base_[kNoise]) << 16) | (s.NoiseCount & 0xFFFF);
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
    uint32_t firstDue_[3];   // the tones' first due times in this call
    uint32_t base_[5];       // time of the last event (0: none yet in this call); not kept for tones
    uint32_t baseCount_[5];  // whole count at that time
    uint32_t envRawPeriod_;
};

// The events of a grant still to apply in this call, as the tick (or sample) of the call before
// which each applies.
class PendingEvents {
public:
    explicit PendingEvents(const YmChip& chip) : start_(chip.RenderDone) {
        if (chip.EventCount != 0) {
            next_ = chip.Events + chip.EventsDone;
            end_ = chip.Events + chip.EventCount;
        }
    }

    // What the writes left may touch (EventWrites; nothing when none is left).
    uint32_t Writes(const YmChip& chip) const { return next_ != end_ ? chip.EventWrites : 0u; }
    // The call step (1 = the first) before which the next event applies; kNever when none is left.
    uint32_t NextStep() const {
        if (next_ == end_) return HeardClock::kNever;
        return next_->at > start_ ? next_->at - start_ + 1 : 1;
    }
    const ChipEvent& Take() { return *next_++; }
    // The next event; only while one is left.
    const ChipEvent& Peek() const { return *next_; }
    uint32_t Done(const YmChip& chip) const {
        return chip.EventCount != 0 ? static_cast<uint32_t>(next_ - chip.Events) : chip.EventsDone;
    }

private:
    const ChipEvent* next_ = nullptr;
    const ChipEvent* end_ = nullptr;
    uint32_t start_;
};

// A volume write (not a restart), as ApplyEvent makes it: the register and the mix.
[[gnu::always_inline]] inline void ApplyVolume(const ChipEvent& e, YmChip& chip, Mixer& mixer,
                                               const WrittenLevels& written) {
    uint8_t& reg = chip.Regs.r[8 + e.voice];
    mixer.ChangeLevel(e.voice, written.Delta(e.voice, reg, e.value));
    reg = e.value;
}

// An event applied to a renderer's working copy: the volume register (and the mix), or the
// envelope restarted as SetEnvelopeShape restarts it.
void ApplyEvent(const ChipEvent& e, YmChip& chip, GeneratorState& s, Mixer& mixer, const WrittenLevels& written) {
    if (e.restart) {
        chip.Regs.r[13] = e.value;
        s.RestartEnvelope(e.value);
    } else {
        ApplyVolume(e, chip, mixer, written);
    }
}


// Every envelope shape repeats (or holds) after at most 33 steps with a cycle of 64, 32 or 1
// steps. Fills `level` with the levels (0..31, as the mix reads them) after 0, 1, .. steps from
// the state of `s`, as far as the cycle's end, and returns log2 of the cycle.
constexpr uint32_t kEnvelopeLead = 33;
constexpr uint32_t kEnvelopeLevels = kEnvelopeLead + 64;

uint32_t FillEnvelopeLevels(const GeneratorState& s, uint8_t (&level)[kEnvelopeLevels + 1]) {
    uint32_t cycleShift = 0;
    switch (s.EnvelopeStep) {
        case EnvelopeProc::EnvSawDown:
        case EnvelopeProc::EnvSawUp: cycleShift = 5; break;
        case EnvelopeProc::EnvTriangleDown:
        case EnvelopeProc::EnvTriangleUp: cycleShift = 6; break;
        default: break;
    }
    int16_t l = s.EnvLevel;
    uint8_t running = s.EnvRunning;
    for (uint32_t k = 0; k < kEnvelopeLead + (1u << cycleShift); ++k) {
        level[k] = static_cast<uint8_t>(l & 31);
        EnvAdvance(s.EnvelopeStep, l, running, 1);
    }
    return cycleShift;
}

// An envelope of a short period (a few ticks a step) would end a stretch at nearly every tick.
// Instead, what its voices add over a stretch of ticks comes in closed form: every shape repeats
// (or holds) after at most 33 steps with a cycle of 64, 32 or 1 steps, so the levels of the
// steps from now on and their prefix sums through each envelope voice's table fit in a short
// table; a stretch spends a whole period on each step but its first and last. Used for periods
// shorter than a sample, where stepping would end a stretch several times a sample.
class EnvelopeRun {
public:
    static constexpr uint32_t kLead = kEnvelopeLead;  // steps after which every shape repeats
    static constexpr uint32_t kSteps = kEnvelopeLevels;

    // The sums are kept for each combination of open gates (the envelope voices' share through
    // Mixer::EnvelopeTable), so that a stretch costs the same however many voices are open.
    EnvelopeRun(const GeneratorState& s, const Periods& p, const Mixer& mixer)
        : period_(std::max(p.envelope, 1u)), divider_(period_) {
        cycleShift_ = FillEnvelopeLevels(s, level_);
        const uint32_t known = kLead + (1u << cycleShift_);
        mixer.FillEnvelopeTable(table_);
        for (uint32_t gates = 0; gates < 8; ++gates) {
            sums_[gates][0] = 0;
            for (uint32_t k = 0; k < known; ++k) sums_[gates][k + 1] = sums_[gates][k] + table_.share[gates][level_[k]];
        }
        current_ = level_[0];
        const uint32_t count = static_cast<uint32_t>(s.EnvCount >> 32);
        stepDue_ = TicksToEnvelopeStep(count, p.envelope);
    }

    // What the envelope voices open in `gates` add over ticks from + 1 .. to; the envelope steps
    // on through them whatever the gates.
    Packed Sum(uint32_t from, uint32_t to, uint32_t gates) {
        const Packed* share = table_.share[gates];
        if (to < stepDue_) return (to - from) * share[current_];  // no step: the current level throughout
        const uint32_t before = stepDue_ - 1 - from;                 // ticks at the current step
        const uint32_t taken = 1 + divider_.Quotient(to - stepDue_);  // steps in the stretch
        const uint32_t lastStart = stepDue_ + (taken - 1) * period_;
        const uint32_t last = to - lastStart + 1;                    // ticks at the last of them
        const uint32_t first = steps_;
        steps_ += taken;
        stepDue_ = lastStart + period_;
        const uint32_t level = LevelAt(steps_);
        const Packed total = before * share[current_] + period_ * (SumTo(gates, steps_) - SumTo(gates, first + 1)) +
                             last * share[level];
        current_ = level;
        return total;
    }

    uint32_t Steps() const { return steps_; }
    // The level after k steps from the start of the call.
    uint32_t LevelAt(uint32_t k) const { return level_[Index(k)]; }
    // The tick of the last step (0 when none was taken).
    uint32_t LastStep() const { return steps_ == 0 ? 0 : stepDue_ - period_; }

private:
    uint32_t Index(uint32_t k) const {
        if (k < kLead) return k;
        return kLead + ((k - kLead) & ((1u << cycleShift_) - 1));
    }
    // The shares of the levels of steps 0 .. k - 1 with `gates` open.
    Packed SumTo(uint32_t gates, uint32_t k) const {
        const Packed* sums = sums_[gates];
        if (k <= kLead) return sums[k];
        const uint32_t beyond = k - kLead;
        const Packed lead = sums[kLead];
        const Packed cycle = sums[kLead + (1u << cycleShift_)] - lead;
        return lead + (beyond >> cycleShift_) * cycle + (sums[kLead + (beyond & ((1u << cycleShift_) - 1))] - lead);
    }

    uint32_t period_;
    Divider divider_;
    uint32_t cycleShift_;
    uint32_t steps_ = 0;     // steps taken in this call
    uint32_t stepDue_;       // the tick of the next step
    uint32_t current_;       // the current step's level
    uint8_t level_[kSteps + 1];
    Mixer::EnvelopeTable table_;
    Packed sums_[8][kSteps + 2];
};

template <bool kClosedEnvelope, bool kEvents>
void RenderHq(YmChip& chip, const VolumeTableSet& tables);

// In place of an EnvelopeRun where the envelope is stepped, not summed.
struct NoEnvelopeRun {
    NoEnvelopeRun(const GeneratorState&, const Periods&, const Mixer&) {}
    Packed Sum(uint32_t, uint32_t, uint32_t) const { return 0; }
    uint32_t Steps() const { return 0; }
    uint32_t LastStep() const { return 0; }
};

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
        : period_(std::max(p.envelope, 1u)), divider_(period_),
          stepDue_(TicksToEnvelopeStep(static_cast<uint32_t>(s.EnvCount >> 32), p.envelope)) {
        cycleShift_ = FillEnvelopeLevels(s, level_);
    }

    // Steps taken on ticks 1 .. t (exact while (t - the first step's tick) * period < 2^32).
    uint32_t StepsBy(uint32_t t) const { return t < stepDue_ ? 0 : 1 + divider_.Quotient(t - stepDue_); }
    // The tick of step k (k >= 1).
    uint32_t StepTick(uint32_t k) const { return stepDue_ + (k - 1) * period_; }
    // The level after k steps.
    uint32_t LevelAt(uint32_t k) const {
        const uint32_t index = k < kEnvelopeLead ? k : kEnvelopeLead + ((k - kEnvelopeLead) & ((1u << cycleShift_) - 1));
        return level_[index];
    }

private:
    uint32_t period_;
    Divider divider_;
    uint32_t stepDue_;  // the tick of the first step
    uint32_t cycleShift_;
    uint8_t level_[kEnvelopeLevels + 1];
};

// Oversampled, one output sample at a time, for calls whose generators change every few ticks
// and that carry no writes. Within a sample (at most 63 ticks) each heard tone and the noise
// become a mask of the ticks where their output is 1, each voice's gate the AND of its two, and
// a voice adds its level times the ticks its gate is open. An envelope voice in a sample where
// the envelope steps adds the level of each open tick instead, read in closed form
// (EnvelopeTicks). So a sample costs about the same whether its generators change once or ten
// times in it. kBytes: the bytes a sample's mask spans (1, 2, or 0 for up to 63 ticks); kShort:
// a heard tone may toggle more than once in a sample; kEnvOnce: the envelope steps at most once
// in a sample (or no voice follows it).
template <uint32_t kBytes, bool kShort, bool kEnvOnce>
void RenderHqMasked(YmChip& chip, const VolumeTableSet& tables) {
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
                m ^= (kOnes << (due[3] - now - 1)) & (0 - static_cast<uint64_t>(drawn ^ s.NoiseOut));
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
                add += (CountTicks<kBytes>(open[v]) - late) * share[v][envLevel] + late * share[v][envAfter];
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
            // The sample is complete. TicksDue carries TickStep's fraction to the next sample.
            ticksDue += tickStep;
            uint32_t nextWhole = ticksDue >> 16;
            nextWhole = nextWhole > mixCount ? nextWhole - mixCount : 0;
            ticksDue = (nextWhole << 16) | (ticksDue & 0xFFFF);
            out[pos] = Average(LeftOf(sum), mixCount);
            out[pos + 1] = Average(RightOf(sum), mixCount);
            pos += 2;
            sum = 0;
            mixCount = 0;
            if (pos >= limit) break;  // a sample never straddles two buffers
        }
        if (now >= room) break;
    }

    for (int v = 0; v < 3; ++v) {
        if (clock.Heard(v)) s.ToneOut[v] = static_cast<uint8_t>(level[v] & 1u);
    }
    clock.Ran(due, lastDraw);
    clock.StoreCounts(s, now);
    if (audible.envelope) {
        // The steps taken, and the count as stepping tick by tick leaves it.
        const uint32_t steps = envelope.StepsBy(now);
        uint32_t count = static_cast<uint32_t>(s.EnvCount >> 32) + now;
        if (steps != 0) {
            EnvAdvance(s.EnvelopeStep, s.EnvLevel, s.EnvRunning, steps);
            count = 1 + now - envelope.StepTick(steps);
        }
        if (count >= periods.envelope) count = 0;  // the reset on the tick before a step
        s.EnvCount = (static_cast<uint64_t>(count) << 32) | (s.EnvCount & 0xFFFFFFFFu);
    }
    AdvanceUnheard(s, periods, audible, now);
    static_cast<GeneratorState&>(chip) = s;
    chip.RenderDone += now;
    chip.MixCount = mixCount;
    chip.TicksDue = ticksDue;
    chip.SumLeft = LeftOf(sum);
    chip.SumRight = RightOf(sum);
    chip.OutPos = static_cast<uint16_t>(pos);
    if (now < room) {
        chip.BufferFull = 1;  // the buffer filled with steps still owed
    } else {
        SpendBudget(chip);
    }
}

// Whether a call suits RenderHqMasked: no writes left, samples of at most 63 ticks, envelope
// steps countable by Divider, and generators that change about once a sample or more often
// (where fewer events leave whole samples of one mix, the event loop is cheaper: measured with
// make bench, the crossover lies near one event a sample).
bool SuitsMasks(const YmChip& chip) {
    if (chip.EventsDone < chip.EventCount) return false;
    if (chip.TickStep >= (62u << 16) || (chip.TicksDue >> 16) >= 63) return false;
    const Periods p = ReadPeriods(chip.Regs);
    const Audible a = AudibleOf(chip);
    const uint32_t room = static_cast<uint32_t>(chip.RenderBudget >> 32) - chip.RenderDone;
    if (a.envelope && uint64_t{room} * std::max(p.envelope, 1u) >= (uint64_t{1} << 32)) return false;
    // Events a sample, 16.16.
    uint64_t load = 0;
    for (int v = 0; v < 3; ++v) {
        if (a.tone[v]) load += chip.TickStep / std::max(p.tone[v], 1u);
    }
    if (a.noise) load += chip.TickStep / std::max(p.noise, 2u);
    if (a.envelope) load += chip.TickStep / std::max(p.envelope, 1u);
    return load >= (uint64_t{1} << 16);
}

}  // namespace

StereoMix CurrentMix(const YmChip& chip, const VolumeTableSet& tables) { return Mixer(chip, tables)(chip); }

void MixStereo(YmChip& chip, const VolumeTableSet& tables) {
    const StereoMix mix = CurrentMix(chip, tables);
    chip.SumLeft += mix.left;
    chip.SumRight += mix.right;
}

// Oversampled: the chip runs tick by tick. Rather than stepping and mixing every tick, the loop
// jumps from one generator event to the next (a toggle, a noise draw, an envelope step, an
// effect's write, the end of an output sample or of the budget) and sums the constant mix in
// between; a sample that no event falls in is the mix itself, with no sum and no division. An
// envelope of a short period is not followed step by step: its voices' share of each stretch
// comes in closed form (EnvelopeRun). A call whose generators change about once a sample or more
// often goes one sample at a time instead, counting the ticks each gate is open by bit masks
// (RenderHqMasked). The result is the same, tick for tick, as stepping every tick.
void RenderHqStereo16(YmChip& chip) {
    if (OwesNothing(chip)) return;
    const VolumeTablesInUse tables(*chip.Tables);
    if (SuitsMasks(chip)) {
        // The longest sample of the call in ticks (the first may be longer by the fraction it
        // carries), and whether a heard tone may toggle more than once in one.
        const uint32_t longest = std::max(chip.TicksDue >> 16, (chip.TickStep + 0xFFFFu) >> 16);
        const Audible a = AudibleOf(chip);
        bool twice = false;
        for (int v = 0; v < 3; ++v) twice = twice || (a.tone[v] && chip.Regs.tone_period(v) < longest);
        const bool once = !a.envelope || std::max(chip.Regs.envelope_period(), 1u) >= longest;
        using Renderer = void (*)(YmChip&, const VolumeTableSet&);
        // By bytes of a mask (1, 2, more), tones toggling twice in a sample, the envelope once.
        static constexpr Renderer kRenderers[3][2][2] = {
            {{RenderHqMasked<1, false, false>, RenderHqMasked<1, false, true>},
             {RenderHqMasked<1, true, false>, RenderHqMasked<1, true, true>}},
            {{RenderHqMasked<2, false, false>, RenderHqMasked<2, false, true>},
             {RenderHqMasked<2, true, false>, RenderHqMasked<2, true, true>}},
            {{RenderHqMasked<0, false, false>, RenderHqMasked<0, false, true>},
             {RenderHqMasked<0, true, false>, RenderHqMasked<0, true, true>}},
        };
        kRenderers[longest <= 8 ? 0 : longest <= 16 ? 1 : 2][twice][once](chip, *tables);
        return;
    }
    // An envelope that steps more than once a sample is summed in closed form; that needs it to
    // run undisturbed through the call (no restart) and a voice to follow it.
    bool closed = false;
    if ((uint64_t{std::max(chip.Regs.envelope_period(), 1u)} << 16) < chip.TickStep) {
        closed = chip.EventsDone >= chip.EventCount || !(chip.EventWrites & kEventRestart);
        bool followed = false;
        for (int v = 0; v < 3; ++v) followed = followed || !chip.FixedVolume[v];
        closed = closed && followed;
    }
    // A call without writes left has no event code in its loop.
    const bool events = chip.EventsDone < chip.EventCount;
    if (closed) {
        events ? RenderHq<true, true>(chip, *tables) : RenderHq<true, false>(chip, *tables);
    } else {
        events ? RenderHq<false, true>(chip, *tables) : RenderHq<false, false>(chip, *tables);
    }
}

namespace {

template <bool kClosedEnvelope, bool kEvents>
void RenderHq(YmChip& chip, const VolumeTableSet& tables) {
    PendingEvents events(chip);
    Mixer mixer(chip, tables);
    const WrittenLevels written(tables, events.Writes(chip));
    const Periods periods = ReadPeriods(chip.Regs);
    const Audible audible = AudibleWith(chip, events.Writes(chip));
    const uint32_t room = static_cast<uint32_t>(chip.RenderBudget >> 32) - chip.RenderDone;
    const uint32_t tickStep = chip.TickStep;
    const uint32_t limit = chip.OutLimit;
    int16_t* const out = chip.OutBuffer;
    GeneratorState s = chip;
    Audible stepped = audible;  // what the event loop follows
    if (kClosedEnvelope) stepped.envelope = false;
    HeardClock clock(s, periods, stepped);
    // Only built (a few thousand operations) when the envelope is summed in closed form.
    std::conditional_t<kClosedEnvelope, EnvelopeRun, NoEnvelopeRun> envelope(s, periods, mixer);
    uint32_t tones = s.ToneOut[0] | (s.ToneOut[1] << 1) | (s.ToneOut[2] << 2);
    uint32_t mixCount = chip.MixCount;
    uint32_t ticksDue = chip.TicksDue;  // 16.16
    Packed sum = Pack(chip.SumLeft, chip.SumRight);
    uint32_t pos = chip.OutPos;
    uint32_t gates = mixer.Gates(tones, s.NoiseOut);
    // Gates without a branch on the noise, whose output changes at no predictable tick (the
    // direct loops do better with the branch), from the mixer flags held in locals.
    const uint32_t toneOff = mixer.ToneOff();
    const uint32_t noiseOff = mixer.NoiseOff();
    auto gatesOf = [toneOff, noiseOff](uint32_t t, uint32_t noise) {
        return (t | toneOff) & (((0u - (noise & 1u)) & 7u) | noiseOff);
    };
    // The envelope voices' share by table when the envelope is stepped here and a voice follows it.
    const bool envelopeTable = !kClosedEnvelope && mixer.EnvelopeVoices() != 0;
    Mixer::EnvelopeTable shares;
    if (envelopeTable) mixer.FillEnvelopeTable(shares);
    auto mixOf = [&](uint32_t g) {
        if (kClosedEnvelope) return mixer.Fixed(g);
        if (!envelopeTable) return mixer.Fixed(g);
        return mixer.Fixed(g) + shares.share[g][static_cast<uint32_t>(s.EnvLevel) & 31u];
    };
    // The mix of ticks from + 1 .. to.
    auto stretch = [&](uint32_t from, uint32_t to, Packed mix) {
        Packed total = (to - from) * mix;
        if (kClosedEnvelope) total += envelope.Sum(from, to, gates);
        return total;
    };
    Packed mix = mixOf(gates);
    uint32_t eventDue = kEvents ? events.NextStep() : HeardClock::kNever;
    uint32_t clockDue = clock.Next();  // the next generator event
    uint32_t next = std::min(clockDue, eventDue);
    uint32_t now = 0;  // ticks made (and mixed) in this call

    for (;;) {
        const uint32_t dueWhole = ticksDue >> 16;
        const uint32_t toSample = dueWhole > mixCount ? dueWhole - mixCount : 1;
        const uint32_t span = std::min(toSample, room - now);
        const uint32_t end = now + span;
        if (next > end) {
            if (!kClosedEnvelope && span == toSample && mixCount == 0 && tickStep >= 0x10000) {
                // Whole samples of one mix, up to the next event or the end of the budget: each
                // one's average is the mix. With a sample at least a tick long, the next sample
                // ends TickStep (plus the fraction carried) ticks on.
                const int16_t left = static_cast<int16_t>(LeftOf(mix));
                const int16_t right = static_cast<int16_t>(RightOf(mix));
                const uint32_t last = std::min(next - 1, room);  // the last tick one may end on
                uint32_t length = span;
                do {
                    now += length;
                    ticksDue = (ticksDue & 0xFFFF) + tickStep;
                    out[pos] = left;
                    out[pos + 1] = right;
                    pos += 2;
                    length = ticksDue >> 16;
                } while (pos < limit && now + length <= last);
                if (pos >= limit || now >= room) break;
                continue;
            }
            sum += stretch(now, end, mix);
        } else {
            do {
                // The ticks before the event mix the old state; the event's own tick starts the
                // next stretch, of the new state.
                sum += stretch(now, next - 1, mix);
                now = next - 1;
                while (eventDue == next) {
                    const ChipEvent& e = events.Take();
                    ApplyEvent(e, chip, s, mixer, written);
                    if (e.restart) {
                        clock.RestartEnvelope(now);
                        clockDue = clock.Next();
                    }
                    eventDue = kEvents ? events.NextStep() : HeardClock::kNever;
                }
                if (clockDue == next) {
                    clock.Fire(s, tones, next);
                    clockDue = clock.Next();
                    gates = gatesOf(tones, s.NoiseOut);
                }
                mix = mixOf(gates);
                next = std::min(clockDue, eventDue);
            } while (next <= end);
            sum += stretch(now, end, mix);
        }
        now = end;
        mixCount += span;

        if (mixCount >= dueWhole) {
            // The sample is complete. TicksDue carries TickStep's fraction to the next sample.
            ticksDue += tickStep;
            uint32_t nextWhole = ticksDue >> 16;
            nextWhole = nextWhole > mixCount ? nextWhole - mixCount : 0;
            ticksDue = (nextWhole << 16) | (ticksDue & 0xFFFF);
            out[pos] = Average(LeftOf(sum), mixCount);
            out[pos + 1] = Average(RightOf(sum), mixCount);
            pos += 2;
            sum = 0;
            mixCount = 0;
            if (pos >= limit) break;  // a sample never straddles two buffers
        }
        if (now >= room) break;
    }

    for (int v = 0; v < 3; ++v) s.ToneOut[v] = static_cast<uint8_t>((tones >> v) & 1);
    clock.StoreCounts(s, now);
    if (kClosedEnvelope) {
        // The steps taken, and the count as stepping tick by tick leaves it.
        uint32_t count = static_cast<uint32_t>(s.EnvCount >> 32) + now;
        if (envelope.Steps() != 0) {
            EnvAdvance(s.EnvelopeStep, s.EnvLevel, s.EnvRunning, envelope.Steps());
            count = 1 + now - envelope.LastStep();
        }
        if (count >= periods.envelope) count = 0;  // the reset on the tick before a step
        s.EnvCount = (static_cast<uint64_t>(count) << 32) | (s.EnvCount & 0xFFFFFFFFu);
    }
    AdvanceUnheard(s, periods, audible, now);
    static_cast<GeneratorState&>(chip) = s;
    chip.EventsDone = events.Done(chip);
    chip.RenderDone += now;
    chip.MixCount = mixCount;
    chip.TicksDue = ticksDue;
    chip.SumLeft = LeftOf(sum);
    chip.SumRight = RightOf(sum);
    chip.OutPos = static_cast<uint16_t>(pos);
    if (now < room) {
        chip.BufferFull = 1;  // the buffer filled with steps still owed
    } else {
        SpendBudget(chip);
    }
}

}  // namespace

namespace {

// The direct renderer's generators as sample times: a generator's 16.16 count grows by TickStep
// every sample, and it changes on the sample whose step takes its count to its period. Between
// two changes nothing is stepped: the times of the next change follow from the count left after
// the last one. With A = period << 16, A = q * TickStep + r and a count c below TickStep after a
// change, the next change is q samples on, or q + 1 when r > c - no division per change in the
// usual case.
struct SampleTimer {
    uint64_t a = 0;      // the period in 16.16
    uint64_t q = 0;      // a / TickStep
    uint64_t r = 0;      // a % TickStep
    uint32_t due = 0;    // the sample (of the call) of the next change
    uint64_t count = 0;  // 16.16 count before the step of sample `base`
    uint32_t base = 0;

    void Start(uint32_t period, uint32_t tickStep) {
        a = uint64_t{period} << 16;
        q = a / tickStep;
        r = a % tickStep;
    }
    // The count before the step of sample i.
    uint64_t CountAt(uint32_t i, uint32_t tickStep) const { return count + uint64_t{i - base} * tickStep; }
    // The next change after one on sample i that left `after` (below a) for sample i + 1 onwards:
    // the first later sample whose step takes after + k * TickStep to a.
    uint32_t NextAfter(uint32_t i, uint64_t after, uint32_t tickStep) const {
        if (after < tickStep) return i + static_cast<uint32_t>(q + (r > after ? 1 : 0));
        return i + static_cast<uint32_t>((a - after + tickStep - 1) / tickStep);
    }
};

// The mix only changes where a heard generator changes or an effect writes; the samples in
// between are copies. Stores a run of one stereo pair.
// The pair goes out as one 32-bit word (built through memcpy, so in either byte order). Runs
// are a few samples long and their lengths follow no pattern, so a run of up to eight pairs is
// written as eight pairs whatever its length, without a branch on it: the pairs beyond the run
// lie before `limit` (the end of the call's samples), and the runs after it overwrite them.
inline void StoreRun(int16_t* out, uint32_t from, uint32_t to, uint32_t limit, Packed mix) {
    const int16_t pair[4] = {static_cast<int16_t>(LeftOf(mix)), static_cast<int16_t>(RightOf(mix)),
                             static_cast<int16_t>(LeftOf(mix)), static_cast<int16_t>(RightOf(mix))};
    uint64_t two;
    std::memcpy(&two, pair, sizeof two);
    int16_t* p = out + 2 * from;
    if (to - from <= 8 && from + 8 <= limit) {
        for (uint32_t k = 0; k < 4; ++k) std::memcpy(p + 4 * k, &two, sizeof two);
        return;
    }
    for (uint32_t n = to - from; n >= 2; n -= 2, p += 4) std::memcpy(p, &two, sizeof two);
    if ((to - from) & 1) std::memcpy(p, &two, sizeof(uint32_t));
}

// Direct, sample by sample, for a call whose envelope steps at least every other sample: the
// changes come too close together to jump between them, so each sample steps every generator,
// without a branch where a count passes its period at most once a sample (the usual case: the
// count drops by the period and the output flips under a mask). The first sample goes through
// StepChipFast's own arithmetic, which leaves every count below its period. The envelope walks
// its table of levels. The generators end the call in closed form, as in the jumping renderer.
void RenderDirectEachSample(YmChip& chip, Mixer& mixer, const WrittenLevels& written, const Periods& periods, PendingEvents& events,
                            int16_t* out, uint32_t samples) {
    const uint32_t ts = chip.TickStep;
    GeneratorState s = chip;
    uint32_t i = 0;
    auto applyEventsAt = [&](uint32_t sample) {
        for (uint32_t due = events.NextStep(); due != HeardClock::kNever && due - 1 <= sample; due = events.NextStep()) {
            ApplyEvent(events.Take(), chip, s, mixer, written);
        }
    };
    auto store = [&](uint32_t at, uint32_t tones, uint16_t noiseOut, uint32_t level) {
        const uint32_t gates = mixer.Gates(tones, noiseOut);
        Packed mix = mixer.Fixed(gates);
        for (uint32_t v = 0; v < mixer.EnvelopeVoices(); ++v) {
            if (gates & mixer.EnvelopeBit(v)) mix += mixer.EnvelopeLevel(v, level);
        }
        out[2 * at] = static_cast<int16_t>(LeftOf(mix));
        out[2 * at + 1] = static_cast<int16_t>(RightOf(mix));
    };

    applyEventsAt(0);
    TickGeneratorsFast(s, periods, ts);
    uint32_t tones = s.ToneOut[0] | (s.ToneOut[1] << 1) | (s.ToneOut[2] << 2);
    store(0, tones, s.NoiseOut, static_cast<uint32_t>(s.EnvLevel));
    i = 1;

    const EnvelopeRun levels(s, periods, mixer);
    const uint32_t envA = std::max(periods.envelope, 1u) << 16;
    const uint64_t envCount = s.EnvCount >> 16;  // before sample 1's step; never 0 here
    uint32_t nextSteps = static_cast<uint32_t>(envCount / envA);
    uint32_t envRest = static_cast<uint32_t>(envCount % envA);
    const uint32_t stepsPerSample = ts / envA;
    const uint32_t restPerSample = ts % envA;
    uint32_t walked = 0;

    // The envelope voices' share for each combination of open gates and each level, in a table
    // of this loop's own: the envelope run holds the same values, but reading them there in the
    // per-sample loop below measured a sixth slower.
    Packed envelopeMix[8][32];
    for (uint32_t gates = 0; gates < 8; ++gates) {
        for (uint32_t level = 0; level < 32; ++level) {
            Packed mix = 0;
            for (uint32_t v = 0; v < mixer.EnvelopeVoices(); ++v) {
                if (gates & mixer.EnvelopeBit(v)) mix += mixer.EnvelopeLevel(v, level);
            }
            envelopeMix[gates][level] = mix;
        }
    }

    Divider div[3] = {Divider(periods.tone[0] ? periods.tone[0] : 1), Divider(periods.tone[1] ? periods.tone[1] : 1),
                      Divider(periods.tone[2] ? periods.tone[2] : 1)};
    uint32_t c0 = s.ToneCount[0], c1 = s.ToneCount[1], c2 = s.ToneCount[2];
    const uint32_t a0 = div[0].d << 16, a1 = div[1].d << 16, a2 = div[2].d << 16;
    // Every tone's count passes its period at most once a sample (the usual case).
    const bool allOnce = a0 > ts && a1 > ts && a2 > ts;
    const Divider noiseDiv(periods.noise ? periods.noise : 2);
    uint32_t noiseCount = s.NoiseCount;
    uint32_t noiseState = s.NoiseState;
    uint16_t noiseOut = s.NoiseOut;

    auto once = [ts](uint32_t& c, uint32_t a) {
        c += ts;
        const uint32_t passed = c >= a ? 1u : 0u;
        c -= a & (0u - passed);
        return passed;
    };
    auto any = [ts](uint32_t& c, const Divider& d) {
        c += ts;
        const uint32_t whole = c >> 16;
        if (whole < d.d) return 0u;
        const uint32_t turns = d.Quotient(whole);
        c = ((whole - turns * d.d) << 16) | (c & 0xFFFF);
        return turns & 1u;
    };

    for (; i < samples; ++i) {
        if (events.NextStep() - 1 <= i) applyEventsAt(i);
        if (allOnce) {
            tones ^= once(c0, a0) | (once(c1, a1) << 1) | (once(c2, a2) << 2);
        } else {
            tones ^= any(c0, div[0]) | (any(c1, div[1]) << 1) | (any(c2, div[2]) << 2);
        }
        {
            uint32_t c = noiseCount + ts;
            const uint32_t whole = c >> 16;
            if (whole >= noiseDiv.d) {
                // One draw however many periods have passed.
                c = ((whole - noiseDiv.Quotient(whole) * noiseDiv.d) << 16) | (c & 0xFFFF);
                noiseOut = NoiseDraw(noiseState);
            }
            noiseCount = c;
        }
        walked += nextSteps;
        const uint32_t passed = envRest + restPerSample;
        const uint32_t over = passed >= envA ? 1u : 0u;
        nextSteps = stepsPerSample + over;
        envRest = passed - (envA & (0u - over));
        const uint32_t gates = mixer.Gates(tones, noiseOut);
        const Packed mix = mixer.Fixed(gates) + envelopeMix[gates][levels.LevelAt(walked)];
        out[2 * i] = static_cast<int16_t>(LeftOf(mix));
        out[2 * i + 1] = static_cast<int16_t>(RightOf(mix));
    }
}

// Ends a direct call that wrote `samples` samples: the generators as those steps leave them,
// the writes applied, the output position and the budget moved on.
void FinishDirectCall(YmChip& chip, const GeneratorState& end, const PendingEvents& events,
                      uint32_t samples, uint32_t budget) {
    static_cast<GeneratorState&>(chip) = end;
    chip.EventsDone = events.Done(chip);
    chip.OutPos = static_cast<uint16_t>(chip.OutPos + 2 * samples);
    chip.RenderDone += samples;
    if (chip.RenderDone < budget) {
        chip.BufferFull = 1;  // full with steps still owed
    } else {
        SpendBudget(chip);
    }
}

}  // namespace

namespace {
template <bool kEvents>
void RenderDirect(YmChip& chip, const VolumeTableSet& tables);
}  // namespace

// Direct: each sample is the mix after one StepChipFast. The loop jumps from one change of a
// heard generator (or one effect write) to the next and copies the mix in between; the
// generators end the call where that many StepChipFast calls leave them (AdvanceSamples, the
// steps in closed form), so only what is heard is followed sample by sample.
void RenderStereo16(YmChip& chip) {
    if (OwesNothing(chip)) return;
    const VolumeTablesInUse tables(*chip.Tables);
    if (chip.EventsDone < chip.EventCount) {
        RenderDirect<true>(chip, *tables);
    } else {
        RenderDirect<false>(chip, *tables);
    }
}

namespace {

// RenderStereo16 with (kEvents) or without writes left in the grant: a call without them has no
// event code in its loop.
template <bool kEvents>
void RenderDirect(YmChip& chip, const VolumeTableSet& tables) {
    PendingEvents events(chip);
    Mixer mixer(chip, tables);
    const WrittenLevels written(tables, events.Writes(chip));
    const Periods periods = ReadPeriods(chip.Regs);
    const Audible audible = AudibleWith(chip, events.Writes(chip));
    const uint32_t ts = chip.TickStep;
    const uint32_t budget = static_cast<uint32_t>(chip.RenderBudget >> 32);
    const uint32_t owed = budget - chip.RenderDone;
    const uint32_t room = (chip.OutLimit - chip.OutPos) / 2;
    const uint32_t samples = owed < room ? owed : room;
    int16_t* const out = chip.OutBuffer + chip.OutPos;
    constexpr uint32_t kNever = HeardClock::kNever;

    // An envelope that steps at least every other sample (and is not restarted by an effect)
    // puts a change on nearly every sample: step sample by sample then.
    bool everySample = audible.envelope && samples > 0 &&
                       (uint64_t{std::max(periods.envelope, 1u)} << 16) <= 2 * uint64_t{ts};
    everySample = everySample && !(events.Writes(chip) & kEventRestart);
    if (everySample) {
        const GeneratorState start = chip;
        RenderDirectEachSample(chip, mixer, written, periods, events, out, samples);
        GeneratorState end = start;
        AdvanceSamples(end, periods, ts, samples);
        FinishDirectCall(chip, end, events, samples, budget);
        return;
    }

    GeneratorState settled = chip;  // the generators in closed form, up to sample `settledAt`
    uint32_t settledAt = 0;
    GeneratorState s = chip;        // the heard outputs as the samples go by

    const Divider toneDiv[3] = {Divider(periods.tone[0] ? periods.tone[0] : 1),
                                Divider(periods.tone[1] ? periods.tone[1] : 1),
                                Divider(periods.tone[2] ? periods.tone[2] : 1)};
    const Divider noiseDiv(periods.noise ? periods.noise : 2);
    const Divider envDiv(periods.envelope ? periods.envelope : 1);
    SampleTimer tone[3], noise, env;
    for (int v = 0; v < 3; ++v) {
        tone[v].Start(toneDiv[v].d, ts);
        tone[v].count = s.ToneCount[v];
        // The first sample whose step takes the count to the period.
        const uint64_t c = uint64_t{s.ToneCount[v]} + ts;
        tone[v].due = !audible.tone[v] ? kNever
                      : c >= tone[v].a ? 0
                                       : static_cast<uint32_t>((tone[v].a - c + ts - 1) / ts);
    }
    noise.Start(noiseDiv.d, ts);
    noise.count = s.NoiseCount;
    {
        const uint64_t c = uint64_t{s.NoiseCount} + ts;
        noise.due = !audible.noise ? kNever : c >= noise.a ? 0 : static_cast<uint32_t>((noise.a - c + ts - 1) / ts);
    }
    env.Start(envDiv.d, ts);
    env.count = s.EnvCount >> 16;
    auto envelopeDue = [&](uint32_t i) -> uint32_t {
        // Steps are taken from the count before a sample's step: at once at a count of 0 (a
        // restart) or at the period.
        const uint64_t c = env.count;
        if ((c >> 16) == 0 || c >= env.a) return i;
        return i + static_cast<uint32_t>((env.a - c + ts - 1) / ts);
    };
    env.due = audible.envelope ? envelopeDue(0) : kNever;

    uint32_t tones = s.ToneOut[0] | (s.ToneOut[1] << 1) | (s.ToneOut[2] << 2);
    uint32_t gates = mixer.Gates(tones, s.NoiseOut);
    Packed mix = mixer.Mix(gates, s.EnvLevel);
    auto eventSample = [&events]() {
        if (!kEvents) return HeardClock::kNever;
        const uint32_t step = events.NextStep();
        return step == HeardClock::kNever ? HeardClock::kNever : step - 1;
    };
    uint32_t eventDue = eventSample();
    uint32_t i = 0;
    for (;;) {
        const uint32_t generatorDue =
            std::min(std::min(std::min(tone[0].due, tone[1].due), std::min(tone[2].due, noise.due)), env.due);
        // Volume writes up to the next generator change only change the mix: run from one to
        // the next without looking at the generators (an envelope restart takes the full way).
        // A write on the sample of the change applies here, before the change is made, as the
        // full way applies it.
        {
            // The envelope voices' share stays as it is (modulo 2^64, so exactly).
            const Packed envelopeShare = mix - mixer.Fixed(gates);
            while (eventDue <= generatorDue && eventDue < samples && !events.Peek().restart) {
                StoreRun(out, i, eventDue, samples, mix);
                i = eventDue;
                do {
                    ApplyVolume(events.Take(), chip, mixer, written);
                    eventDue = eventSample();
                } while (eventDue == i && !events.Peek().restart);
                mix = mixer.Fixed(gates) + envelopeShare;
            }
        }
        const uint32_t next = std::min(generatorDue, eventDue);
        const uint32_t runEnd = std::min(next, samples);
        StoreRun(out, i, runEnd, samples, mix);
        i = runEnd;
        if (i >= samples) break;  // writes where the call stops stay pending

        // Writes apply before the sample they fall on is stepped.
        while (eventDue == i) {
            const ChipEvent& e = events.Take();
            ApplyEvent(e, chip, s, mixer, written);
            if (e.restart) {
                AdvanceSamples(settled, periods, ts, i - settledAt);
                settledAt = i;
                settled.RestartEnvelope(e.value);
                env.count = env.CountAt(i, ts) & 0xFFFF;  // the count restarts, its fraction stays
                env.base = i;
                env.due = envelopeDue(i);
            }
            eventDue = eventSample();
        }
        for (int v = 0; v < 3; ++v) {
            if (tone[v].due != i) continue;
            const uint32_t period = toneDiv[v].d;
            const uint64_t c = tone[v].CountAt(i, ts) + ts;
            const uint32_t whole = static_cast<uint32_t>(c >> 16);
            uint32_t rest = whole - period;
            if (rest < period) {
                tones ^= 1u << v;
            } else {
                const uint32_t turns = toneDiv[v].Quotient(whole);
                tones ^= (turns & 1u) << v;
                rest = whole - turns * period;
            }
            const uint64_t after = (uint64_t{rest} << 16) | (c & 0xFFFF);
            tone[v].count = after;
            tone[v].base = i + 1;
            tone[v].due = tone[v].NextAfter(i, after, ts);
        }
        if (noise.due == i) {
            // One draw however many periods have passed.
            const uint64_t c = noise.CountAt(i, ts) + ts;
            uint32_t rest = static_cast<uint32_t>(c >> 16) - noiseDiv.d;
            if (rest >= noiseDiv.d) rest -= noiseDiv.Quotient(rest) * noiseDiv.d;
            s.NoiseOut = NoiseDraw(s.NoiseState);
            const uint64_t after = (uint64_t{rest} << 16) | (c & 0xFFFF);
            noise.count = after;
            noise.base = i + 1;
            noise.due = noise.NextAfter(i, after, ts);
        }
        if (env.due == i) {
            const uint64_t c = env.CountAt(i, ts);
            uint32_t whole = static_cast<uint32_t>(c >> 16);
            if (whole == 0) whole = envDiv.d;
            uint32_t steps = 1;
            uint32_t rest = whole - envDiv.d;
            if (rest >= envDiv.d) {
                steps = envDiv.Quotient(whole);
                rest = whole - steps * envDiv.d;
            }
            EnvAdvance(s.EnvelopeStep, s.EnvLevel, s.EnvRunning, steps);
            const uint64_t after = (uint64_t{rest} << 16) | (c & 0xFFFF);
            env.count = after + ts;
            env.base = i + 1;
            env.due = env.NextAfter(i, after, ts);
        }
        gates = mixer.Gates(tones, s.NoiseOut);
        mix = mixer.Mix(gates, s.EnvLevel);
    }

    AdvanceSamples(settled, periods, ts, samples - settledAt);
    FinishDirectCall(chip, settled, events, samples, budget);
}

}  // namespace

}  // namespace plinkbox
