#include "chip/ym_render.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "chip/generator_math.h"
#include "chip/render_parts.h"

namespace plinkbox {

namespace {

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
Audible AudibleWith(const YmChipState& s, uint32_t writes) {
    Audible a = AudibleOf(s);
    for (int v = 0; v < 3; ++v) {
        if (!(writes & (1u << v))) continue;
        a.tone[v] = a.tone[v] || s.ToneOn[v];
        a.noise = a.noise || s.NoiseOn[v];
    }
    if (writes & kEventRestart) a.envelope = true;
    return a;
}

// The events of a grant still to apply in this call, as the tick (or sample) of the call before
// which each applies.
class PendingEvents {
  public:
    explicit PendingEvents(const YmChipState& chip) : start_(chip.RenderDone) {
        if (chip.EventCount != 0) {
            next_ = chip.Events + chip.EventsDone;
            end_ = chip.Events + chip.EventCount;
        }
    }

    // What the writes left may touch (EventWrites; nothing when none is left).
    uint32_t Writes(const YmChipState& chip) const { return next_ != end_ ? chip.EventWrites : 0u; }
    // The call step (1 = the first) before which the next event applies; kNever when none is left.
    uint32_t NextStep() const {
        if (next_ == end_) return HeardClock::kNever;
        return next_->at > start_ ? next_->at - start_ + 1 : 1;
    }
    const ChipEvent& Take() { return *next_++; }
    // The next event; only while one is left.
    const ChipEvent& Peek() const { return *next_; }
    uint32_t Done(const YmChipState& chip) const {
        return chip.EventCount != 0 ? static_cast<uint32_t>(next_ - chip.Events) : chip.EventsDone;
    }

  private:
    const ChipEvent* next_ = nullptr;
    const ChipEvent* end_ = nullptr;
    uint32_t start_;
};

// A volume write (not a restart), as ApplyEvent makes it: the register and the mix.
[[gnu::always_inline]] inline void ApplyVolume(const ChipEvent& e, YmChipState& chip, Mixer& mixer,
                                               const WrittenLevels& written) {
    uint8_t& reg = chip.Regs.r[8 + e.voice];
    mixer.ChangeLevel(e.voice, written.Delta(e.voice, reg, e.value));
    reg = e.value;
}

// An event applied to a renderer's working copy: the volume register (and the mix), or the
// envelope restarted as SetEnvelopeShape restarts it.
void ApplyEvent(const ChipEvent& e, YmChipState& chip, GeneratorState& s, Mixer& mixer,
                const WrittenLevels& written) {
    if (e.restart) {
        chip.Regs.r[13] = e.value;
        s.RestartEnvelope(e.value);
    } else {
        ApplyVolume(e, chip, mixer, written);
    }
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
            for (uint32_t k = 0; k < known; ++k)
                sums_[gates][k + 1] = sums_[gates][k] + table_.share[gates][level_[k]];
        }
        current_ = level_[0];
        const uint32_t count = static_cast<uint32_t>(s.EnvCount >> 32);
        stepDue_ = TicksToEnvelopeStep(count, p.envelope);
    }

    // What the envelope voices open in `gates` add over ticks from + 1 .. to; the envelope steps
    // on through them whatever the gates.
    Packed Sum(uint32_t from, uint32_t to, uint32_t gates) {
        const Packed* share = table_.share[gates];
        if (to < stepDue_)
            return (to - from) * share[current_];     // no step: the current level throughout
        const uint32_t before = stepDue_ - 1 - from;  // ticks at the current step
        const uint32_t taken = 1 + divider_.Quotient(to - stepDue_);  // steps in the stretch
        const uint32_t lastStart = stepDue_ + (taken - 1) * period_;
        const uint32_t last = to - lastStart + 1;  // ticks at the last of them
        const uint32_t first = steps_;
        steps_ += taken;
        stepDue_ = lastStart + period_;
        const uint32_t level = LevelAt(steps_);
        const Packed total = before * share[current_] +
                             period_ * (SumTo(gates, steps_) - SumTo(gates, first + 1)) +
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
        return lead + (beyond >> cycleShift_) * cycle +
               (sums[kLead + (beyond & ((1u << cycleShift_) - 1))] - lead);
    }

    uint32_t period_;
    Divider divider_;
    uint32_t cycleShift_;
    uint32_t steps_ = 0;  // steps taken in this call
    uint32_t stepDue_;    // the tick of the next step
    uint32_t current_;    // the current step's level
    uint8_t level_[kSteps + 1];
    Mixer::EnvelopeTable table_;
    Packed sums_[8][kSteps + 2];
};

