/*
 * Turns the playback and timing options of play and render into PlaybackSettings, loads a song
 * into a Player with them, works out the stretch to play in sample pairs, and streams that
 * stretch. ParsePlaybackCommand passes each option to TakePlaybackOption, which tries
 * TakeTimingOption first, and then runs CheckPlaybackSettings. LoadSong puts the settings on the
 * player before loading. PlanSong turns times and pass counts into pairs with PairsAt and
 * PairsOfFrames. SongStream keeps the player, the plan as given and as it stands, and its
 * position: Begin must come first, and Next, SeekTo and LoopForever then all work on that shared
 * state.
 */
#include "cli/playback.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "cli/song_input.h"
#include "engine/timing.h"

namespace plinkbox::cli {

namespace {

// The stereo placements 0..6 named by the order of the voices from left to right.
constexpr const char* kPlacementNames[] = {"mono", "abc", "acb", "bac", "bca", "cab", "cba"};

// Reads voice letters into a bit mask: A is bit 0, B bit 1, C bit 2. OR-ing 0x20 folds upper case
// into lower, so "A,c" works. A comma may follow a letter but must be followed by another letter,
// so "ab" passes while ",a", "a,,c" and "a," fail. A repeated letter sets the same bit again.
// Example: "a,c" gives 1 | 4 = 5. `mask` is written only on success, and an empty text fails with
// no bit set.
bool ParseMute(const std::string& text, int& mask) {
    if (text == "none") {
        mask = 0;
        return true;
    }
    int m = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = static_cast<char>(text[i] | 0x20);
        if (c < 'a' || c > 'c') return false;
        m |= 1 << (c - 'a');
        ++i;
        if (i < text.size() && text[i] == ',') {
            if (++i == text.size()) return false;
        }
    }
    if (m == 0) return false;
    mask = m;
    return true;
}

// Decibels to the nearest tenth (halves away from zero): "-6", "+3.5", "0.25". False for
// anything else.
bool ParseTenths(const std::string& text, int& tenths) {
    // The sign is stripped so that ParseTime sees a plain decimal. The magnitude is rounded and
    // the sign put back, which rounds halves away from zero.
    const bool signed_ = !text.empty() && (text[0] == '-' || text[0] == '+');
    const std::string number = text.substr(signed_ ? 1 : 0);
    int64_t thousandths = 0;  // the decimals as a time in seconds has them
    // Colons are refused because ParseTime also reads m:ss. The 1000000 cap keeps the tenths well
    // inside an int.
    if (number.find(':') != std::string::npos || !ParseTime(number, thousandths) ||
        thousandths > 1000000) {
        return false;
    }
    // Thousandths to tenths, to nearest: "3.5" is 3500, giving (3500 + 50) / 100 = 35. "0.25" is
    // 250, giving 3, and "-0.25" gives -3.
    const int64_t rounded = (thousandths + 50) / 100;
    tenths = static_cast<int>(text[0] == '-' ? -rounded : rounded);
    return true;
}

// The option names TakePlaybackOption handles.
const char* const kPlaybackValueOptions[] = {"--rate",   "--quality", "--stereo", "--separation",
                                             "--volume", "--mute",    "--loops",  "--seconds",
                                             "--start",  "--end",     "--fade",   "--gain"};
const char* const kPlaybackFlags[] = {"--exact", "--ignore-crc"};

}  // namespace

const char* StereoName(int preset) {
    const bool known = preset >= 0 && preset < static_cast<int>(std::size(kPlacementNames));
    return known ? kPlacementNames[preset] : "?";
}

const char* const kTimingHelp =
    "  --clock HZ          the chip clock, 100000..4000000 Hz, or song: the\n"
    "                      one the song records (the default; 2000000, the\n"
    "                      Atari ST's, when it records none or one outside\n"
    "                      1000000..3000000). It sets the pitch: 1773400 on\n"
    "                      a ZX Spectrum, 1000000 on an Amstrad CPC\n"
    "  --frame-rate HZ     frames per second, 1..1000 (decimals allowed, such\n"
    "                      as 48.828125), or song: the one the song records\n"
    "                      (the default; 50 when it records none or one\n"
    "                      outside 10..1000). It sets the speed\n";

