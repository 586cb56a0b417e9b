// SongDecoder: what the plinkboxdec element does with a song, apart from GStreamer - one
// plinkbox::Player, the element's settings, where the song ends after its passes, and exact
// positions in nanoseconds.
//
//   SongDecoder d;
//   d.Apply(settings);                                // any time; the position is kept
//   if (!d.Load(bytes, size, "song.lzh")) log(d.Error());  // "song.lzh: archive is damaged (...)"
//   d.SetOutput(48000, 2);                            // what downstream fixed
//   d.SeekNs(10 * kSecond);                           // lands on the pair 10 s names
//   while (size_t n = d.Render(pcm, 1024)) push(pcm, n);  // n frames of Channels() samples
//
// For a one-channel output the player mixes both sides into one signal (separation 0: the mean
// of the two, rounded to nearest, halves to even, as plinkbox render --channels 1 writes) and
// the left side is taken (LeftOf). Rendering and seeking allocate nothing. One thread at a time
// (the element holds its decoder mutex).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "plinkbox/player.hpp"

namespace plinkbox::gst {

inline constexpr uint64_t kSecond = 1000000000;  // GStreamer's time unit: nanoseconds
inline constexpr uint64_t kUnknownTime = UINT64_MAX;

// The element's properties, each an int so that one table describes them all (plinkbox_dec.cpp).
struct DecoderSettings {
    int oversampled = 1;  // 1 oversampled, 0 direct
    int stereo = 1;       // the player's presets 0..6 (1: A left, B centre, C right)
    int volume = 255;     // 0..255
    int passes = 1;       // times through the song: whole, then from its loop frame; 0 for ever
    int mute = 0;         // voices silenced: bit 0 A, bit 1 B, bit 2 C
    int clock = 0;        // chip clock in Hz, 100000..4000000; 0: the song's
    int frameRate = 0;    // frames per second in millihertz, 1000..1000000; 0: the song's
};

// The left sample of each of `pairs` pairs of `stereo`, into `mono` (which may be `stereo`).
void LeftOf(const int16_t* stereo, int16_t* mono, size_t pairs);

class SongDecoder {
  public:
    static constexpr size_t kBlockPairs = 1024;  // the most Render produces in one call

    // Loads the song (bytes copied); on failure the message is Error() and nothing changes.
    bool Load(const void* data, size_t size, const std::string& name);
    bool Loaded() const { return player_.loaded(); }
    const std::string& Error() const { return error_; }
    std::string Meta(const char* key) const { return player_.meta(key); }

    // Settings and output format; the position in the song is kept (to the pair where the rate
    // stays the same). False for a value the player refuses.
    bool Apply(const DecoderSettings& settings);
    bool SetOutput(int rate, int channels);
    int Rate() const { return player_.sample_rate(); }
    int Channels() const { return channels_; }

    // The song played `passes` times, kUnknownTime when it plays for ever or none is loaded.
    uint64_t DurationNs() const;
    uint64_t PositionNs() const;
    // Moves to the pair nearest `ns` (ties to even, as the player's own seek in milliseconds),
    // at most the end; returns that pair's time.
    uint64_t SeekNs(uint64_t ns);

    // Renders up to min(frames, kBlockPairs) frames of Channels() samples into `out`, and no
    // further than the end or the pair `stopNs` names (not included); 0 there.
    size_t Render(int16_t* out, size_t frames, uint64_t stopNs = kUnknownTime);

  private:
    void SeekPairs(uint64_t pairs);
    uint64_t PlayedFrames() const;
    void FindSongEnd();

    Player player_;
    std::string error_;
    int passes_ = 1;
    int channels_ = 2;
    uint64_t end_ = 0;                                // pairs in every pass (UINT64_MAX for ever)
    std::array<int16_t, 2 * kBlockPairs> scratch_{};  // stereo for mono output; pairs dropped
};

}  // namespace plinkbox::gst
