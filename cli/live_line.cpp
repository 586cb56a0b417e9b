/*
 * Builds the one-line status shown during playback: the position from the count of stereo pairs
 * played, the loop pass, the settings and per-voice level meters, cut to the terminal width.
 * PositionInSong maps played time onto the song, counting passes through the looped part, and
 * LiveLine lays out head, title, status and meters, dropping the meters before the title would
 * fall under 20 columns.
 */
#include "cli/live_line.h"

#include <cstdio>

#include "cli/cli_common.h"
#include "cli/playback.h"
#include "cli/progress.h"
#include "engine/timing.h"

namespace plinkbox::cli {

namespace {

constexpr int kMeterColumns = 8;

std::string Meter(char voice, uint8_t level, bool muted) {
    std::string m(1, voice);
    m += ' ';
    if (muted) return m + "  muted ";
    // Levels 0..15 fill columns rounding up (1 gives one '#', 8 gives five, 15 all eight); 16 and
    // above fill every column with '~'.
    const int filled = level >= 16 ? kMeterColumns : (level * kMeterColumns + 14) / 15;
    m += std::string(static_cast<size_t>(filled), level >= 16 ? '~' : '#');
    m += std::string(static_cast<size_t>(kMeterColumns - filled), '.');
    return m;
}

}  // namespace

SongPosition PositionInSong(uint64_t pairs, uint32_t rate, int64_t frames, int64_t loopFrame,
                            uint32_t frameRate) {
    SongPosition p;
    const int64_t ms = static_cast<int64_t>(pairs * 1000 / (rate ? rate : 1));
    auto msOf = [frameRate](int64_t n) {
        return static_cast<int64_t>(FramesToMs(static_cast<uint64_t>(n), frameRate));
    };
    const int64_t songMs = msOf(frames);
    const int64_t loopMs = msOf(frames - loopFrame);
    // Before the end, or with nothing after the loop point, time stops at the song's length. Past
    // the end it cycles over the looped part: a 100 s song looping from 40 s at 150000 ms gives
    // beyond 50000, loopMs 60000, pass 2 and position 90000 ms.
    if (ms < songMs || loopMs <= 0) {
        p.ms = ms < songMs ? ms : songMs;
        return p;
    }
    const int64_t beyond = ms - songMs;
    p.pass = 2 + beyond / loopMs;
    p.ms = msOf(loopFrame) + beyond % loopMs;
    return p;
}

std::string LiveLine(const LiveState& s, int width) {
    const SongPosition at = PositionInSong(s.pairs, s.rate, s.frames, s.loopFrame, s.frameRate);
    std::string status = s.paused ? "paused " : "";
    const auto songMs =
        static_cast<int64_t>(FramesToMs(static_cast<uint64_t>(s.frames), s.frameRate));
    status += FormatTime(at.ms) + " / " + FormatTime(songMs);
    if (at.pass > 1) status += " loop " + std::to_string(at.pass);
    if (s.looping) status += " looping";
    char settings[64];
    std::snprintf(settings, sizeof settings, "  vol %d %s", s.volume, StereoName(s.stereo));
    std::string tail = status + settings;
    if (s.clock != kDefaultChipClock) tail += "  " + ClockText(s.clock);
    if (s.mute) {
        tail += " mute ";
        for (int v = 0; v < 3; ++v) {
            if (s.mute & (1 << v)) tail += static_cast<char>('a' + v);
        }
    }
    std::string meters;
    for (int v = 0; v < 3; ++v)
        meters += "  " + Meter(static_cast<char>('A' + v), s.levels[v], (s.mute >> v & 1) != 0);

    std::string head =
        s.count > 1 ? std::to_string(s.index) + "/" + std::to_string(s.count) + " " : "";
    const int columns = width - 1;
    const int tailColumns = static_cast<int>(tail.size());
    const int meterColumns = static_cast<int>(meters.size());
    // The title gets at least 20 columns before the meters are shown; what does not fit is cut.
    const bool withMeters = columns - tailColumns - meterColumns - 2 >= 20;
    // The head, the tail and the two spaces before it always stay; the title gets what is left and
    // is dropped when nothing is.
    const int titleColumns =
        columns - tailColumns - 2 - (withMeters ? meterColumns : 0) - static_cast<int>(head.size());
    std::string line =
        head + (titleColumns > 0 ? CutToColumns(s.title, titleColumns) : "") + "  " + tail;
    if (withMeters) line += meters;
    return CutToColumns(line, columns);
}

}  // namespace plinkbox::cli