bool TakeTimingOption(const Arg& arg, TimingSettings& t, bool& handled, std::string& error) {
    handled = true;
    const std::string& v = arg.value;
    // A clock of 0 stands for the song's own, as ClockFor reads it. ParseIntegerOption's message
    // is replaced by one that also names song.
    if (arg.name == "--clock") {
        long long n = 0;
        if (v == "song") {
            t.clock = 0;
        } else if (ParseIntegerOption(arg, 100000, 4000000, n, error)) {
            t.clock = static_cast<long>(n);
        } else {
            error =
                "--clock takes a chip clock in Hz, 100000..4000000 (such as 1773400), or song, not "
                "'" +
                v + "'";
            return false;
        }
    } else if (arg.name == "--frame-rate") {
        int64_t millihertz = 0;  // the decimals as a time in seconds has them, in thousandths
        if (v == "song") {
            t.frameRate = 0;
        } else if (v.find(':') == std::string::npos && ParseTime(v, millihertz) &&
                   millihertz >= 1000 && millihertz <= 1000000) {
            t.frameRate = static_cast<long>(millihertz);
        } else {
            error =
                "--frame-rate takes frames per second, 1..1000 (such as 60 or 48.828125), or song, "
                "not '" +
                v + "'";
            return false;
        }
    } else {
        handled = false;
    }
    return true;
}

uint32_t ClockFor(const TimingSettings& t, const YmSong& song) {
    // A zero setting means none was given, so the song's own value is used; FrameRateFor below
    // works the same way.
    return t.clock ? static_cast<uint32_t>(t.clock) : SongChipClock(song);
}

uint32_t FrameRateFor(const TimingSettings& t, const YmSong& song) {
    return t.frameRate ? static_cast<uint32_t>(t.frameRate) : SongFrameRate(song);
}

std::string FrameRateText(uint32_t millihertz) {
    std::string text = std::to_string(millihertz / 1000);
    // Whole hertz, then, when the thousandths are not zero, three digits with trailing zeros
    // dropped. Examples: 50000 gives "50", 50500 gives "50.5", 48828 gives "48.828". The dot
    // stays, because a nonzero part leaves a nonzero digit.
    if (const uint32_t part = millihertz % 1000; part != 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, ".%03u", part);
        text += digits;
        while (text.back() == '0') text.pop_back();
    }
    return text;
}

std::string ClockText(uint32_t hz) {
    char text[32];
    // Four decimals of megahertz: 1773400 gives "1.7734 MHz".
    std::snprintf(text, sizeof text, "%.4f MHz", hz / 1e6);
    return text;
}

const std::string kPlaybackHelp =
    std::string(
        "  --rate HZ           sample rate 8000..96000 (default 44100)\n"
        "  --quality MODE      hq: the chip runs tick by tick and each sample\n"
        "                      averages its ticks (default); direct: one chip\n"
        "                      step per sample, faster, harsher\n") +
    kTimingHelp +
    std::string(
        "  --stereo PLACEMENT  1..8 as the library's mode_ym numbers them (1\n"
        "                      every voice on both sides, 2 A left/B centre/C\n"
        "                      right, ... 8 keep), or the voices from left to\n"
        "                      right: mono, abc (default), acb, bac, bca, cab,\n"
        "                      cba\n"
        "  --separation PCT    stereo separation 0..100 (default 100, the\n"
        "                      placement as it is; 0 the same mix on both\n"
        "                      sides; between, each side takes the other's in\n"
        "                      proportion: L' = (L (100 + PCT) + R (100 - PCT))\n"
        "                      / 200)\n"
        "  --volume N          master volume 0..255 (default 255)\n"
        "  --mute VOICES       silence voices, e.g. a or a,c (none: none)\n"
        "  --loops N           play the song through N times (1..1000; default\n"
        "                      1): the whole song, then N-1 times from its loop\n"
        "                      point\n"
        "  --seconds T         play T from the start position, looping the song\n"
        "                      as needed\n"
        "  --start T           start T into the song (exact: as if played and\n"
        "                      dropped)\n"
        "  --end T             stop T into the song, looping it as needed\n"
        "  --fade T            fade out linearly over the last T\n"
        "  --gain DB           louder or softer by DB decibels, -60..+12 in\n"
        "                      steps of 0.1 (default 0); samples pushed past\n"
        "                      full scale are clipped and counted in a warning\n"
        "  --exact             the chip's own samples, bit-exact as the library\n"
        "                      renders them: without it a DC-blocking high-pass\n"
        "                      (5 Hz, as a real machine's AC-coupled output)\n"
        "                      centres the signal on zero; --gain and --fade,\n"
        "                      when given, still apply\n"
        "  --ignore-crc        play a damaged archive (bad CRC, cut short) as\n"
        "                      far as it decodes\n"
        "  Times are seconds (90, 12.5) or m:ss.fff (1:30, 1:05.250), at most\n"
        "  24:00:00.\n");

