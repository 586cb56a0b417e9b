#include "engine/engine.h"

#include <algorithm>

#include "chip/ym_render.h"
#include "common/fpu_environment.h"
#include "engine/stereo_volume.h"
#include "engine/timing.h"

namespace plinkbox {

namespace {

// Pairs per fill call: a fill works through a block of at most 65535 values (OutPos is 16-bit);
// how a render is cut into fills does not change what it renders.
constexpr size_t kChunkPairs = 16320;

// The farthest a seek goes: past the end of the longest song the loader takes (64 MiB of
// frames play for about 27 hours) by far, so a song played once is still left at its end, and
// near enough that neither ms x rate nor the skip's count of chip ticks (about 2^24 a second)
// passes 64 bits.
constexpr int64_t kMaxSeekMs = int64_t{1} << 36;  // about 2.2 years

// round(ms * rate / 1000), ties to even, in integers.
uint64_t PairsAt(int64_t ms, uint32_t rate) {
    const uint64_t scaled = static_cast<uint64_t>(ms) * rate;
    uint64_t pairs = scaled / 1000;
    const uint64_t rest = scaled % 1000;
    if (rest > 500 || (rest == 500 && (pairs & 1))) ++pairs;
    return pairs;
}

}  // namespace

Engine::Engine() {
    Retime();
    RebuildTables();
    Restart();
}

void Engine::Load(YmSong song) {
    // The seek's table first: if it cannot be had, the song playing now stays.
    if (song.FrameWidth() == 16 && !skipMemo_) {
        skipMemo_ = std::make_unique<EffectSkipMemo>();
        sequencer_.SkipMemo = skipMemo_.get();
    }
    song_ = std::move(song);
    sequencer_.BindSong(*song_);
    Retime();
    Restart();
}

void Engine::Unload() {
    sequencer_.UnbindSong();
    song_.reset();
    Retime();
    Restart();
}

bool Engine::SetSampleRate(uint32_t hz) {
    if (hz < kMinRate || hz > kMaxRate) return false;
    if (hz == rate_) return true;
    const int64_t at = PositionMs();
    rate_ = hz;
    Retime();
    SeekMs(at);
    return true;
}

void Engine::SetOversampled(bool oversampled) {
    if (oversampled == oversampled_) return;
    const int64_t at = PositionMs();
    oversampled_ = oversampled;
    Retime();
    SeekMs(at);
}

bool Engine::SetStereo(int preset) {
    if (preset < 0 || preset >= kStereoPresets) return false;
    preset_ = preset;
    RebuildTables();
    return true;
}

bool Engine::SetVolume(int volume) {
    if (volume < 0 || volume > 255) return false;
    volume_ = volume;
    RebuildTables();
    return true;
}

bool Engine::SetMute(int voiceMask) {
    if (voiceMask < 0 || voiceMask > kVoiceMask) return false;
    mute_ = voiceMask;
    RebuildTables();
    return true;
}

bool Engine::SetSeparation(int percent) {
    if (percent < 0 || percent > kFullSeparation) return false;
    separation_ = percent;
    return true;
}

void Engine::SetLoop(bool loop) {
    loop_ = loop;
    sequencer_.Loop = loop;
}

bool Engine::SetClock(uint32_t hz) {
    if (hz != 0 && (hz < kMinClock || hz > kMaxClock)) return false;
    const uint32_t before = sequencer_.ChipClock;
    clock_ = hz;
    Retime();
    // The frames keep their length: the same pair is the same point of the song.
    if (sequencer_.ChipClock != before) Seek(position_);
    return true;
}

bool Engine::SetFrameRate(uint32_t millihertz) {
    if (millihertz != 0 && (millihertz < kMinFrameRate || millihertz > kMaxFrameRate)) return false;
    const uint32_t before = sequencer_.FrameRate;
    frameRate_ = millihertz;
    Retime();
    // The same frame and fraction of it: the time scales by the old rate over the new.
    if (sequencer_.FrameRate != before)
        Seek(ScaledRounded(position_, before, sequencer_.FrameRate));
    return true;
}

int64_t Engine::DurationMs() const {
    return static_cast<int64_t>(FramesToMs(Frames(), sequencer_.FrameRate));
}

// The timing of the song: its clock and frame rate, or those set, at the chosen output rate.
void Engine::Retime() {
    const uint32_t clock = clock_ ? clock_ : song_ ? SongChipClock(*song_) : kDefaultChipClock;
    const uint32_t frameRate = frameRate_ ? frameRate_
                               : song_    ? SongFrameRate(*song_)
                                          : kDefaultFrameRate;
    SetTiming(sequencer_, chip_, rate_, clock, frameRate);
    // Oversampling averages the whole chip ticks each sample spans. Below 768 kHz a chip at 96 kHz
    // (a tick is eight clock periods) has samples shorter than a tick: each sample is the tick
    // it falls in, which is what direct rendering makes of it, and the two qualities are one.
    chip_.SetOversampled(oversampled_ && chip_.TickStep() >= 0x10000);
}

void Engine::RebuildTables() {
    BuildLevelTables(tables_, PresetPanLevels(preset_), static_cast<uint8_t>(volume_),
                     static_cast<uint8_t>(mute_));
}

// The start of the song: a chip at rest (registers cleared, generators stopped, noise state 0)
// with this player's timing, renderer and tables, and the sequencer at frame 0.
void Engine::Restart() {
    YmChip rest;
    rest.SetTickStep(chip_.TickStep());
    rest.SetOversampled(chip_.Oversampled());
    rest.SetTables(&tables_);
    rest.Rewind();
    rest.ResetRenderState(nullptr);
    chip_ = rest;
    sequencer_.ResetPlayState(chip_.Oversampled());
    sequencer_.Loop = loop_;
    position_ = 0;
}

// Fills `out` with up to `pairs` pairs, block by block (seeking skips in one fill of its own).
void Engine::Fill(int16_t* out, size_t pairs, size_t& produced) {
    while (produced < pairs && sequencer_.Playable() && !sequencer_.Finished) {
        const size_t chunk = std::min(pairs - produced, kChunkPairs);
        chip_.SetOutput(out + 2 * produced, static_cast<uint32_t>(2 * chunk));
        plinkbox::Fill(sequencer_, chip_);
        produced += chip_.Written() / 2;
        // A fill stops short of a full block only at the end of the song; anything else would
        // be a song that cannot advance, and must not hang the caller.
        if (!chip_.OutputFull() && !sequencer_.Finished) break;
    }
}

size_t Engine::Render(int16_t* out, size_t pairs) {
    if (out == nullptr) return 0;
    const FpuEnvironment fpu;  // the effect clock's doubles, whatever the caller's FPU state
    size_t produced = 0;
    Fill(out, pairs, produced);
    // The chip renders the preset's full width; a narrower one is a pass over what it wrote.
    if (separation_ != kFullSeparation) SeparateStereo(out, produced, separation_);
    position_ += produced;
    return produced;
}

void Engine::Seek(uint64_t pairs) {
    Restart();
    if (pairs == 0 || !sequencer_.Playable()) return;
    const FpuEnvironment fpu;
    // One fill into a buffer of one pair, which the skipping renderer fills when the last
    // wanted sample ends: the sequencer stops there as it stops at any full buffer.
    chip_.BeginSkip(pairs);
    // What a skip learns holds for this song at these settings only.
    if (skipMemo_) skipMemo_->Forget();
    chip_.SetOutput(skipTarget_, 2);
    plinkbox::Fill(sequencer_, chip_);
    position_ = chip_.EndSkip();
}

void Engine::SeekMs(int64_t ms) {
    Seek(ms <= 0 ? 0 : PairsAt(std::min(ms, kMaxSeekMs), rate_));
}

int64_t Engine::PositionMs() const {
    return static_cast<int64_t>((position_ * 1000 + rate_ / 2) / rate_);
}

}  // namespace plinkbox