// In place of an EnvelopeRun where the envelope is stepped, not summed.
struct NoEnvelopeRun {
    NoEnvelopeRun(const GeneratorState&, const Periods&, const Mixer&) {}
    Packed Sum(uint32_t, uint32_t, uint32_t) const { return 0; }
    uint32_t Steps() const { return 0; }
    uint32_t LastStep() const { return 0; }
};

}  // namespace

StereoMix CurrentMix(const YmChipState& chip, const VolumeTableSet& tables) {
    return Mixer(chip, tables)(chip);
}

void MixStereo(YmChipState& chip, const VolumeTableSet& tables) {
    const StereoMix mix = CurrentMix(chip, tables);
    chip.SumLeft += mix.left;
    chip.SumRight += mix.right;
}

namespace {

// Oversampled: the chip runs tick by tick. Rather than stepping and mixing every tick, the loop
// jumps from one generator event to the next (a toggle, a noise draw, an envelope step, an
// effect's write, the end of an output sample or of the budget) and sums the constant mix in
// between; a sample that no event falls in is the mix itself, with no sum and no division. With
// kClosedEnvelope, an envelope of a short period is not followed step by step: its voices' share
// of each stretch comes in closed form (EnvelopeRun). kEvents: the call has writes left to apply
// (a call without them has no event code in its loop). The result is the same, tick for tick, as
// stepping every tick.
template <bool kClosedEnvelope, bool kEvents>
void RenderOversampled(YmChipState& chip, const VolumeTableSet& tables) {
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
            EndSample(out, pos, sum, mixCount, ticksDue, tickStep);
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
    EndOversampledCall(chip, now, room, mixCount, ticksDue, sum, pos);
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
    uint64_t CountAt(uint32_t i, uint32_t tickStep) const {
        return count + uint64_t{i - base} * tickStep;
    }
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
void RenderDirectEachSample(YmChipState& chip, Mixer& mixer, const WrittenLevels& written,
                            const Periods& periods, PendingEvents& events, int16_t* out,
                            uint32_t samples) {
    const uint32_t ts = chip.TickStep;
    GeneratorState s = chip;
    uint32_t i = 0;
    auto applyEventsAt = [&](uint32_t sample) {
        for (uint32_t due = events.NextStep(); due != HeardClock::kNever && due - 1 <= sample;
             due = events.NextStep()) {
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

    Divider div[3] = {Divider(periods.tone[0] ? periods.tone[0] : 1),
                      Divider(periods.tone[1] ? periods.tone[1] : 1),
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
void FinishDirectCall(YmChipState& chip, const GeneratorState& end, const PendingEvents& events,
                      uint32_t samples, uint32_t budget) {
    static_cast<GeneratorState&>(chip) = end;
    chip.EventsDone = events.Done(chip);
    chip.OutPos = static_cast<uint16_t>(chip.OutPos + 2 * samples);
    chip.RenderDone += samples;
    if (chip.RenderDone < budget) {
        chip.BufferFull = true;  // full with steps still owed
    } else {
        SpendBudget(chip);
    }
}

}  // namespace

namespace {

// Direct: each sample is the mix after one StepChipFast. The loop jumps from one change of a
// heard generator (or one effect write) to the next and copies the mix in between; the
// generators end the call where that many StepChipFast calls leave them (AdvanceSamples, the
// steps in closed form), so only what is heard is followed sample by sample. kEvents: the call
// has writes left to apply (a call without them has no event code in its loop). kEachSample:
// the call steps sample by sample instead (RenderDirectEachSample), where the envelope changes
// the mix on nearly every sample (SuitsEachSample).
template <bool kEvents, bool kEachSample>
void RenderDirect(YmChipState& chip, const VolumeTableSet& tables) {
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

    if constexpr (kEachSample) {
        const GeneratorState start = chip;
        RenderDirectEachSample(chip, mixer, written, periods, events, out, samples);
        GeneratorState end = start;
        AdvanceSamples(end, periods, ts, samples);
        FinishDirectCall(chip, end, events, samples, budget);
        return;
    }

    GeneratorState settled = chip;  // the generators in closed form, up to sample `settledAt`
    uint32_t settledAt = 0;
    GeneratorState s = chip;  // the heard outputs as the samples go by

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
        noise.due = !audible.noise ? kNever
                    : c >= noise.a ? 0
                                   : static_cast<uint32_t>((noise.a - c + ts - 1) / ts);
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
            std::min(std::min(std::min(tone[0].due, tone[1].due), std::min(tone[2].due, noise.due)),
                     env.due);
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

// A direct call whose envelope steps at least every other sample (and is not restarted by an
// effect) has a change on nearly every sample: jumping from change to change gains nothing.
bool SuitsEachSample(const YmChipState& chip) {
    const uint32_t writes = chip.EventsDone < chip.EventCount ? chip.EventWrites : 0u;
    if (writes & kEventRestart) return false;
    if ((chip.OutLimit - chip.OutPos) / 2 == 0) return false;
    if ((uint64_t{std::max(chip.Regs.envelope_period(), 1u)} << 16) > 2 * uint64_t{chip.TickStep})
        return false;
    return AudibleWith(chip, writes).envelope;
}

// An oversampled call whose envelope steps more than once a sample sums the envelope voices'
// share in closed form; that needs the envelope to run undisturbed through the call (no restart)
// and a voice to follow it.
bool SuitsClosedEnvelope(const YmChipState& chip) {
    if ((uint64_t{std::max(chip.Regs.envelope_period(), 1u)} << 16) >= chip.TickStep) return false;
    if (chip.EventsDone < chip.EventCount && (chip.EventWrites & kEventRestart)) return false;
    return !chip.FixedVolume[0] || !chip.FixedVolume[1] || !chip.FixedVolume[2];
}

}  // namespace

// The one place that chooses the renderer, call by call. Every renderer gives the same output,
// value for value, as stepping the chip tick by tick (oversampled) or sample by sample (direct)
// would; there are several for speed, each fastest on its own kind of call (make bench, the dense
// song, a minute at 44100 Hz: a plain loop stepping and mixing every tick renders it at about
// 355x real time, these oversampled renderers at about 1570x, direct at about 4800x):
//   - skipping (BeginSkip .. EndSkip): no output; counts steps and settles the generators in
//     closed form, for seeking;
//   - oversampled, generators that change about once a sample or more often and no writes:
//     bit masks, one sample at a time (RenderOversampledMasked), in the instance for the sample's
//     length in ticks, tones toggling more than once a sample, the envelope stepping at most once;
//   - oversampled otherwise: jumping from one generator event to the next (RenderOversampled),
//     with the envelope summed in closed form where it steps more than once a sample;
//   - direct, an envelope stepping at least every other sample: sample by sample;
//   - direct otherwise: jumping from one heard change to the next (RenderDirect).
// A call with writes left runs an instance with event code; one without runs one with none.
void YmChipState::Render() {
    if (OwesNothing(*this)) return;
    if (Skip.active) return SkipSteps(*this);
    const VolumeTablesInUse tables(*Tables);
    const bool events = EventsDone < EventCount;
    if (!Oversampled) {
        if (SuitsEachSample(*this)) return RenderDirect<true, true>(*this, *tables);
        return events ? RenderDirect<true, false>(*this, *tables)
                      : RenderDirect<false, false>(*this, *tables);
    }
    if (SuitsMasks(*this)) {
        // The longest sample of the call in ticks (the first may be longer by the fraction it
        // carries), and whether a heard tone may toggle more than once in one.
        const uint32_t longest = std::max(TicksDue >> 16, (TickStep + 0xFFFFu) >> 16);
        const Audible a = AudibleOf(*this);
        bool twice = false;
        for (int v = 0; v < 3; ++v) twice = twice || (a.tone[v] && Regs.tone_period(v) < longest);
        const bool once = !a.envelope || std::max(Regs.envelope_period(), 1u) >= longest;
        using Renderer = void (*)(YmChipState&, const VolumeTableSet&);
        // By bytes of a mask (1, 2, more), tones toggling twice in a sample, the envelope once.
        static constexpr Renderer kMasked[3][2][2] = {
            {{RenderOversampledMasked<1, false, false>, RenderOversampledMasked<1, false, true>},
             {RenderOversampledMasked<1, true, false>, RenderOversampledMasked<1, true, true>}},
            {{RenderOversampledMasked<2, false, false>, RenderOversampledMasked<2, false, true>},
             {RenderOversampledMasked<2, true, false>, RenderOversampledMasked<2, true, true>}},
            {{RenderOversampledMasked<0, false, false>, RenderOversampledMasked<0, false, true>},
             {RenderOversampledMasked<0, true, false>, RenderOversampledMasked<0, true, true>}},
        };
        return kMasked[longest <= 8 ? 0 : longest <= 16 ? 1 : 2][twice][once](*this, *tables);
    }
    if (SuitsClosedEnvelope(*this)) {
        return events ? RenderOversampled<true, true>(*this, *tables)
                      : RenderOversampled<true, false>(*this, *tables);
    }
    return events ? RenderOversampled<false, true>(*this, *tables)
                  : RenderOversampled<false, false>(*this, *tables);
}

}  // namespace plinkbox