bool TakePlaybackOption(const Arg& arg, PlaybackSettings& s, bool& handled, std::string& error) {
    // Timing options are tried first, and if one took the option or failed, nothing below runs.
    // `handled` is then set back to true and cleared only by the final branch, so an unknown
    // option returns true with `handled` false for the caller to pass on.
    if (!TakeTimingOption(arg, s.timing, handled, error)) return false;
    if (handled) return true;
    handled = true;
    long long n = 0;
    const std::string& v = arg.value;
    if (arg.name == "--rate") {
        if (!ParseIntegerOption(arg, 8000, 96000, n, error)) return false;
        s.rate = static_cast<int>(n);
    } else if (arg.name == "--quality") {
        if (v != "hq" && v != "direct") {
            error = "--quality takes hq or direct, not '" + v + "'";
            return false;
        }
        s.oversampled = v == "hq";
    } else if (arg.name == "--stereo") {
        // A name gives its index 0..6 directly. Otherwise a number 1..7 becomes 0..6, and 8 leaves
        // s.stereo as it was: the default 1, or an earlier --stereo.
        const auto named = std::find(std::begin(kPlacementNames), std::end(kPlacementNames), v);
        if (named != std::end(kPlacementNames)) {
            s.stereo = static_cast<int>(named - std::begin(kPlacementNames));
        } else {
            // ParseIntegerOption's message is replaced by one that lists the names as well.
            if (!ParseIntegerOption(arg, 1, 8, n, error)) {
                error = "--stereo takes 1..8 or one of mono, abc, acb, bac, bca, cab, cba, not '" +
                        v + "'";
                return false;
            }
            if (n < 8) s.stereo = static_cast<int>(n - 1);  // 8 keeps the placement, as mode_ym
        }
    } else if (arg.name == "--separation") {
        if (!ParseIntegerOption(arg, 0, 100, n, error)) return false;
        s.separation = static_cast<int>(n);
    } else if (arg.name == "--volume") {
        if (!ParseIntegerOption(arg, 0, 255, n, error)) return false;
        s.volume = static_cast<int>(n);
    } else if (arg.name == "--mute") {
        if (!ParseMute(v, s.mute)) {
            error =
                "--mute takes voices a, b, c separated by commas (a,c), or none, not '" + v + "'";
            return false;
        }
    } else if (arg.name == "--loops") {
        // 0 is taken here and means for ever; CheckPlaybackSettings refuses it unless the command
        // plays.
        if (!ParseIntegerOption(arg, 0, 1000, n, error)) return false;
        s.loops = static_cast<int>(n);
    } else if (arg.name == "--seconds") {
        int64_t ms = 0;
        // --seconds and --end must be at least 1 ms, while --start and --fade below may be 0.
        if (!ParseTimeOption(arg, 1, kMaxTimeMs, ms, error)) return false;
        s.secondsMs = ms;
    } else if (arg.name == "--end") {
        int64_t ms = 0;
        if (!ParseTimeOption(arg, 1, kMaxTimeMs, ms, error)) return false;
        s.endMs = ms;
    } else if (arg.name == "--start") {
        // Parsed straight into the settings, since these are plain values whose default is 0.
        if (!ParseTimeOption(arg, 0, kMaxTimeMs, s.startMs, error)) return false;
    } else if (arg.name == "--fade") {
        if (!ParseTimeOption(arg, 0, kMaxTimeMs, s.fadeMs, error)) return false;
    } else if (arg.name == "--gain") {
        // The range is checked in tenths after rounding, so a value that rounds into range passes.
        if (!ParseTenths(v, s.gainTenths) || s.gainTenths < kMinGainTenths ||
            s.gainTenths > kMaxGainTenths) {
            error = "--gain takes decibels from -60 to +12 (such as -6 or 3.5), not '" + v + "'";
            return false;
        }
    } else if (arg.name == "--exact") {
        s.exact = true;
    } else if (arg.name == "--ignore-crc") {
        s.ignoreCrc = true;
    } else {
        handled = false;
    }
    return true;
}

