// plinkbox view SONG -o roll.png: the song drawn as a piano roll (cli/piano_roll.h).
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "cli/piano_roll.h"
#include "cli/playback.h"
#include "cli/song_input.h"
#include "common/printable.h"
#include "engine/timing.h"
#include "loader/song_loader.h"

namespace plinkbox::cli {

namespace {

// The help is in two parts so that kFullHelp can put the shared timing options' text between this
// part and kHelpEnd.
constexpr const char* kHelp =
    "usage: plinkbox view SONG -o ROLL.png [options]\n"
    "\n"
    "Draws the song (a file, or '-' for one read from standard input) as a\n"
    "PNG picture: one lane per voice with its notes on a pitch axis (note\n"
    "names at every C), its loudness beneath and its effects marked (SID,\n"
    "DigiDrum, Sinus SID, Sync Buzzer); a noise lane (period, and which\n"
    "voices use it); an envelope lane (frequency, and the shapes written);\n"
    "the song's title (or the file's name) and the time axis. A voice without\n"
    "its tone is drawn at the note it plays all the same: a Sinus SID's or a\n"
    "Sync Buzzer's from its timer, an envelope's from its period.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE   the picture to write, a name ending in .png\n"
    "  --start T           begin T into the song (seconds, or m:ss.fff)\n"
    "  --seconds S         draw S of the song (default: to its end)\n"
    "  --width PIXELS      400..16000 (default 1600); the height is fixed by\n"
    "                      the lanes\n";
constexpr const char* kHelpEnd =
    "  --force             replace FILE if it exists\n"
    "  --ignore-crc        draw a damaged archive as far as it decodes\n"
    "  -h, --help          this text\n";

// With the timing options, which set the notes' pitch and the times.
const std::string kFullHelp = kHelp + std::string(kTimingHelp) + kHelpEnd;

// ORing 0x20 lowers only an ASCII capital, so "roll.PNG" passes (P 0x50 | 0x20 = p 0x70) and no
// other byte can match. A name with no extension has an empty ext and fails the size test.
bool EndsInPng(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'n' &&
           (ext[3] | 0x20) == 'g';
}

}  // namespace

int RunView(const std::vector<std::string>& words) {
    CommandLine line;
    // When ParseCommand gives back a code, the command ends with it. The first list names the
    // options that take a value; the second names the flags.
    if (auto done = ParseCommand(words, "view", kFullHelp,
                                 {"-o", "--output", "--start", "--seconds", "--width",
                                  kTimingOptions[0], kTimingOptions[1]},
                                 {"--force", "--ignore-crc"}, line)) {
        return *done;
    }
    std::string output, error;
    int64_t startMs = 0, secondsMs = 0;
    long long width = 1600;
    bool force = false, ignoreCrc = false;
    TimingSettings timing;
    for (const Arg& a : line.options) {
        bool ok = true, timed = false;
        // Timing options go first: false means a bad value, and `timed` means the option was
        // taken. The final else stands for --ignore-crc, since every other listed name is tested
        // before it.
        if (!TakeTimingOption(a, timing, timed, error))
            ok = false;
        else if (timed)
            continue;
        else if (a.name == "-o" || a.name == "--output")
            output = a.value;
        else if (a.name == "--start")
            ok = ParseTimeOption(a, 0, kMaxTimeMs, startMs, error);
        else if (a.name == "--seconds")
            ok = ParseTimeOption(a, 20, kMaxTimeMs, secondsMs, error);
        else if (a.name == "--width")
            ok = ParseIntegerOption(a, 400, 16000, width, error);
        else if (a.name == "--force")
            force = true;
        else
            ignoreCrc = true;
        if (!ok) {
            PrintError(error);
            return kUsage;
        }
    }
    // The picture must go to a named file; "-" (standard output) is refused here, as is any count
    // of songs but one.
    if (line.positionals.size() != 1 || output.empty() || output == "-") {
        PrintError("view takes one song and -o ROLL.png (see plinkbox view --help)");
        return kUsage;
    }
    if (!EndsInPng(output)) {
        PrintError("view draws PNG pictures: -o takes a name ending in .png, not '" +
                   EscapeControls(output) + "'");
        return kUsage;
    }
    const std::string& path = line.positionals[0];
    LoadedSong loaded;
    LoadStatus status;
    if (!LoadNamedSong(path, {.ignoreCrc = ignoreCrc}, loaded, status)) {
        // Only a CRC mismatch or a damaged stream gets the hint, since those are the failures
        // --ignore-crc can get past. Other failures print the loader's message alone.
        const bool damaged = status.failure == LoadFailure::CrcMismatch ||
                             status.failure == LoadFailure::DamagedStream;
        PrintError(status.message + (damaged ? " (--ignore-crc draws what can be decoded)" : ""));
        return kFailed;
    }
    // A damaged archive is still drawn, after this warning.
    if (loaded.damaged)
        PrintWarning(SongName(path) + ": the archive is damaged; drawing what could be decoded");
    // The check runs once the song has loaded and before any frame is computed. It is given the
    // song's path along with the output name.
    if (!CheckOutputPath(output, {path}, force, error)) {
        PrintError(error);
        return kFailed;
    }
    RollOptions options;
    options.width = static_cast<int>(width);
    options.clock = ClockFor(timing, loaded.song);
    options.frameRate = FrameRateFor(timing, loaded.song);
    // Whole frames: those that start within the times given.
    auto framesIn = [&](int64_t ms) {
        return static_cast<uint32_t>(std::min<uint64_t>(
            static_cast<uint64_t>(ms) * options.frameRate / 1000000, UINT32_MAX));
    };
    options.startFrame = framesIn(startMs);
    // A --seconds of 0 (not given) leaves frames at 0, which draws to the end. A short span that
    // rounds down to no frame is raised to 1 so that it does not read as "to the end".
    options.frames = secondsMs ? std::max<uint32_t>(framesIn(secondsMs), 1) : 0;
    // A start at or past the last frame fails, and the message gives the song's length in the same
    // time format as --start.
    if (options.startFrame >= loaded.song.frameCount) {
        PrintError(
            path + ": --start " + FormatTime(startMs, true) + " is at or past the end (" +
            FormatTime(static_cast<int64_t>(FramesToMs(loaded.song.frameCount, options.frameRate)),
                       true) +
            ")");
        return kFailed;
    }
    options.title = RollTitle(loaded.song, SongName(path));

    // Create, DrawPianoRoll and Commit each run only if the step before succeeded, and the step
    // that fails fills `error`. An interrupt gets its own exit code instead of kFailed.
    const InterruptScope interrupts;
    OutputFile out;
    if (!out.Create(output, force, error) ||
        !DrawPianoRoll(loaded.song, options, out.Descriptor(), output, error) ||
        !out.Commit(error)) {
        PrintError(error);
        return InterruptSignal() ? InterruptExitCode() : kFailed;
    }
    return kOk;
}

}  // namespace plinkbox::cli
