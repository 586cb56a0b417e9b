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
#include "cli/progress.h"
#include "cli/song_list.h"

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
               ".flac, .ogg, .mp3; WAV for any other); '-o -' streams a WAV to standard output.\n"
               "When -o names an existing directory or ends in '/', every song given (directories\n"
               "recursively, playlists line by line) gets a file there, named by --name, rendered\n"
               "by -j players at once, with a progress line per job and a summary at the end.\n"
               "\n"
               "An output is written under a temporary name and appears only when complete: a\n"
               "render that fails or is stopped (Ctrl-C: exit 130, SIGTERM: 143) leaves nothing.\n"
               "An existing file is replaced only with --force, and never when it is a song read.\n"
               "\n"
               "options:\n"
               "  -o, --output OUT    the file, '-', or a directory (see above)\n"
               "  --format FORMAT     wav, flac, ogg or mp3 (default: by -o's extension, or wav)\n"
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
    for (const RenderRequest& r : requests) names.push_back(std::filesystem::path(r.song).filename().string());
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
    std::string note = "Formats: wav always; flac, ogg (Vorbis) and mp3 through libsndfile, with the\n"
                       "song's title and author as tags. In this build:";
    for (AudioFormat f : {AudioFormat::Flac, AudioFormat::Ogg, AudioFormat::Mp3}) {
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
    bool force = false, quiet = false;
    long long jobs = std::max(1u, std::thread::hardware_concurrency());
    auto own = [&](const Arg& a, std::string& problem) {
        if (a.name == "-o" || a.name == "--output") {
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
                                         {"-o", "--output", "--format", "--name", "-j", "--jobs"},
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
    if (!batch && !format) format = FormatByExtension(output);
    if (!format) format = AudioFormat::Wav;
    if (output == "-" && *format != AudioFormat::Wav) {
        PrintError("standard output takes WAV only (-o - with --format " + std::string(FormatName(*format)) + ")");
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
        RenderRequest request{line.positionals[0], output, *format, force, &settings, line.positionals};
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
                title = ToUtf8(probe.meta("title"));
                author = ToUtf8(probe.meta("author"));
            }
        }
        std::string name = NameFromTemplate(nameTemplate, title, author, Stem(song), static_cast<int>(i + 1));
        if (const int seen = used[name]++; seen > 0) name += " (" + std::to_string(seen + 1) + ")";
        requests.push_back({song, dir + name + "." + FormatName(*format), *format, force, &settings, list.songs});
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
        for (const std::string& problem : list.problems) std::fprintf(stderr, "  failed: %s\n", problem.c_str());
        for (const std::string& f : summary.failures) std::fprintf(stderr, "  failed: %s\n", f.c_str());
    }
    return failed == 0 && summary.rendered > 0 ? kOk : kFailed;
}

}  // namespace plinkbox::cli
