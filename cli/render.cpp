// plinkbox render SONG... -o OUT: songs into audio files, one at a time or many in parallel.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/song_input.h"
#include "cli/song_list.h"
#include "common/printable.h"

namespace plinkbox::cli {

namespace {

// The first literal is made a std::string so that the chain of + that follows joins text instead
// of adding pointers. The playback options shared with other commands and the note on which
// formats this build writes come after this command's own options.
std::string Help() {
    return std::string(
               "usage: plinkbox render SONG -o OUT.wav [options]\n"
               "       plinkbox render SONG|DIR|LIST.m3u ... -o OUTDIR/ [options]\n"
               "\n"
               "Renders songs (LHA archives or raw YM files; '-' reads one from\n"
               "standard input) to 16-bit stereo audio files (or mono: --channels 1).\n"
               "The song plays once, to its end, unless --loops, --seconds or --end\n"
               "say otherwise.\n"
               "\n"
               "One song and -o FILE writes that file, in the format its extension\n"
               "names (.wav, .flac, .ogg or .oga, .mp3; another extension is refused;\n"
               "a name without one is WAV, or --format). '-o -' streams to standard\n"
               "output (WAV, or --format) when it is no terminal; a device or FIFO\n"
               "(-o /dev/null) is written as it is. When -o names an existing\n"
               "directory or ends in '/', every song given (directories recursively,\n"
               "taking the files that are songs; playlists line by line) gets a file\n"
               "there, named by --name, rendered by -j players at once, with a\n"
               "progress line per job and a summary at the end.\n"
               "\n"
               "An output is written under a temporary name and appears only when\n"
               "complete: a render that fails (disk full, file size limit: exit 1) or\n"
               "is stopped (Ctrl-C: exit 130, SIGTERM: 143) leaves nothing. An\n"
               "existing file is replaced only with --force, and never when it is a\n"
               "song read.\n"
               "\n"
               "options:\n"
               "  -o, --output OUT    the file, '-', or a directory (see above)\n"
               "  --format FORMAT     wav, flac, ogg or mp3 (default: by -o's\n"
               "                      extension, or wav); with -o FILE it must agree\n"
               "                      with FILE's extension\n"
               "  -b, --bitrate KBPS  mp3 at a constant bitrate, as lame -b: 32, 40,\n"
               "                      48, 56, 64, 80, 96, 112, 128, 160, 192, 224,\n"
               "                      256 or 320 (at 32000 Hz and above; 8..160 below)\n"
               "  -V, --vbr-quality N mp3 at a variable bitrate, as lame -V: 0 best\n"
               "                      .. 9 smallest (default 2)\n"
               "  --channels N        2 stereo (default) or 1: one channel holding the\n"
               "                      mono mix, the mean of the two sides, (L + R) / 2\n"
               "                      with halves to even, whatever --separation says\n"
               "  --name TEMPLATE     file names in a directory, from {title},\n"
               "                      {author}, {stem} (the song's file name without\n"
               "                      extension) and {n} (its number, with zeros in\n"
               "                      front to the width of the count); default\n"
               "                      \"{stem}\"; unsafe characters become '_'\n"
               "  -j, --jobs N        songs rendered at once, 1..64 (default: the\n"
               "                      number of cores)\n"
               "  --force             replace existing files\n"
               "  --skip-existing     leave existing files as they are and render only\n"
               "                      the missing ones (counted in the summary)\n") +
           kPlaybackHelp +
           "  -q, --quiet         no progress display (shown only when standard\n"
           "                      error is a terminal) and no summary\n"
           "  -h, --help          this text\n"
           "\n" +
           FormatsNote();
}

// Standard input has no file name, so "-" becomes "stdin". Any other path gives its file name
// without the last extension: "songs/intro.lha" gives "intro", and "a.b.lha" gives "a.b".
std::string Stem(const std::string& path) {
    return IsStandardInput(path) ? "stdin" : std::filesystem::path(path).stem().string();
}

// Digits of `count`: the width {n} is padded to.
int DigitsOf(size_t count) {
    // Counts the decimal characters of the number. With 120 playable songs this gives 3, which is
    // the width handed to NameFromTemplate for {n}.
    return static_cast<int>(std::to_string(count).size());
}

// The MP3 options as given; checked against the format and the rate once all are known.
struct Mp3Options {
    // Both are optional so that an option that was left out can be told apart from one that was
    // given. The parser emplaces them before reading the value, which records that the option was
    // present.
    std::optional<long long> bitrate;
    std::optional<long long> vbrQuality;
};

// The format of the output: --format, else a file's extension, else WAV. A file's name must
// not name another format than --format, nor one this command cannot write; the names of
// standard output, devices and FIFOs are no file names, and --format alone chooses for them.
bool ChooseFormat(const std::string& output, bool batch, std::optional<AudioFormat>& format,
                  std::string& error) {
    // A single output file that is not written in place is the only case where its extension
    // counts. In a batch the output is a directory, whose name says nothing about the format. For
    // example, "-o song.flac" with "--format mp3" is refused, "-o song.mp3" alone picks MP3, and
    // "-o /dev/null" or "-o -" keeps whatever --format gave.
    const std::string extension = ExtensionOf(output);
    if (!batch && !extension.empty() && !WrittenInPlace(output)) {
        const std::optional<AudioFormat> named = FormatByExtension(output);
        if (!named) {
            error =
                output + ": cannot write ." + extension + " files; the formats are " + kFormatList;
            return false;
        }
        if (format && *format != *named) {
            error = "--format " + std::string(FormatName(*format)) + " disagrees with " + output +
                    "; give one of them, or names that agree";
            return false;
        }
        format = named;
    }
    // This covers every path that named no format: a batch without --format, a file name without
    // an extension, and a device or standard output.
    if (!format) format = AudioFormat::Wav;
    return true;
}

// Any format other than MP3 refuses both MP3 options. For MP3 the rate is checked first, because
// the bitrates allowed depend on it. The parser takes 8..320 for any rate, and Mp3BitrateValid
// narrows that to the set for this rate. Only the options that were given are written into
// `choice`, so the others keep Mp3Choice's defaults.
bool CheckMp3Choice(AudioFormat format, int rate, const Mp3Options& options, Mp3Choice& choice,
                    std::string& error) {
    const uint32_t hz = static_cast<uint32_t>(rate);
    if (format != AudioFormat::Mp3) {
        if (options.bitrate || options.vbrQuality) {
            error = "--bitrate and --vbr-quality are for mp3 output, not " +
                    std::string(FormatName(format));
            return false;
        }
        return true;
    }
    if (!Mp3RateValid(hz)) {
        error = "mp3 takes " + Mp3Rates() + " Hz, not --rate " + std::to_string(rate);
        return false;
    }
    if (options.bitrate && options.vbrQuality) {
        error =
            "--bitrate (a constant bitrate) and --vbr-quality (a variable one) exclude each other";
        return false;
    }
    if (options.bitrate && !Mp3BitrateValid(static_cast<int>(*options.bitrate), hz)) {
        error = "--bitrate takes " + Mp3Bitrates(hz) + " at " + std::to_string(rate) +
                " Hz, not '" + std::to_string(*options.bitrate) + "'";
        return false;
    }
    if (options.bitrate) choice.bitrateKbps = static_cast<int>(*options.bitrate);
    if (options.vbrQuality) choice.vbrQuality = static_cast<int>(*options.vbrQuality);
    return true;
}

// A trailing '/' counts even when the directory does not exist yet; the batch creates it later.
// "-" is never a directory. With an error_code, is_directory does not throw, and a missing path
// gives false.
bool IsDirectoryTarget(const std::string& output) {
    if (!output.empty() && output.back() == '/') return true;
    std::error_code ec;
    return output != "-" && std::filesystem::is_directory(output, ec);
}

// Waits for the jobs, drawing their progress when standard error is a terminal.
BatchSummary RunWithProgress(const std::vector<RenderRequest>& requests, int jobs, bool show,
                             uint32_t rate) {
    // There is one progress slot per job. RenderBatch fills the slots while the board reads them
    // by reference. The batch runs on its own thread, and this thread draws every 100 ms until
    // that thread sets `done`. `summary` and `done` are written under `mutex` and read only after
    // that.
    std::vector<JobProgress> slots(static_cast<size_t>(jobs));
    BatchSummary summary;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread runner([&] {
        BatchSummary s = RenderBatch(requests, jobs, slots);
        std::lock_guard<std::mutex> lock(mutex);
        summary = std::move(s);
        done = true;
        finished.notify_one();
    });
    // Each label is the last part of the song's path, with control characters escaped so that a
    // file name cannot disturb the terminal. SongName turns "-" into "standard input".
    std::vector<std::string> names;
    for (const RenderRequest& r : requests)
        names.push_back(
            EscapeControls(std::filesystem::path(SongName(r.song)).filename().string()));
    // The board is built even when nothing is shown. Draw and Finish are called only when `show`
    // is true.
    ProgressBoard board(std::move(names), slots, rate, TerminalWidth());
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!done) {
            if (show) {
                // The lock is released while drawing, so the runner can publish its summary
                // without waiting for the terminal output.
                lock.unlock();
                board.Draw();
                lock.lock();
            }
            // The predicate makes the wait end at once when `done` was set before the wait began,
            // and it ignores spurious wakeups. Without it, the last wait could run its full 100
            // ms.
            finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
        }
    }
    // Joining before the result is returned keeps `requests`, `slots` and the locals that the
    // runner captured by reference alive for as long as the runner uses them.
    runner.join();
    if (show) board.Finish();
    return summary;
}

}  // namespace

