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
#include "cli/song_list.h"
#include "common/printable.h"

namespace plinkbox::cli {

namespace {

std::string Help() {
    return std::string(
               "usage: plinkbox render SONG -o OUT.wav [options]\n"
               "       plinkbox render SONG|DIR|LIST.m3u ... -o OUTDIR/ [options]\n"
               "\n"
               "Renders songs (LHA archives or raw YM files) to 16-bit stereo audio files. The song\n"
               "plays once, to its end, unless --loops, --seconds or --end say otherwise.\n"
               "\n"
               "One song and -o FILE writes that file, in the format its extension names (.wav,\n"
               ".flac, .ogg or .oga, .mp3; another extension is refused; a name without one is\n"
               "WAV, or --format). '-o -' streams to standard output (WAV, or --format), when it\n"
               "is no terminal; a device or FIFO (-o /dev/null) is written as it is.\n"
               "When -o names an existing directory or ends in '/', every song given (directories\n"
               "recursively, playlists line by line) gets a file there, named by --name, rendered\n"
               "by -j players at once, with a progress line per job and a summary at the end.\n"
               "\n"
               "An output is written under a temporary name and appears only when complete: a\n"
               "render that fails (disk full, file size limit: exit 1) or is stopped (Ctrl-C:\n"
               "exit 130, SIGTERM: 143) leaves nothing.\n"
               "An existing file is replaced only with --force, and never when it is a song read.\n"
               "\n"
               "options:\n"
               "  -o, --output OUT    the file, '-', or a directory (see above)\n"
               "  --format FORMAT     wav, flac, ogg or mp3 (default: by -o's extension, or\n"
               "                      wav); with -o FILE it must agree with FILE's extension\n"
               "  -b, --bitrate KBPS  mp3 at a constant bitrate, as lame -b: 32, 40, 48, 56,\n"
               "                      64, 80, 96, 112, 128, 160, 192, 224, 256 or 320 (at\n"
               "                      32000 Hz and above; 8..160 below)\n"
               "  -V, --vbr-quality N mp3 at a variable bitrate, as lame -V: 0 best .. 9\n"
               "                      smallest (default 2, about 190 kbps)\n"
               "  --name TEMPLATE     file names in a directory, from {title}, {author}, {stem}\n"
               "                      (the song's file name without extension) and {n} (its\n"
               "                      number); default \"{stem}\"; unsafe characters become '_'\n"
               "  -j, --jobs N        songs rendered at once, 1..64 (default: the number of cores)\n"
               "  --force             replace existing files\n") +
           kPlaybackHelp +
           "  -q, --quiet         no progress display (shown only when standard error is a terminal)\n"
           "  -h, --help          this text\n"
           "\n" +
           FormatsNote();
}

std::string Stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// The MP3 options as given; checked against the format and the rate once all are known.
struct Mp3Options {
    std::optional<long long> bitrate;
    std::optional<long long> vbrQuality;
};

// The format of the output: --format, else a file's extension, else WAV. A file's name must
// not name another format than --format, nor one this command cannot write; the names of
// standard output, devices and FIFOs are no file names, and --format alone chooses for them.
bool ChooseFormat(const std::string& output, bool batch, std::optional<AudioFormat>& format, std::string& error) {
    const std::string extension = ExtensionOf(output);
    if (!batch && !extension.empty() && !WrittenInPlace(output)) {
        const std::optional<AudioFormat> named = FormatByExtension(output);
        if (!named) {
            error = output + ": cannot write ." + extension + " files; the formats are " + kFormatList;
            return false;
        }
        if (format && *format != *named) {
            error = "--format " + std::string(FormatName(*format)) + " disagrees with " + output +
                    "; give one of them, or names that agree";
            return false;
        }
        format = named;
    }
    if (!format) format = AudioFormat::Wav;
    return true;
}

bool CheckMp3Choice(AudioFormat format, int rate, const Mp3Options& options, Mp3Choice& choice, std::string& error) {
    const uint32_t hz = static_cast<uint32_t>(rate);
    if (format != AudioFormat::Mp3) {
        if (options.bitrate || options.vbrQuality) {
            error = "--bitrate and --vbr-quality are for mp3 output, not " + std::string(FormatName(format));
            return false;
        }
        return true;
    }
    if (!Mp3RateValid(hz)) {
        error = "mp3 takes " + Mp3Rates() + " Hz, not --rate " + std::to_string(rate);
        return false;
    }
    if (options.bitrate && options.vbrQuality) {
        error = "--bitrate (a constant bitrate) and --vbr-quality (a variable one) exclude each other";
        return false;
    }
    if (options.bitrate && !Mp3BitrateValid(static_cast<int>(*options.bitrate), hz)) {
        error = "--bitrate takes " + Mp3Bitrates(hz) + " at " + std::to_string(rate) + " Hz, not '" +
                std::to_string(*options.bitrate) + "'";
        return false;
    }
    if (options.bitrate) choice.bitrateKbps = static_cast<int>(*options.bitrate);
    if (options.vbrQuality) choice.vbrQuality = static_cast<int>(*options.vbrQuality);
    return true;
}

bool IsDirectoryTarget(const std::string& output) {
    if (!output.empty() && output.back() == '/') return true;
    std::error_code ec;
    return output != "-" && std::filesystem::is_directory(output, ec);
}

// Waits for the jobs, drawing their progress when standard error is a terminal.
BatchSummary RunWithProgress(const std::vector<RenderRequest>& requests, int jobs, bool show,
                             uint32_t rate) {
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
    std::vector<std::string> names;
    for (const RenderRequest& r : requests) names.push_back(EscapeControls(std::filesystem::path(r.song).filename().string()));
    ProgressBoard board(std::move(names), slots, rate, TerminalWidth());
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!done) {
            if (show) {
                lock.unlock();
                board.Draw();
                lock.lock();
            }
            finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
        }
    }
    runner.join();
    if (show) board.Finish();
    return summary;
}

}  // namespace