bool CheckPlaybackSettings(const PlaybackSettings& s, bool forPlay, std::string& error) {
    // Each of the three sets where playback stops, so at most one may be present. Any value counts
    // as present, since these are optionals.
    const int lengths = (s.loops ? 1 : 0) + (s.secondsMs ? 1 : 0) + (s.endMs ? 1 : 0);
    if (lengths > 1) {
        error = "--loops, --seconds and --end each set where the song stops: give one of them";
        return false;
    }
    if (s.loops && *s.loops == 0 && !forPlay) {
        error = "--loops takes a whole number 1..1000 here (0, for ever, is for play only)";
        return false;
    }
    // --end counts from the song's start, so it must lie after --start; --seconds counts from
    // --start and needs no such check.
    if (s.endMs && *s.endMs <= s.startMs) {
        error = "--end " + FormatTime(*s.endMs, true) + " is not after --start " +
                FormatTime(s.startMs, true);
        return false;
    }
    return true;
}

std::optional<int> ParsePlaybackCommand(const std::vector<std::string>& words,
                                        const std::string& command, const std::string& help,
                                        std::vector<std::string> withValue,
                                        std::vector<std::string> flags, bool forPlay,
                                        const std::function<bool(const Arg&, std::string&)>& own,
                                        PlaybackSettings& settings, CommandLine& line) {
    // The playback and timing option names are added to the command's own, so that ParseCommand
    // accepts them with their values.
    withValue.insert(withValue.end(), std::begin(kPlaybackValueOptions),
                     std::end(kPlaybackValueOptions));
    withValue.insert(withValue.end(), std::begin(kTimingOptions), std::end(kTimingOptions));
    flags.insert(flags.end(), std::begin(kPlaybackFlags), std::end(kPlaybackFlags));
    // A value from ParseCommand means help was shown or a usage error printed, and that status is
    // returned as it is.
    if (auto done =
            ParseCommand(words, command, help, std::move(withValue), std::move(flags), line)) {
        return done;
    }
    std::string error;
    // Options are taken in the order written, so a later one of the same name overwrites an
    // earlier one. `own` is asked only about options the playback code left alone. The first
    // failure prints its error and returns kUsage.
    for (const Arg& a : line.options) {
        bool handled = false;
        if (!TakePlaybackOption(a, settings, handled, error) || (!handled && !own(a, error))) {
            PrintError(error);
            return kUsage;
        }
    }
    if (!CheckPlaybackSettings(settings, forPlay, error)) {
        PrintError(error);
        return kUsage;
    }
    return std::nullopt;
}

bool LoadSong(Player& player, const std::string& path, const PlaybackSettings& s,
              std::string& error, std::string& warning) {
    // Every setting goes onto the player before LoadNamedSong runs. Timing values of 0 are passed
    // on as they are.
    player.set_sample_rate(s.rate);
    player.set_quality(s.oversampled);
    player.set_stereo(s.stereo);
    player.set_volume(s.volume);
    player.set_mute(s.mute);
    player.set_separation(s.separation);
    player.set_clock(s.timing.clock);
    player.set_frame_rate(s.timing.frameRate);
    Player::LoadOptions options;
    options.ignore_crc = s.ignoreCrc;
    const int code = LoadNamedSong(player, path, options, error);
    if (code != Player::kOk) {
        // Only CRC and damaged-archive failures get the --ignore-crc hint.
        if (code == PLINKBOX_ERROR_CRC || code == PLINKBOX_ERROR_DAMAGED) {
            error += " (--ignore-crc plays what can be decoded)";
        }
        return false;
    }
    // `warning` is cleared only on success, then set when --ignore-crc let a damaged archive load.
    warning.clear();
    if (player.archive_damaged()) {
        warning = SongName(path) + ": the archive is damaged; playing what could be decoded";
    }
    return true;
}

std::string ClippingWarning(int gainTenths, uint64_t clipped, int songs) {
    char gain[32];
    // %+.1f always shows the sign: 60 tenths gives "+6.0", and -35 gives "-3.5".
    std::snprintf(gain, sizeof gain, "%+.1f", gainTenths / 10.0);
    std::string text = std::string("--gain ") + gain + " dB clipped " + std::to_string(clipped) +
                       (clipped == 1 ? " sample" : " samples");
    // The song count appears only when more than one song was played.
    if (songs > 1) text += " in " + std::to_string(songs) + " songs";
    return text + "; a lower gain keeps them whole";
}

