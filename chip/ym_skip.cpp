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
void Finish(YmChipState& chip, uint32_t done, uint32_t budget) {
    chip.RenderDone = done;
    if (done < budget) {
        chip.BufferFull = true;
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

// Steps of the grant up to step `end` are made: the writes that fall before it apply in order,
// the generators settled up to each envelope restart first (SetEnvelopeShape settles).
void TakeSteps(YmChipState& chip, uint32_t end) {
    uint32_t made = chip.RenderDone;
    while (chip.EventsDone < chip.EventCount && chip.Events[chip.EventsDone].at < end) {
        const ChipEvent& event = chip.Events[chip.EventsDone++];
        if (event.restart && event.at > made) {
            chip.Skip.unsettled += event.at - made;
            made = event.at;
        }
        chip.Apply(event);
    }
    chip.Skip.unsettled += end - made;
}

}  // namespace

// Both modes: steps up to the end of the wanted sample are taken without a look at the sample
// clock; the call in which it ends fills the (one-pair) buffer and keeps what is still owed, as a
// renderer does when its buffer fills.
void SkipSteps(YmChipState& chip) {
    const uint32_t budget = static_cast<uint32_t>(chip.RenderBudget >> 32);
    const uint32_t owed = budget - chip.RenderDone;
    YmChipState::SkipState& skip = chip.Skip;
    if (owed < skip.left) {
        skip.left -= owed;
        TakeSteps(chip, budget);
        SpendBudget(chip);
        return;
    }
    const uint32_t taken = static_cast<uint32_t>(skip.left);
    skip.left = 0;
    TakeSteps(chip, chip.RenderDone + taken);
    chip.OutPos = static_cast<uint16_t>(chip.OutLimit);
    if (!skip.samples) {
        chip.MixCount = 0;
        chip.TicksDue = skip.ticksDueAfter;
    }
    Finish(chip, chip.RenderDone + taken, budget);
}

void YmChipState::BeginSkip(uint64_t samples) {
    const bool oversampled = Oversampled;
    Skip = SkipState{};
    Skip.wanted = samples;
    Skip.samples = oversampled ? 0 : 1;
    Skip.active = 1;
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

uint64_t YmChipState::EndSkip() {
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
    Skip.active = 0;
    Settle();
    return ended;
}

void YmChipState::SkipGrant(uint64_t grant, const ChipEvent* restart, uint8_t wrote,
                            const uint8_t* levels) {
    const uint32_t made = static_cast<uint32_t>(grant >> 32);
    if (restart != nullptr) {
        Skip.unsettled += restart->at;
        Apply(*restart);
        Skip.unsettled += made - restart->at;
    } else {
        Skip.unsettled += made;
    }
    for (int v = 0; v < 3; ++v) {
        if (wrote & (1u << v)) Apply(ChipEvent{0, static_cast<uint8_t>(v), levels[v], 0});
    }
    Skip.left -= made;
    RenderBudget = grant & 0xFFFFFFFFu;
    RenderDone = 0;
}

void YmChipState::SettleSkipped() {
    const Periods periods = ReadPeriods(Regs);
    if (Skip.samples) {
        AdvanceSamples(*this, periods, TickStep, Skip.unsettled);
    } else {
        AdvanceUnheard(*this, periods, kNothingHeard, Skip.unsettled);
    }
    Skip.unsettled = 0;
}

}  // namespace plinkbox
