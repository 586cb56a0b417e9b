// What render and play share: the playback options, loading a song into a plinkbox::Player,
// the stretch of it to play, and SongStream, which pulls that stretch with the fade and the DC
// blocker applied.
//
//   PlaybackSettings settings;                       // filled by ParsePlaybackCommand
//   plinkbox::Player player;
//   std::string error, warning;
//   if (!LoadSong(player, path, settings, error, warning)) PrintError(error);
//   SongPlan plan;
//   if (!PlanSong(player, settings, path, plan, error)) PrintError(error);
//   SongStream stream;
//   stream.Begin(player, plan, !settings.exact, settings.gainTenths);
//   while (size_t n = stream.Next(pcm, 4096)) consume(pcm, n);
//
// The stages, in order: the player's render, the DC blocker (left out with --exact), the gain
// (--gain, when not 0 dB), the fade (--fade). With --exact and neither of the others the stream
// is the player's own render from the start position, the library's bit-exact samples; --gain
// and --fade, when given, still scale those. Nothing here allocates once Begin has returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/cli_common.h"
#include "cli/dc_blocker.h"
#include "cli/gain.h"
#include "loader/ym_song.h"
#include "plinkbox/player.hpp"

namespace plinkbox::cli {

// --clock and --frame-rate, which play, render, view and info take: the timing songs play at.
struct TimingSettings {
    long clock = 0;      // Hz; 0: each song's own
    long frameRate = 0;  // millihertz; 0: each song's own
};

// Their names, and their help text, one line per option, indented by two spaces.
inline constexpr const char* kTimingOptions[] = {"--clock", "--frame-rate"};
extern const char* const kTimingHelp;

// Takes --clock or --frame-rate into `timing` (`handled` true), or leaves the option alone.
// False with `error` (a usage error) for a bad value.
bool TakeTimingOption(const Arg& arg, TimingSettings& timing, bool& handled, std::string& error);

// The clock in Hz and frame rate in millihertz `timing` gives `song`: those set, or its own.
uint32_t ClockFor(const TimingSettings& timing, const YmSong& song);
uint32_t FrameRateFor(const TimingSettings& timing, const YmSong& song);

// A frame rate in Hz as the user writes it: "50", "48.828".
std::string FrameRateText(uint32_t millihertz);
// A chip clock as the live line and the web page show it: "1.7734 MHz".
std::string ClockText(uint32_t hz);

struct PlaybackSettings {
    int rate = 44100;
    bool oversampled = true;
    int stereo = 1;  // 0..6 as the player numbers them (mode_ym 1..7)
    int volume = 255;
    int mute = 0;                      // bit 0 A, 1 B, 2 C
    int separation = 100;              // percent, 0..100 (100: the placement as it is)
    std::optional<int> loops;          // passes through the song; 0 for ever (play only)
    std::optional<int64_t> secondsMs;  // how long, from the start position
    std::optional<int64_t> endMs;      // where to stop, from the song's start
    int64_t startMs = 0;
    int64_t fadeMs = 0;
    int gainTenths = 0;      // --gain in tenths of a decibel, kMinGainTenths..kMaxGainTenths
    bool exact = false;      // the chip's own samples: no DC blocker
    bool ignoreCrc = false;  // load damaged archives as far as they decode
    TimingSettings timing;
};

// "mono", "abc", ... for the stereo placements 0..6, as --stereo takes them; "?" for others.
const char* StereoName(int preset);

// The playback options' help text, one line per option, indented by two spaces.
extern const std::string kPlaybackHelp;

// Parses the words of a command that plays songs (play, render) as ParseCommand does, with the
// playback options besides the command's own (`withValue`, `flags`). In the order written, a
// playback option goes into `settings` and any other to `own`, which returns false with `error`
// for a bad value; then the settings are checked against each other. Returns the exit status
// when the command is done (its help shown, or a usage error printed), nothing when it goes on
// with `line.positionals`.
std::optional<int> ParsePlaybackCommand(const std::vector<std::string>& words,
                                        const std::string& command, const std::string& help,
                                        std::vector<std::string> withValue,
                                        std::vector<std::string> flags, bool forPlay,
                                        const std::function<bool(const Arg&, std::string&)>& own,
                                        PlaybackSettings& settings, CommandLine& line);

// Takes one of the playback options into `settings` (`handled` true), or leaves the option
// alone (`handled` false). False with `error` (a usage error) for a bad value.
bool TakePlaybackOption(const Arg& arg, PlaybackSettings& settings, bool& handled,
                        std::string& error);
// Checks the options against each other once all are in (--seconds with --end, say).
bool CheckPlaybackSettings(const PlaybackSettings& settings, bool forPlay, std::string& error);

// Applies the settings and loads `path`. False with `error` "FILE: reason" (a damaged archive
// says so and suggests --ignore-crc); a damaged archive loaded with --ignore-crc gives
// `warning`.
bool LoadSong(Player& player, const std::string& path, const PlaybackSettings& settings,
              std::string& error, std::string& warning);

// The stretch of a song to play, in sample pairs from the song's start.
struct SongPlan {
    int64_t startMs = 0;  // the start as asked for; start = PairsAt(startMs, rate)
    uint64_t start = 0;
    uint64_t end = 0;      // exclusive; UINT64_MAX when playing for ever
    uint64_t fade = 0;     // pairs before `end` that fade out
    uint64_t songEnd = 0;  // where one pass through the song ends: its frames at the frame rate
};

// Works out the plan for the loaded song: one pass by default, --loops N passes (the first the
// whole song, the others from its loop frame), or --seconds from --start, or up to --end. False
// with `error` "FILE: reason" when the start lies at or past the end.
bool PlanSong(Player& player, const PlaybackSettings& settings, const std::string& name,
              SongPlan& plan, std::string& error);

class SongStream {
  public:
    // Goes to the plan's start (the player's exact seek) with loop on: the plan ends the
    // stretch. The DC blocker and a gain other than 0 dB join in.
    void Begin(Player& player, const SongPlan& plan, bool dcBlock, int gainTenths = 0);
    // Up to `pairs` pairs of the stretch, faded and filtered; 0 at its end.
    size_t Next(int16_t* out, size_t pairs);
    // Moves to `pairs` from the song's start, kept inside [0, end); the filter starts afresh.
    void SeekTo(uint64_t pairs);
    // On: the song loops for ever from where it is. Off: the plan's end holds again, or, where
    // the stream has passed it, the song ends with the pass it is in.
    void LoopForever(bool on);
    uint64_t Position() const { return position_; }  // pairs from the song's start
    const SongPlan& Plan() const { return plan_; }
    uint64_t Clipped() const { return gain_ ? gain_->Clipped() : 0; }  // samples the gain clipped
    Player* GetPlayer() const { return player_; }

  private:
    Player* player_ = nullptr;
    SongPlan planned_;  // as Begin was given it
    SongPlan plan_;     // as it stands: LoopForever moves its end
    uint64_t PassEndAfter(uint64_t pairs) const;

    uint64_t position_ = 0;
    bool dcBlock_ = true;
    std::optional<DcBlocker> dc_;
    std::optional<Gain> gain_;
};

// What a command says once at its end when --gain clipped samples: "--gain +6.0 dB clipped 1234
// samples in 2 songs; a lower gain keeps them whole".
std::string ClippingWarning(int gainTenths, uint64_t clipped, int songs);

// round(ms * rate / 1000), ties to even: how the player counts a time in pairs.
uint64_t PairsAt(int64_t ms, uint32_t rate);
// Pairs of `frames` frames at the player's output rate and frame rate: round(frames * rate /
// frame rate), to the sample whatever the frame rate (a time in whole milliseconds is not).
uint64_t PairsOfFrames(const Player& player, long long frames);

}  // namespace plinkbox::cli
