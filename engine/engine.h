// Engine: one song, one sequencer, one chip, its level tables and its settings - the
// engine behind plinkbox::Player and the C player API. Engines share nothing, so any number of
// them may render at once on different threads.
//
//   Engine engine;                   // 44100 Hz, oversampled, preset 1 (abc), volume 255, no loop
//   engine.Load(song);               // a parsed YmSong; the engine keeps a copy (shared data)
//   engine.SetSampleRate(48000);     // settings at any time; the position in time is kept
//   engine.SetSeparation(50);        // each side 3/4 its own, 1/4 the other's (100: as rendered)
//   while (size_t n = engine.Render(pcm, 1024)) ...;   // L,R pairs; fewer only at the end
//   engine.SeekMs(90000);            // exact: as if rendered from the start and dropped
//
// Timing is that of CYmEngine (engine/timing.h) at the chip clock and frame rate in use: the
// song's own (SongChipClock, SongFrameRate) unless set (SetClock, SetFrameRate). At 2 MHz and
// 50 Hz, at 11025, 22050 and 44100 Hz, an engine renders exactly what CYmEngine renders from a
// new chip.
// Unlike the exported library's one chip, an engine's chip starts from rest (noise state 0) at
// every load and seek, which is what makes a seek reproduce the render from the start.
//
// Rendering and seeking allocate nothing (loading a song with effects allocates the table in
// which a seek remembers the frames it has gone through, a little over half a megabyte, once per
// engine). One thread at a time uses an engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "chip/volume_tables.h"
#include "chip/ym_chip.h"
#include "loader/ym_song.h"
#include "sequencer/sequencer.h"

namespace plinkbox {

class Engine {
  public:
    static constexpr uint32_t kMinRate = 8000;
    static constexpr uint32_t kMaxRate = 96000;
    static constexpr uint32_t kMinClock = 100000;  // Hz, a clock set by SetClock
    static constexpr uint32_t kMaxClock = 4000000;
    static constexpr uint32_t kMinFrameRate = 1000;  // millihertz, a frame rate set by SetFrameRate
    static constexpr uint32_t kMaxFrameRate = 1000000;
    static constexpr int kVoiceMask = 7;

    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Binds `song` and goes to its start.
    void Load(YmSong song);
    void Unload();
    bool HasSong() const { return song_.has_value(); }
    const YmSong* Song() const { return song_ ? &*song_ : nullptr; }

    // Settings; false (and nothing changed) for a value out of range.
    bool SetSampleRate(uint32_t hz);  // kMinRate..kMaxRate
    void SetOversampled(bool oversampled);
    bool SetStereo(int preset);       // 0..6
    bool SetVolume(int volume);       // 0..255
    bool SetMute(int voiceMask);      // bits 0..2: voices A..C
    bool SetSeparation(int percent);  // 0..100 (engine/stereo_volume.h); 100, the preset as it is
    void SetLoop(bool loop);
    // The chip clock in Hz (kMinClock..kMaxClock) and the frame rate in millihertz
    // (kMinFrameRate..kMaxFrameRate) to play at; 0 for the song's own. A change goes on from the
    // same point of the song: a new clock at the same time (the frames are as long as before), a
    // new frame rate at the same frame and fraction of a frame, found by an exact seek.
    bool SetClock(uint32_t hz);
    bool SetFrameRate(uint32_t millihertz);
    uint32_t Clock() const { return sequencer_.ChipClock; }      // in use
    uint32_t FrameRate() const { return sequencer_.FrameRate; }  // in use, millihertz
    uint32_t SampleRate() const { return rate_; }
    bool Oversampled() const { return oversampled_; }
    int Stereo() const { return preset_; }
    int Volume() const { return volume_; }
    int Mute() const { return mute_; }
    int Separation() const { return separation_; }
    bool Loop() const { return loop_; }

    // Renders up to `pairs` L,R pairs into `out`; fewer only when a song played once ends.
    size_t Render(int16_t* out, size_t pairs);
    // Goes to `pairs` pairs from the start, as rendering that far would, without rendering.
    void Seek(uint64_t pairs);
    void SeekMs(int64_t ms);                         // to round(ms * rate / 1000) pairs
    uint64_t Position() const { return position_; }  // pairs since the start
    int64_t PositionMs() const;                      // rounded
    bool Finished() const { return sequencer_.Finished != 0; }

    uint32_t Frames() const { return song_ ? song_->frameCount : 0; }
    uint32_t LoopFrame() const { return song_ ? song_->loopFrame : 0; }
    int64_t DurationMs() const;  // the frames at the frame rate in use, rounded
    const YmChip& Chip() const { return chip_; }
    // Frames the last seek took from what it had learnt of the song (0 without effects).
    uint64_t SeekFramesRemembered() const { return skipMemo_ ? skipMemo_->Hits() : 0; }
    // Passes of the effect clock this engine has run, rendering and seeking (0 without effects).
    uint64_t EffectPasses() const { return sequencer_.EffectPasses; }

  private:
    void Retime();
    void Restart();
    void RebuildTables();
    void Fill(int16_t* out, size_t pairs, size_t& produced);

    Sequencer sequencer_;
    YmChip chip_;
    VolumeTableBank tables_;
    std::optional<YmSong> song_;
    std::unique_ptr<EffectSkipMemo> skipMemo_;  // made by the first song with effects
    uint32_t rate_ = 44100;
    uint32_t clock_ = 0;      // Hz; 0: the song's
    uint32_t frameRate_ = 0;  // millihertz; 0: the song's
    bool oversampled_ = true;
    int preset_ = 1;
    int volume_ = 255;
    int mute_ = 0;
    int separation_ = 100;
    bool loop_ = false;
    uint64_t position_ = 0;
    int16_t skipTarget_[2] = {};  // where a skipping renderer "writes": never written
};

}  // namespace plinkbox