// Negative times count as 0. The result is ms * rate / 1000 rounded to nearest, ties to even. At
// 44100, 15 ms is 661.5 pairs and gives 662 because 661 is odd, while 5 ms is 220.5 and stays 220.
uint64_t PairsAt(int64_t ms, uint32_t rate) {
    const uint64_t scaled = static_cast<uint64_t>(ms < 0 ? 0 : ms) * rate;
    uint64_t pairs = scaled / 1000;
    const uint64_t rest = scaled % 1000;
    if (rest > 500 || (rest == 500 && (pairs & 1))) ++pairs;
    return pairs;
}

// Negative frame counts give 0 pairs.
uint64_t PairsOfFrames(const Player& player, long long frames) {
    return FramesToPairs(static_cast<uint64_t>(frames < 0 ? 0 : frames),
                         static_cast<uint32_t>(player.sample_rate()),
                         static_cast<uint32_t>(player.frame_rate()));
}

bool PlanSong(Player& player, const PlaybackSettings& s, const std::string& name, SongPlan& plan,
              std::string& error) {
    const uint32_t rate = static_cast<uint32_t>(player.sample_rate());
    // The plan is reset first, so no field of an earlier plan survives, even on failure.
    plan = SongPlan{};
    // One pass is the song's frames at its frame rate, the length info prints. (A player with
    // loop off ends a song whose last frame holds an effect at that frame's first effect event,
    // up to a frame earlier; the stretch is rendered with loop on and cut here, so the last
    // frame sounds whole.)
    plan.songEnd = PairsOfFrames(player, player.frames());
    plan.startMs = s.startMs;
    plan.start = PairsAt(s.startMs, rate);
    // For ever has no end, which also means no fade further down.
    if (s.loops && *s.loops == 0) {
        plan.end = UINT64_MAX;
    } else if (s.secondsMs) {
        // --seconds counts from the start pair, while --end counts from the song's start.
        plan.end = plan.start + PairsAt(*s.secondsMs, rate);
    } else if (s.endMs) {
        plan.end = PairsAt(*s.endMs, rate);
    } else {
        // With no end option this is one pass, or --loops N: the first pass runs to songEnd, then
        // N-1 more passes of the loop follow. The loop passes are counted in frames and turned
        // into pairs once, so they are rounded once. Example: 3000 frames with loop frame 1000 and
        // --loops 3 end at songEnd plus the pairs of 4000 frames.
        const long long passes = s.loops ? *s.loops : 1;
        plan.end = plan.songEnd +
                   PairsOfFrames(player, (passes - 1) * (player.frames() - player.loop_frame()));
    }
    if (plan.start >= plan.end) {
        error = SongName(name) + ": --start " + FormatTime(s.startMs, true) +
                " is at or past the end (" +
                FormatTime(static_cast<int64_t>(plan.end * 1000 / rate), true) + ")";
        return false;
    }
    // The fade never exceeds the stretch, so a longer --fade fades all of it.
    if (plan.end != UINT64_MAX)
        plan.fade = std::min(PairsAt(s.fadeMs, rate), plan.end - plan.start);
    return true;
}

void SongStream::Begin(Player& player, const SongPlan& plan, bool dcBlock, int gainTenths) {
    player_ = &player;
    // Both plans start as the one given; LoopForever later moves plan_'s end and restores it from
    // planned_. The DC blocker is built at the player's sample rate, and the gain only when it is
    // not 0 dB.
    planned_ = plan_ = plan;
    dcBlock_ = dcBlock;
    if (dcBlock) dc_.emplace(static_cast<uint32_t>(player.sample_rate()));
    if (gainTenths != 0) gain_.emplace(gainTenths);
    player.set_loop(true);  // the plan's end ends the stretch
    player.seek_ms(plan.startMs);
    // The position is read back from the player after the seek rather than taken from plan.start.
    position_ = static_cast<uint64_t>(player.position_pairs());
}

