// plinkbox info SONG... [--json]: what songs say about themselves, and about their archives, and
// the timing they play at.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/playback.h"
#include "cli/song_input.h"
#include "cli/song_list.h"
#include "common/printable.h"
#include "engine/timing.h"
#include "loader/song_loader.h"

namespace plinkbox::cli {

namespace {

// RunInfo appends kTimingHelp after this text, so the last line's colon introduces the timing
// options listed there.
constexpr const char* kHelp =
    "usage: plinkbox info SONG|DIR|LIST.m3u|- ... [--json] [--ignore-crc]\n"
    "                     [--clock HZ|song] [--frame-rate HZ|song]\n"
    "\n"
    "Prints what each song (an LHA archive or a raw YM file; '-' reads one\n"
    "from standard input; directories recursively, taking the files that are\n"
    "songs) says about itself, one 'key: value' line each, songs separated\n"
    "by an empty line:\n"
    "  file         the file's name as given\n"
    "  format       the YM version identifier (YM2!, YM3!, YM3b, YM5!, YM6!)\n"
    "  container    lha (an LHA archive) or raw (a YM file as it is)\n"
    "  method, header_level, crc\n"
    "               the archive's packing method (-lh0-, -lh5-, -lh6-,\n"
    "               -lh7-), header level (0..2) and whether the CRC-16 of\n"
    "               the member is good, bad or absent (archives only)\n"
    "  frames       register frames in the song\n"
    "  duration_ms, duration\n"
    "               one pass at frame_rate, as render writes it (duration\n"
    "               as m:ss.fff)\n"
    "  loop_frame, loop_time\n"
    "               where playback continues after the last frame\n"
    "  interleaved  yes/no: register-major frame layout (YM5!/YM6! only)\n"
    "  digidrums    number of digitised drum samples\n"
    "  song_clock   chip clock of the recording in Hz (unknown for YM2!,\n"
    "               YM3!, YM3b)\n"
    "  song_rate    frame rate of the recording in Hz (unknown for YM2!,\n"
    "               YM3!, YM3b)\n"
    "  clock        the chip clock playback uses, in Hz: --clock, or\n"
    "               song_clock when within 1000000..3000000, else 2000000\n"
    "  frame_rate   the frames per second playback uses: --frame-rate, or\n"
    "               song_rate when within 10..1000, else 50\n"
    "  title, author, comment\n"
    "\n"
    "A damaged archive (bad CRC, data cut short) is refused; with\n"
    "--ignore-crc what can be decoded is shown, with a warning.\n"
    "\n"
    "options:\n"
    "  --json              print one JSON object per song; an array when\n"
    "                      several songs are named (or a directory or\n"
    "                      playlist)\n"
    "  --ignore-crc        show damaged archives as far as they decode\n"
    "  -h, --help          this text\n"
    "the timing to show clock, frame_rate and the durations at:\n";

// Values in their output form: numbers bare, texts quoted for JSON only, null when unknown.
struct Field {
    std::string key;
    std::string value;
    // Json writes a Number value as it stands, quotes a Text value, and turns a Boolean into true
    // when its value is "yes" and false otherwise; Lines ignores the kind.
    enum Kind { Number, Text, Boolean } kind;
    // False when the song does not record the value: the value text is then ignored, Json writes
    // null and Lines writes unknown.
    bool known = true;
};

// Builds the fields in the order they are printed; the archive fields appear only for songs loaded
// from an LHA archive and interleaved only for YM5!/YM6!, so the set of keys differs from song to
// song.
std::vector<Field> Describe(const std::string& path, const LoadedSong& loaded,
                            const TimingSettings& timing) {
    const YmSong& song = loaded.song;
    const bool ym56 = song.version == YmVersion::Ym5 || song.version == YmVersion::Ym6;
    std::vector<Field> f = {
        {"file", path, Field::Text},
        {"format", YmIdentifier(song.version), Field::Text},
        {"container", loaded.fromArchive ? "lha" : "raw", Field::Text},
    };
    if (loaded.fromArchive) {
        const ArchiveFacts& a = loaded.archive;
        f.push_back({"method", a.method, Field::Text});
        f.push_back({"header_level", std::to_string(a.headerLevel), Field::Number});
        // none when the member carries no CRC, otherwise good or bad by comparing the stored CRC
        // with the computed one.
        f.push_back({"crc",
                     !a.hasCrc                      ? "none"
                     : a.storedCrc == a.computedCrc ? "good"
                                                    : "bad",
                     Field::Text});
    }
    // The durations use the frame rate playback would use (from --frame-rate or the song), not the
    // recorded rate; a durationMs of 90500 is shown as 1:30.500.
    const uint32_t frameRate = FrameRateFor(timing, song);
    const auto durationMs = static_cast<int64_t>(FramesToMs(song.frameCount, frameRate));
    const auto loopMs = static_cast<int64_t>(FramesToMs(song.loopFrame, frameRate));
    f.push_back({"frames", std::to_string(song.frameCount), Field::Number});
    f.push_back({"duration_ms", std::to_string(durationMs), Field::Number});
    f.push_back({"duration", FormatTime(durationMs, true), Field::Text});
    f.push_back({"loop_frame", std::to_string(song.loopFrame), Field::Number});
    f.push_back({"loop_time", FormatTime(loopMs, true), Field::Text});
    if (ym56) f.push_back({"interleaved", song.interleaved ? "yes" : "no", Field::Boolean});
    f.push_back({"digidrums", std::to_string(song.drums.size()), Field::Number});
    // An unrecorded clock or rate gets an empty value with known false, so it prints as null or
    // unknown rather than as 0.
    f.push_back({"song_clock", song.masterClock ? std::to_string(*song.masterClock) : "",
                 Field::Number, song.masterClock.has_value()});
    f.push_back({"song_rate", song.playerRate ? std::to_string(*song.playerRate) : "",
                 Field::Number, song.playerRate.has_value()});
    f.push_back({"clock", std::to_string(ClockFor(timing, song)), Field::Number});
    f.push_back({"frame_rate", FrameRateText(frameRate), Field::Number});
    f.push_back({"title", song.title, Field::Text});
    f.push_back({"author", song.author, Field::Text});
    f.push_back({"comment", song.comment, Field::Text});
    return f;
}

// One object on a single line, keys in Describe's order; the keys go through JsonString like the
// texts.
std::string Json(const std::vector<Field>& fields) {
    std::string out = "{";
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        std::string value = f.value;
        // An unknown value is tested before the kind: its empty text would otherwise leave a
        // Number field with nothing after the colon.
        if (!f.known) {
            value = "null";
        } else if (f.kind == Field::Boolean) {
            value = f.value == "yes" ? "true" : "false";
        } else if (f.kind == Field::Text) {
            value = JsonString(f.value);
        }
        // The separator is left out before the first field.
        out += (i ? ", " : "") + JsonString(f.key) + ": " + value;
    }
    return out + "}";
}

// One "key: value" line per field with no blank line after the last; RunInfo puts the empty line
// between songs.
std::string Lines(const std::vector<Field>& fields) {
    std::string out;
    for (const Field& f : fields) {
        // Texts from the song lose their control characters (a comment's line breaks become
        // spaces); a file name, which may come from a directory's listing, has them escaped.
        const std::string value = !f.known          ? "unknown"
                                  : f.key == "file" ? EscapeControls(f.value)
                                                    : PrintableText(f.value);
        out += f.key + ": " + value + "\n";
    }
    return out;
}

}  // namespace