std::string FormatsNote() {
    std::string note = "Formats: wav (16-bit PCM) and mp3 (LAME) always; flac and ogg (Vorbis) through\n"
                       "libsndfile. Every one carries the song's title, author and comment as tags\n"
                       "(a LIST/INFO chunk in WAV, ID3v2 in MP3). In this build:";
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
    bool force = false, quiet = false;
    long long jobs = std::max(1u, std::thread::hardware_concurrency());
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
        } else if (a.name == "-j" || a.name == "--jobs") {
            return ParseIntegerOption(a, 1, 64, jobs, problem);
        } else if (a.name == "--force") {
            force = true;
        } else {
            quiet = true;
        }
        return true;
    };
    if (auto done = ParsePlaybackCommand(words, "render", Help(),
                                         {"-o", "--output", "--format", "--name", "-j", "--jobs", "-b",
                                          "--bitrate", "-V", "--vbr-quality"},
                                         {"--force", "--quiet", "-q"}, false, own, settings, line)) {
        return *done;
    }
    if (line.positionals.empty() || output.empty()) {
        PrintError("render takes songs and -o OUT (see plinkbox render --help)");
        return kUsage;
    }
    const bool batch = IsDirectoryTarget(output) || line.positionals.size() > 1;
    if (batch && (output == "-" || !IsDirectoryTarget(output))) {
        PrintError("several songs are rendered into a directory: -o DIR/ (see plinkbox render --help)");
        return kUsage;
    }
    Mp3Choice mp3Choice;
    if (!ChooseFormat(output, batch, format, error) || !CheckMp3Choice(*format, settings.rate, mp3, mp3Choice, error)) {
        PrintError(error);
        return kUsage;
    }
    if (!FormatAvailable(*format, error)) {
        PrintError(error);
        return kFailed;
    }

    const InterruptScope interrupts;
    const bool show = !quiet && StderrIsTerminal();
    if (!batch) {
        std::error_code ec;
        if (std::filesystem::is_directory(line.positionals[0], ec) || IsPlaylist(line.positionals[0])) {
            PrintError(line.positionals[0] + ": a directory or playlist is rendered into a directory: -o DIR/");
            return kUsage;
        }
        RenderRequest request{line.positionals[0], output, *format, force, &settings, line.positionals, mp3Choice};
        std::vector<RenderRequest> one = {request};
        const BatchSummary summary = RunWithProgress(one, 1, show && output != "-", static_cast<uint32_t>(settings.rate));
        if (InterruptSignal() != 0) return InterruptExitCode();
        return summary.rendered == 1 ? kOk : kFailed;
    }

    // The batch: every song named, its file name from the template, made unique in the list.
    const SongList list = ExpandSongs(line.positionals);
    for (const std::string& problem : list.problems) PrintError(problem);
    std::string dir = output;
    if (dir.back() != '/') dir += '/';
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        PrintError(output + ": cannot be created: " + ec.message());
        return kFailed;
    }
    std::vector<RenderRequest> requests;
    std::map<std::string, int> used;
    for (size_t i = 0; i < list.songs.size(); ++i) {
        const std::string& song = list.songs[i];
        std::string title, author;
        if (nameTemplate.find("{title}") != std::string::npos || nameTemplate.find("{author}") != std::string::npos) {
            Player probe;
            Player::LoadOptions options;
            options.ignore_crc = true;  // naming only: the render says whether it is damaged
            if (probe.load_file(song, options) == Player::kOk) {
                title = probe.meta("title");
                author = probe.meta("author");
            }
        }
        std::string name = NameFromTemplate(nameTemplate, title, author, Stem(song), static_cast<int>(i + 1));
        if (const int seen = used[name]++; seen > 0) name += " (" + std::to_string(seen + 1) + ")";
        requests.push_back({song, dir + name + "." + FormatName(*format), *format, force, &settings, list.songs, mp3Choice});
    }
    const int threads = static_cast<int>(std::min<long long>(jobs, std::max<size_t>(1, requests.size())));
    const BatchSummary summary = RunWithProgress(requests, threads, show, static_cast<uint32_t>(settings.rate));
    if (InterruptSignal() != 0) {
        PrintError("stopped; unfinished files removed");
        return InterruptExitCode();
    }
    const size_t failed = summary.failures.size() + list.problems.size();
    if (!quiet) {
        std::fprintf(stderr, "%d song%s rendered, %zu failed, %s of audio in %.1f s\n",
                     summary.rendered, summary.rendered == 1 ? "" : "s", failed,
                     FormatTime(summary.audioMs).c_str(), summary.wallSeconds);
        for (const std::string& problem : list.problems) std::fprintf(stderr, "  failed: %s\n", EscapeControls(problem).c_str());
        for (const std::string& f : summary.failures) std::fprintf(stderr, "  failed: %s\n", EscapeControls(f).c_str());
    }
    return failed == 0 && summary.rendered > 0 ? kOk : kFailed;
}

}  // namespace plinkbox::cli