// Only FLAC and Ogg depend on the build, so only those two are listed, and the reason a format is
// missing is dropped. The text ends, for example, in "In this build: flac yes ogg no.".
std::string FormatsNote() {
    std::string note =
        "Formats: wav (16-bit PCM) and mp3 (LAME) always; flac and ogg\n"
        "(Vorbis) through libsndfile. Every one carries the song's title,\n"
        "author and comment as tags (a LIST/INFO chunk in WAV, ID3v2 in\n"
        "MP3). In this build:";
    for (AudioFormat f : {AudioFormat::Flac, AudioFormat::Ogg}) {
        std::string why;
        note += std::string(" ") + FormatName(f) + (FormatAvailable(f, why) ? " yes" : " no");
    }
    return note + ".\n";
}

int RunRender(const std::vector<std::string>& words) {
    PlaybackSettings settings;
    CommandLine line;
    std::string output, nameTemplate = "{stem}", error;
    std::optional<AudioFormat> format;
    Mp3Options mp3;
    bool force = false, quiet = false, skipExisting = false;
    // hardware_concurrency may return 0 when the count is unknown, and taking the larger of it and
    // 1 keeps the default at one job or more.
    long long jobs = std::max(1u, std::thread::hardware_concurrency());
    long long channels = 2;
    // Handles the options that belong to this command, which ParsePlaybackCommand passes to it.
    // The other valued and flag names registered below all have their own branch, so the last
    // branch is reached by --quiet and -q.
    auto own = [&](const Arg& a, std::string& problem) {
        if (a.name == "-b" || a.name == "--bitrate") {
            return ParseIntegerOption(a, 8, 320, mp3.bitrate.emplace(), problem);
        } else if (a.name == "-V" || a.name == "--vbr-quality") {
            return ParseIntegerOption(a, 0, 9, mp3.vbrQuality.emplace(), problem);
        } else if (a.name == "-o" || a.name == "--output") {
            output = a.value;
        } else if (a.name == "--format") {
            format = FormatByName(a.value);
            if (!format) {
                problem = "--format takes wav, flac, ogg or mp3, not '" + a.value + "'";
                return false;
            }
        } else if (a.name == "--name") {
            nameTemplate = a.value;
            return CheckNameTemplate(nameTemplate, problem);
        } else if (a.name == "--channels") {
            return ParseIntegerOption(a, 1, 2, channels, problem);
        } else if (a.name == "-j" || a.name == "--jobs") {
            return ParseIntegerOption(a, 1, 64, jobs, problem);
        } else if (a.name == "--force") {
            force = true;
        } else if (a.name == "--skip-existing") {
            skipExisting = true;
        } else {
            quiet = true;
        }
        return true;
    };
    // When the result holds a value, the command ends here with that exit code.
    if (auto done = ParsePlaybackCommand(words, "render", Help(),
                                         {"-o", "--output", "--format", "--name", "-j", "--jobs",
                                          "-b", "--bitrate", "-V", "--vbr-quality", "--channels"},
                                         {"--force", "--skip-existing", "--quiet", "-q"}, false,
                                         own, settings, line)) {
        return *done;
    }
    if (force && skipExisting) {
        PrintError(
            "--force replaces existing files and --skip-existing keeps them: give one of them");
        return kUsage;
    }
    if (line.positionals.empty() || output.empty()) {
        PrintError("render takes songs and -o OUT (see plinkbox render --help)");
        return kUsage;
    }
    // More than one song needs a directory. For example, "render a.lha b.lha -o out.wav" or "-o -"
    // with two songs is a batch whose output is not a directory, and it is refused below.
    const bool batch = IsDirectoryTarget(output) || line.positionals.size() > 1;
    if (batch && (output == "-" || !IsDirectoryTarget(output))) {
        PrintError(
            "several songs are rendered into a directory: -o DIR/ (see plinkbox render --help)");
        return kUsage;
    }
    Mp3Choice mp3Choice;
    // ChooseFormat fills `format` whenever it returns true, and the || skips CheckMp3Choice when
    // it fails, so `*format` is only read once it holds a value.
    if (!ChooseFormat(output, batch, format, error) ||
        !CheckMp3Choice(*format, settings.rate, mp3, mp3Choice, error)) {
        PrintError(error);
        return kUsage;
    }
    // The choice itself is valid, but this build cannot write the format, for example FLAC or Ogg
    // without libsndfile. That is why this is a failure and not a usage error.
    if (!FormatAvailable(*format, error)) {
        PrintError(error);
        return kFailed;
    }

    // The scope stays alive until RunRender returns, so every InterruptSignal check below sees a
    // Ctrl-C or SIGTERM received during loading or rendering.
    const InterruptScope interrupts;
    const bool show = !quiet && StderrIsTerminal();
    if (!batch) {
        std::error_code ec;
        // A directory or playlist can expand to many songs, so one output file cannot hold it.
        if (std::filesystem::is_directory(line.positionals[0], ec) ||
            IsPlaylist(line.positionals[0])) {
            PrintError(line.positionals[0] +
                       ": a directory or playlist is rendered into a directory: -o DIR/");
            return kUsage;
        }
        std::error_code exists;
        // symlink_status does not follow links, so a dangling link also counts as existing and is
        // skipped. Outputs written in place, such as standard output, devices and FIFOs, are never
        // skipped.
        if (skipExisting && !WrittenInPlace(output) &&
            std::filesystem::exists(std::filesystem::symlink_status(output, exists))) {
            if (!quiet)
                std::fprintf(stderr, "%s exists: skipped\n", EscapeControls(output).c_str());
            return kOk;
        }
        // The single render passes the songs named on the command line, where the batch passes the
        // expanded list.
        RenderRequest request{
            line.positionals[0], output,           *format,   force,
            &settings,           line.positionals, mp3Choice, static_cast<int>(channels)};
        std::vector<RenderRequest> one = {request};
        const BatchSummary summary =
            RunWithProgress(one, 1, show && output != "-", static_cast<uint32_t>(settings.rate));
        // A stopped render exits with the signal's code, whatever the summary says.
        if (InterruptSignal() != 0) return InterruptExitCode();
        if (summary.clipped > 0)
            PrintWarning(ClippingWarning(settings.gainTenths, summary.clipped, 1));
        return summary.rendered == 1 ? kOk : kFailed;
    }

    // The batch: every song named, loaded and its stretch planned first, so that only songs that
    // play get a file name (from the template, made unique in the list).
    const SongList list = ExpandSongs(line.positionals);
    for (const std::string& problem : list.problems) PrintError(problem);
    // Every problem has already been printed, and no song is left to render.
    if (list.songs.empty()) return kFailed;
    struct Playable {
        std::string song, title, author;
    };
    std::vector<Playable> playable;
    std::vector<std::string> failures = list.problems;
    for (const std::string& song : list.songs) {
        if (InterruptSignal() != 0) return InterruptExitCode();
        // Each song is loaded and planned once here only to learn whether it plays and to read its
        // title and author. The jobs load it again. Standard input is read once and kept, so
        // probing "-" does not use it up. The load warning is dropped because the render reports
        // it.
        Player probe;
        SongPlan plan;
        std::string warning;  // the render warns
        if (!LoadSong(probe, song, settings, error, warning) ||
            !PlanSong(probe, settings, song, plan, error)) {
            if (InterruptSignal() != 0) return InterruptExitCode();  // stopped while reading a pipe
            PrintError(error);
            failures.push_back(error);
            continue;
        }
        playable.push_back({song, probe.meta("title"), probe.meta("author")});
    }
    std::string dir = output;
    // `output` is known to be non-empty because that was checked earlier, so back() is valid here.
    if (dir.back() != '/') dir += '/';
    std::vector<RenderRequest> requests;
    // Counts how often each name has been produced. The first "intro" stays as it is, the second
    // becomes "intro (2)", and the third becomes "intro (3)".
    std::map<std::string, int> used;
    size_t skipped = 0;
    // {n} numbers the playable songs from 1, so songs that failed to load leave no gaps in the
    // numbering.
    for (size_t i = 0; i < playable.size(); ++i) {
        const Playable& p = playable[i];
        std::string name = NameFromTemplate(nameTemplate, p.title, p.author, Stem(p.song),
                                            static_cast<int>(i + 1), DigitsOf(playable.size()));
        if (const int seen = used[name]++; seen > 0) name += " (" + std::to_string(seen + 1) + ")";
        const std::string path = dir + name + "." + FormatName(*format);
        std::error_code exists;
        // Existing files, including dangling links, are counted for the summary and get no
        // request.
        if (skipExisting &&
            std::filesystem::exists(std::filesystem::symlink_status(path, exists))) {
            ++skipped;
            continue;
        }
        requests.push_back({p.song, path, *format, force, &settings, list.songs, mp3Choice,
                            static_cast<int>(channels)});
    }
    std::error_code ec;
    // The directory is made only when something will be written, so a run where every file is
    // skipped creates nothing. create_directories reports no error for a directory that already
    // exists.
    if (!requests.empty()) std::filesystem::create_directories(dir, ec);
    if (ec) {
        PrintError(output + ": cannot be created: " + ec.message());
        return kFailed;
    }
    // There are never more threads than requests, and never fewer than one. For example, -j 8 with
    // 3 requests gives 3 threads, and 0 requests gives 1, which RunWithProgress still runs.
    const int threads =
        static_cast<int>(std::min<long long>(jobs, std::max<size_t>(1, requests.size())));
    const BatchSummary summary =
        RunWithProgress(requests, threads, show, static_cast<uint32_t>(settings.rate));
    // The summary and its counts are not printed after a stop.
    if (InterruptSignal() != 0) {
        PrintError("stopped; unfinished files removed");
        return InterruptExitCode();
    }
    // Problems from expanding the list, from loading and planning, and from rendering are counted
    // together as failures. A playlist or directory with no songs in it counts as one failure.
    failures.insert(failures.end(), summary.failures.begin(), summary.failures.end());
    const size_t failed = failures.size();
    if (!quiet) {
        std::string counts = std::to_string(summary.rendered) +
                             (summary.rendered == 1 ? " song" : " songs") + " rendered, " +
                             std::to_string(failed) + " failed";
        if (skipped > 0) counts += ", " + std::to_string(skipped) + " skipped (the file exists)";
        if (list.skipped > 0) {
            counts += ", " + std::to_string(list.skipped) +
                      (list.skipped == 1 ? " file" : " files") + " passed over (not songs)";
        }
        std::fprintf(stderr, "%s, %s of audio in %.1f s\n", counts.c_str(),
                     FormatTime(summary.audioMs).c_str(), summary.wallSeconds);
        for (const std::string& f : failures)
            std::fprintf(stderr, "  failed: %s\n", EscapeControls(f).c_str());
    }
    if (summary.clipped > 0)
        PrintWarning(ClippingWarning(settings.gainTenths, summary.clipped, summary.clippedSongs));
    // Success needs no failures and at least one file either rendered or already present. For
    // example, five songs that are all skipped still exit 0.
    return failed == 0 && summary.rendered + skipped > 0 ? kOk : kFailed;
}

}  // namespace plinkbox::cli
