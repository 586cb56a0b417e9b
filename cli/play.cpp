// plinkbox play SONG: the song on the default sound device, looping, with a live status line,
// until --seconds have passed or Ctrl-C.
#include <signal.h>
#if defined(__linux__)
#include <alsa/asoundlib.h>
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "common/error.h"
#include "engine/ym_engine.h"

namespace plinkbox::cli {

namespace {

constexpr const char* kHelp =
    "usage: plinkbox play SONG [options]\n"
    "\n"
    "Plays an LHA-packed YM song on the default sound device. The song loops until --seconds\n"
    "have passed or Ctrl-C stops it; a status line shows title, author, elapsed and total time.\n"
    "\n"
    "options:\n"
    "  --rate HZ           11025, 22050 or 44100 (default 44100)\n"
    "  --quality MODE      hq (default) or direct; see plinkbox render --help\n"
    "  --stereo PLACEMENT  1..8 or mono, abc (default), acb, bac, bca, cab, cba\n"
    "  --volume N          master volume 0..255 (default 255)\n"
    "  --seconds S         stop after S seconds\n"
    "  -q, --quiet         no status line\n"
    "  -h, --help          this text\n";

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

// Ctrl-C ends the wait below instead of the process, so that playback is stopped and the device
// closed before exiting; the previous handlers come back when playback is over.
class InterruptGuard {
public:
    InterruptGuard() {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

#if defined(__linux__)
// ALSA prints its own diagnostics to standard error as it searches its configuration; this
// command reports a failure itself, in one line, so ALSA's are not wanted on the terminal.
extern "C" void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// The device's own message ends in the text for the result code, after "[context]\r\n".
std::string DeviceReason(const std::string& message) {
    const size_t cut = message.find("\r\n");
    return cut == std::string::npos ? message : message.substr(cut + 2);
}

}  // namespace

int RunPlay(const std::vector<std::string>& words) {
    PlaybackSettings settings;
    CommandLine line;
    if (auto done = ParseCommand(words, "play", kHelp, {}, {"--quiet", "-q"}, &settings, line)) {
        return *done;
    }
    const bool quiet = !line.options.empty();  // --quiet is the only option left
    const std::vector<std::string>& songs = line.positionals;
    if (songs.size() != 1) {
        PrintError("play takes one song (see plinkbox play --help)");
        return kUsage;
    }

    CYmEngine engine;
    if (!LoadSong(engine, songs[0], &settings)) return kFailed;
    engine.SetLoop(1);
#if defined(__linux__)
    snd_lib_error_set_handler(QuietAlsa);
#endif
    const InterruptGuard guard;
    try {
        engine.Play();
    } catch (const Error& e) {
        PrintError("no sound device could be opened: " + DeviceReason(e.what()));
        return kFailed;
    }

    const bool live = !quiet && StderrIsTerminal();
    const double total = engine.DurationMs / 1000.0;
    std::string title = ToUtf8(engine.Song.Title.empty() ? songs[0] : engine.Song.Title);
    if (!engine.Song.Author.empty()) title += " - " + ToUtf8(engine.Song.Author);
    if (!quiet && !live) std::fprintf(stderr, "playing %s (%s)\n", title.c_str(), FormatTime(total).c_str());

    const auto start = std::chrono::steady_clock::now();
    const double limit = settings.seconds ? *settings.seconds : INFINITY;
    double elapsed = 0;
    while (!g_interrupted.load() && elapsed < limit && engine.Playing.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (live) {
            std::fprintf(stderr, "\r%s  %s / %s\x1b[K", title.c_str(), FormatTime(elapsed).c_str(),
                         FormatTime(total).c_str());
            std::fflush(stderr);
        }
    }
    if (live) std::fputc('\n', stderr);
    try {
        engine.Stop();
    } catch (const Error& e) {
        PrintError("the sound device failed: " + DeviceReason(e.what()));
        return kFailed;
    }
    return kOk;
}

}  // namespace plinkbox::cli