void SongStream::SeekTo(uint64_t pairs) {
    // A finite end keeps the target below it, so a seek never lands where Next would return 0.
    if (plan_.end != UINT64_MAX && pairs >= plan_.end) pairs = plan_.end - 1;
    const uint32_t rate = static_cast<uint32_t>(player_->sample_rate());
    // The player seeks to whole milliseconds: the nearest one to the pair asked for.
    player_->seek_ms(static_cast<long long>((pairs * 1000 + rate / 2) / rate));
    // The position is read back from the player, so it can differ from `pairs` by that millisecond
    // rounding.
    position_ = static_cast<uint64_t>(player_->position_pairs());
    // The DC blocker's state belongs to the old place and is reset. The gain, with its clip count,
    // is kept.
    if (dc_) dc_->Reset();
}

void SongStream::LoopForever(bool on) {
    if (on) {
        plan_.end = UINT64_MAX;
    } else if (planned_.end != UINT64_MAX && position_ < planned_.end) {
        plan_ = planned_;
    } else {
        plan_.end = PassEndAfter(position_);
    }
}

// Where the pass through the song that `pairs` lies in ends: the first at songEnd, each later one
// a loop (the frames from the loop frame on) after it, counted in frames as PlanSong counts
// --loops.
uint64_t SongStream::PassEndAfter(uint64_t pairs) const {
    const long long loopFrames = player_->frames() - player_->loop_frame();
    // Inside the first pass, or with no loop to repeat, the end is songEnd. If songEnd is not
    // ahead of `pairs`, the end moves to just past it, so the result always lies after `pairs`.
    if (pairs < plan_.songEnd || loopFrames <= 0) return std::max(plan_.songEnd, pairs + 1);
    // Held at 1 or more, so the division below is never by zero.
    const uint64_t loopPairs = std::max<uint64_t>(PairsOfFrames(*player_, loopFrames), 1);
    // The division gives a first guess. Each pass count is turned from frames into pairs with its
    // own rounding, so the loop steps up until the end passes `pairs`. Example: songEnd 1000,
    // loopPairs 300 and pairs 1650 guess 2 passes, ending at 1600, which is not past, so 3 passes
    // end at 1900.
    long long passes = static_cast<long long>((pairs - plan_.songEnd) / loopPairs);
    uint64_t end = plan_.songEnd + PairsOfFrames(*player_, passes * loopFrames);
    while (end <= pairs) end = plan_.songEnd + PairsOfFrames(*player_, ++passes * loopFrames);
    return end;
}

size_t SongStream::Next(int16_t* out, size_t pairs) {
    // Returns nothing before Begin, and nothing at or past the end.
    if (player_ == nullptr || position_ >= plan_.end) return 0;
    const uint64_t left = plan_.end - position_;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(pairs, left));
    // render may give fewer pairs than asked for.
    const size_t got = player_->render(out, want);
    // DC blocker first, then gain. The gain is given samples, two per pair.
    if (dc_) dc_->Process(out, got);
    if (gain_) gain_->Process(out, 2 * got);
    // Linear fade: of the n pairs faded, pair k keeps (n - 1 - k) / n of its level, rounded to
    // nearest (halves away from zero): silence at the very end.
    if (plan_.fade > 0) {
        const uint64_t fadeStart = plan_.end - plan_.fade;
        const int64_t n = static_cast<int64_t>(plan_.fade);
        // Only the pairs from the fade's start on: the blocks before it are left as rendered.
        const uint64_t first = fadeStart > position_ ? fadeStart - position_ : 0;
        for (size_t i = static_cast<size_t>(std::min<uint64_t>(first, got)); i < got; ++i) {
            // k = position_ + i - fadeStart runs 0..n-1, because position_ + i stays below the
            // end. With n = 4 the pairs keep 3/4, 2/4, 1/4 and 0. A sample of 1001 at 3/4 becomes
            // (3003 + 2) / 4 = 751, and -1001 becomes -751.
            const int64_t keep = n - 1 - static_cast<int64_t>(position_ + i - fadeStart);
            for (int c = 0; c < 2; ++c) {
                const int64_t v = int64_t{out[2 * i + c]} * keep;
                out[2 * i + c] =
                    static_cast<int16_t>(v >= 0 ? (v + n / 2) / n : -((-v + n / 2) / n));
            }
        }
    }
    position_ += got;
    // A short render moves the end to where the stream stands, so every later call returns 0.
    if (got < want) plan_.end = position_;  // a song that cannot go on: nothing more comes
    return got;
}

}  // namespace plinkbox::cli