// Parses the options, expands the named songs, then loads and describes each in turn, printing all
// of it in one write at the end; a song that fails is reported and skipped, and the status is 1
// when any expansion problem or load failure occurred, even if other songs were shown.
int RunInfo(const std::vector<std::string>& words) {
    CommandLine line;
    const std::string help = kHelp + std::string(kTimingHelp);
    // The timing options take values; --json and --ignore-crc are flags.
    if (auto done = ParseCommand(words, "info", help,
                                 {std::begin(kTimingOptions), std::end(kTimingOptions)},
                                 {"--json", "--ignore-crc"}, line)) {
        return *done;
    }
    bool json = false, ignoreCrc = false;
    TimingSettings timing;
    for (const Arg& a : line.options) {
        bool timed = false;
        std::string error;
        // Every option is offered to TakeTimingOption first; when it is not a timing option
        // `timed` stays false, and since ParseCommand accepts only the listed options, what
        // remains is --json or --ignore-crc.
        if (!TakeTimingOption(a, timing, timed, error)) {
            PrintError(error);
            return kUsage;
        }
        if (!timed) (a.name == "--json" ? json : ignoreCrc) = true;
    }
    if (line.positionals.empty()) {
        PrintError("info takes one song or more (see plinkbox info --help)");
        return kUsage;
    }
    const SongList list = ExpandSongs(line.positionals);
    std::error_code ec;
    // Decides whether JSON output is an array: several words, an expansion giving other than one
    // song, or a single directory or playlist all make one, so a directory holding one song still
    // prints an array. The error_code overload keeps a missing path from throwing; it then counts
    // as no directory.
    const bool many = line.positionals.size() > 1 || list.songs.size() != 1 ||
                      std::filesystem::is_directory(line.positionals[0], ec) ||
                      IsPlaylist(line.positionals[0]);
    // Problems from expansion (unreadable paths and the like) are printed first and already make
    // the status 1.
    bool failed = !list.problems.empty();
    for (const std::string& problem : list.problems) PrintError(problem);
    // With no song to load, nothing goes to standard output, not even an empty array.
    if (list.songs.empty()) return kFailed;

    std::vector<std::string> entries;
    for (const std::string& path : list.songs) {
        LoadedSong loaded;
        LoadStatus status;
        // --ignore-crc reaches the loader here; a song refused for a bad CRC or a damaged stream
        // gets a hint naming the option.
        if (!LoadNamedSong(path, {.ignoreCrc = ignoreCrc}, loaded, status)) {
            const bool damaged = status.failure == LoadFailure::CrcMismatch ||
                                 status.failure == LoadFailure::DamagedStream;
            PrintError(status.message +
                       (damaged ? " (--ignore-crc shows what can be decoded)" : ""));
            failed = true;
            continue;
        }
        // With --ignore-crc a damaged archive still loads: the warning goes to standard error and
        // its fields are printed as usual.
        if (loaded.damaged)
            PrintWarning(SongName(path) +
                         ": the archive is damaged; showing what could be decoded");
        const std::vector<Field> fields = Describe(path, loaded, timing);
        entries.push_back(json ? Json(fields) : Lines(fields));
    }
    std::string out;
    // Array entries follow ",\n " so each object starts under the first; if every load failed the
    // array prints as []. Otherwise text entries are separated by an empty line, and each bare
    // JSON object ends in a newline.
    if (json && many) {
        out = "[";
        for (size_t i = 0; i < entries.size(); ++i) out += (i ? ",\n " : "") + entries[i];
        out += "]\n";
    } else {
        for (size_t i = 0; i < entries.size(); ++i)
            out += (i ? "\n" : "") + entries[i] + (json ? "\n" : "");
    }
    // Standard output gets everything in one write, after every load error has already gone to
    // standard error.
    std::fputs(out.c_str(), stdout);
    return failed ? kFailed : kOk;
}

}  // namespace plinkbox::cli
