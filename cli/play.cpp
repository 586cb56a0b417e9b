// plinkbox play SONG...: songs on the sound device, with keys and a live line on a terminal.
//
// Two threads. The streaming thread owns the song's player while it plays: it renders a block,
// writes it to the device (which blocks while the device's buffer is full), applies what the
// keys asked for between blocks, and publishes what has been heard. The main thread loads the
// songs, reads the keys, redraws the live line and waits; it never touches the player while the
// streaming thread runs. They share only the atomics of Controls.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/live_line.h"
#include "cli/playback.h"
#include "cli/progress.h"
#include "cli/song_input.h"
#include "cli/song_list.h"
#include "cli/sound_output.h"
#include "cli/terminal.h"
#include "common/printable.h"

namespace plinkbox::cli {

namespace {

// The keys, as the help lists them and in the short form of the hint shown when playing starts.
struct KeyUse {
    const char* keys;
    const char* use;
    const char* hint;
};
constexpr KeyUse kKeys[] = {
    {"space", "pause / resume", "space pause"},
    {"q", "quit", "q quit"},
    {"n, p", "next / previous song", "n/p next/previous"},
    {"h, l", "seek 1 s back / forward", "h/l 1 s"},
    {"left, right", "seek 5 s back / forward", "left/right 5 s"},
    {"down, up", "seek 1 minute back / forward", "down/up 1 min"},
    {"0..9", "jump to that tenth of the song (5: its middle)", "0-9 jump"},
    {"r", "restart from the start (--start)", "r restart"},
    {"L", "loop the song for ever / as planned again", "L loop"},
    {"+, -", "volume up / down", "+/- volume"},
    {"s", "next stereo placement (mono abc acb bac bca cab cba)", "s stereo"},
    {"a, b, c", "mute / unmute a voice", "a/b/c mute"},
    {"?", "this list", "? keys"},
};

// The keys with their use, a line each, as the help and the '?' key show them.
std::string KeyList() {
    std::string list;
    for (const KeyUse& k : kKeys) {
        char line[96];
        std::snprintf(line, sizeof line, "  %-11s  %s\n", k.keys, k.use);
        list += line;
    }
    return list;
}

// "keys: space pause  q quit ...", every key in lines of at most `columns` columns.
std::string KeyHint(int columns) {
    std::string hint, line = "keys:";
    for (const KeyUse& k : kKeys) {
        if (line.size() > 6 && static_cast<int>(line.size() + 2 + std::strlen(k.hint)) > columns) {
            hint += line + "\n";
            line = "     ";
        }
        line += std::string(line.size() > 5 ? "  " : " ") + k.hint;
    }
    return hint + line + "\n";
}

std::string Help() {
    return std::string(
               "usage: plinkbox play SONG|DIR|LIST.m3u|- ... [options]\n"
               "\n"
               "Plays songs (LHA archives or raw YM files; '-' reads one from standard\n"
               "input; directories recursively, in sorted order, taking the files that\n"
               "are songs; .m3u/.m3u8 playlists) on the sound device, each once through\n"
               "unless --loops, --seconds or --end say otherwise. On a terminal a live\n"
               "line shows the position in the song, the pass through it and a level\n"
               "meter per voice.\n"
               "\n"
               "keys (when standard input is the terminal):\n") +
           KeyList() +
           "\n"
           "Ctrl-C stops (exit status 130; SIGTERM 143), after stopping the device.\n"
           "Ctrl-Z suspends and gives the terminal back to the shell; fg resumes,\n"
           "and bg plays on in the background, without keys.\n"
           "\n"
           "options:\n"
           "  --device NAME       the ALSA device (default: default)\n"
           "  --shuffle           play the list in random order\n"
           "  --repeat N          play the list N times (0: for ever; default 1)\n" +
           kPlaybackHelp +
           "  --loops 0           loop each song for ever\n"
           "  -q, --quiet         no live line\n"
           "  -h, --help          this text\n";
}

constexpr size_t kBlockPairs = 1024;
constexpr int kVolumeStep = 16;
constexpr int64_t kShortSeekMs = 1000, kSeekMs = 5000, kLongSeekMs = 60000;

// Failed: the song did not load (the list goes on); DeviceFailed: the sound device failed for
// good (playing stops).
enum class Outcome { Ended, Next, Previous, Quit, Failed, DeviceFailed };

struct Controls {
    // Main thread -> streaming thread.
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    std::atomic<int64_t> seekMs{0};   // a move asked for, relative; applied and reset by the stream
    std::atomic<int64_t> jumpTo{-1};  // a place asked for, in pairs from the song's start; -1 none
    std::atomic<bool> loopForever{false};
    std::atomic<int> volume{255};
    std::atomic<int> stereo{1};
    std::atomic<int> mute{0};
    std::atomic<uint32_t> wake{0};  // bumped (and notified) whenever the above change
    // Streaming thread -> main thread.
    std::atomic<uint64_t> heard{0};   // pairs from the song's start
    std::atomic<uint32_t> levels{0};  // R8, R9, R10 of the chip
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};

    void Wake() {
        wake.fetch_add(1);
        wake.notify_all();
    }
};

// The streaming thread: the song from its plan's start to its end, or until told to stop.
// `error` is set before `done` when the device fails. Allocates nothing.
void Stream(SongStream& stream, SoundOutput& out, Controls& c, int wakeFd, std::string& error) {
    Player& player = *stream.GetPlayer();
    int16_t block[2 * kBlockPairs];
    int volume = player.volume(), stereo = player.stereo(), mute = player.mute();
    bool paused = false, looping = c.loopForever.load();
    for (;;) {
        const uint32_t wake = c.wake.load();
        if (c.stop.load()) break;
        if (const int v = c.volume.load(); v != volume) player.set_volume(volume = v);
        if (const int s = c.stereo.load(); s != stereo) player.set_stereo(stereo = s);
        if (const int m = c.mute.load(); m != mute) player.set_mute(mute = m);
        // A jump (a tenth, a restart) and moves after it, applied at once.
        int64_t to = c.jumpTo.exchange(-1);
        if (const int64_t move = c.seekMs.exchange(0); move != 0) {
            const int64_t from = to >= 0 ? to : static_cast<int64_t>(c.heard.load());
            to = std::max<int64_t>(0, from + move * player.sample_rate() / 1000);
        }
        if (to >= 0) {
            out.Drop();
            stream.SeekTo(static_cast<uint64_t>(to));
            c.heard.store(stream.Position());
        }
        if (c.loopForever.load() != looping) stream.LoopForever(looping = !looping);
        if (c.paused.load() != paused) {
            paused = !paused;
            out.Pause(paused);
        }
        if (paused) {
            c.wake.wait(wake);  // until the main thread changes something
            continue;
        }
        const size_t n = stream.Next(block, kBlockPairs);
        if (n == 0) break;
        if (!out.Write(block, n, error)) {
            c.failed.store(true);
            break;
        }
        const std::array<uint8_t, 14> regs = player.registers();
        c.levels.store(uint32_t{regs[8]} | uint32_t{regs[9]} << 8 | uint32_t{regs[10]} << 16);
        const uint64_t queued = out.Delay();
        c.heard.store(stream.Position() > queued ? stream.Position() - queued : 0);
    }
    c.done.store(true);
    const char byte = 1;
    while (write(wakeFd, &byte, 1) < 0 && errno == EINTR) {
    }
}

class Session {
  public:
    Session(const PlaybackSettings& settings, SoundOutput& out, KeyReader& keys, bool live,
            bool quiet)
        : settings_(settings), out_(out), keys_(keys), live_(live), quiet_(quiet) {
        controls_.volume = settings.volume;
        controls_.stereo = settings.stereo;
        controls_.mute = settings.mute;
        if (pipe(wakePipe_) != 0) wakePipe_[0] = wakePipe_[1] = -1;
    }
    // Says once, when playing ends however it ends, what --gain clipped in all the songs played.
    ~Session() {
        if (wakePipe_[0] >= 0) close(wakePipe_[0]);
        if (wakePipe_[1] >= 0) close(wakePipe_[1]);
        if (clipped_ > 0)
            PrintWarning(ClippingWarning(settings_.gainTenths, clipped_, clippedSongs_));
    }

    // Plays one song; the settings the keys changed carry over to the next.
    Outcome Play(const std::string& path, int index, int count, std::string& error) {
        PlaybackSettings settings = settings_;
        settings.volume = controls_.volume;
        settings.stereo = controls_.stereo;
        settings.mute = controls_.mute;
        Player player;
        std::string warning;
        SongPlan plan;
        if (!LoadSong(player, path, settings, error, warning) ||
            !PlanSong(player, settings, path, plan, error)) {
            return Outcome::Failed;
        }
        if (!warning.empty()) PrintWarning(warning);
        // Shown on the terminal: a song's texts and a listed file's name carry no control
        // character there.
        std::string title = PrintableText(player.meta("title"));
        if (title.empty()) title = EscapeControls(SongName(path));
        if (const std::string author = PrintableText(player.meta("author")); !author.empty())
            title += " - " + author;
        if (!quiet_ && !live_) {
            std::fprintf(stderr, "playing %d/%d: %s (%s)\n", index, count, title.c_str(),
                         FormatTime(player.duration_ms()).c_str());
        }

        SongStream stream;
        stream.Begin(player, plan, !settings.exact, settings.gainTenths);
        controls_.stop = false;
        controls_.done = false;
        controls_.seekMs = 0;
        controls_.jumpTo = -1;
        controls_.loopForever = plan.end == UINT64_MAX;
        controls_.heard = stream.Position();
        start_ = plan.start;
        songEnd_ = plan.songEnd;
        std::string streamError;
        std::thread streaming(Stream, std::ref(stream), std::ref(out_), std::ref(controls_),
                              wakePipe_[1], std::ref(streamError));
        Outcome outcome = Outcome::Ended;
        LiveState state;
        state.title = title;
        state.index = index;
        state.count = count;
        state.rate = static_cast<uint32_t>(player.sample_rate());
        state.frames = player.frames();
        state.loopFrame = player.loop_frame();
        state.frameRate = static_cast<uint32_t>(player.frame_rate());
        state.clock = static_cast<uint32_t>(player.clock());
        while (!controls_.done.load()) {
            if (InterruptSignal() != 0) {
                outcome = Outcome::Quit;
                break;
            }
            // In the background (bg) the terminal is the shell's: no live line, no keys.
            if (Drawing()) Redraw(state);
            struct pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {keys_.Descriptor(), POLLIN, 0}};
            poll(fds, keys_.Foreground() ? 2 : 1, 100);  // a signal ends it early (EINTR)
            if (fds[0].revents & POLLIN) {
                char drained[16];
                (void)!read(wakePipe_[0], drained, sizeof drained);
            }
            for (KeyPress k = keys_.Read(); k.key != Key::None; k = keys_.Read()) {
                if (const auto o = OnKey(k)) {
                    outcome = *o;
                    break;
                }
            }
            if (outcome != Outcome::Ended) break;
        }
        controls_.stop = true;
        controls_.paused = false;
        controls_.Wake();
        streaming.join();
        if (stream.Clipped() > 0) {
            clipped_ += stream.Clipped();
            ++clippedSongs_;
        }
        if (controls_.failed.load()) {
            error = streamError;
            outcome = Outcome::DeviceFailed;
        } else if (outcome != Outcome::Ended) {
            out_.Drop();  // a skip or a quit is heard at once
        }
        if (Drawing()) {
            Redraw(state);
            std::fputc('\n', stderr);
        }
        return outcome;
    }

  private:
    std::optional<Outcome> OnKey(const KeyPress& k) {
        if (k.key == Key::Left || k.key == Key::Right) {
            controls_.seekMs.fetch_add(k.key == Key::Left ? -kSeekMs : kSeekMs);
        } else if (k.key == Key::Up || k.key == Key::Down) {
            controls_.seekMs.fetch_add(k.key == Key::Down ? -kLongSeekMs : kLongSeekMs);
        } else if (k.key == Key::Char) {
            switch (k.c) {
                case ' ':
                    controls_.paused = !controls_.paused.load();
                    break;
                case 'q':
                case 'Q':
                    return Outcome::Quit;
                case 'n':
                case 'N':
                    return Outcome::Next;
                case 'p':
                case 'P':
                    return Outcome::Previous;
                case 'h':
                    controls_.seekMs.fetch_add(-kShortSeekMs);
                    break;
                case 'l':
                    controls_.seekMs.fetch_add(kShortSeekMs);
                    break;
                case 'r':
                case 'R':
                    Jump(start_);
                    break;
                case 'L':
                    controls_.loopForever = !controls_.loopForever.load();
                    break;
                case '+':
                case '=':
                    ChangeVolume(kVolumeStep);
                    break;
                case '-':
                case '_':
                    ChangeVolume(-kVolumeStep);
                    break;
                case 's':
                case 'S':
                    controls_.stereo = (controls_.stereo.load() + 1) % 7;
                    break;
                case 'a':
                case 'b':
                case 'c':
                    controls_.mute = controls_.mute.load() ^ (1 << (k.c - 'a'));
                    break;
                case '?':
                    ShowKeys();
                    break;
                default:
                    if (k.c < '0' || k.c > '9') return std::nullopt;
                    Jump(songEnd_ * static_cast<uint64_t>(k.c - '0') / 10);
            }
        }
        controls_.Wake();
        return std::nullopt;
    }

    // To `pairs` from the song's start; moves asked for before it are dropped.
    void Jump(uint64_t pairs) {
        controls_.seekMs = 0;
        controls_.jumpTo = static_cast<int64_t>(pairs);
    }

    void ShowKeys() {
        std::string list = Drawing() ? "\r\x1b[K" : "";
        list += "keys:\n" + KeyList();
        std::fputs(list.c_str(), stderr);
    }

    bool Drawing() const { return live_ && TerminalIsOurs(STDERR_FILENO); }

    void ChangeVolume(int step) {
        controls_.volume = std::clamp(controls_.volume.load() + step, 0, 255);
    }

    void Redraw(LiveState& state) {
        state.pairs = controls_.heard.load();
        state.paused = controls_.paused.load();
        state.volume = controls_.volume.load();
        state.stereo = controls_.stereo.load();
        state.mute = controls_.mute.load();
        state.looping = controls_.loopForever.load();
        const uint32_t levels = controls_.levels.load();
        for (int v = 0; v < 3; ++v) {
            const uint8_t r = static_cast<uint8_t>(levels >> (8 * v));
            state.levels[v] = (r & 0x10) ? 16 : (r & 0x0F);
        }
        std::string line = "\r";  // appended: GCC 12 -O3 warns falsely on "literal" + string
        line += LiveLine(state, TerminalWidth());
        line += "\x1b[K";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    const PlaybackSettings& settings_;
    SoundOutput& out_;
    KeyReader& keys_;
    bool live_;
    bool quiet_;
    Controls controls_;
    int wakePipe_[2] = {-1, -1};
    uint64_t start_ = 0;    // where the song's stretch starts (r), in pairs
    uint64_t songEnd_ = 0;  // one pass through the song (0..9), in pairs
    uint64_t clipped_ = 0;  // samples --gain clipped, in all the songs played
    int clippedSongs_ = 0;
};

}  // namespace

int RunPlay(const std::vector<std::string>& words) {
    PlaybackSettings settings;
    CommandLine line;
    std::string device = "default", error;
    bool shuffle = false, quiet = false;
    long long repeat = 1;
    auto own = [&](const Arg& a, std::string& problem) {
        if (a.name == "--device") {
            device = a.value;
        } else if (a.name == "--repeat") {
            return ParseIntegerOption(a, 0, 1000000, repeat, problem);
        } else if (a.name == "--shuffle") {
            shuffle = true;
        } else {
            quiet = true;
        }
        return true;
    };
    if (auto done =
            ParsePlaybackCommand(words, "play", Help(), {"--device", "--repeat"},
                                 {"--shuffle", "--quiet", "-q"}, true, own, settings, line)) {
        return *done;
    }
    if (line.positionals.empty()) {
        PrintError("play takes one song or more (see plinkbox play --help)");
        return kUsage;
    }
    SongList list = ExpandSongs(line.positionals);
    bool failed = !list.problems.empty();
    for (const std::string& problem : list.problems) PrintError(problem);
    if (list.songs.empty()) return kFailed;

    const InterruptScope interrupts;
    std::unique_ptr<SoundOutput> out =
        OpenSoundOutput(device, static_cast<uint32_t>(settings.rate), error);
    if (!out) {
        PrintError(error);
        return kFailed;
    }
    KeyReader keys;
    const bool live = !quiet && StderrIsTerminal();
    if (live && keys.Foreground()) std::fputs(KeyHint(TerminalWidth() - 1).c_str(), stderr);
    Session session(settings, *out, keys, live, quiet);
    std::mt19937 random(std::random_device{}());
    for (long long round = 0; repeat == 0 || round < repeat; ++round) {
        std::vector<std::string> order = list.songs;
        int played = 0;
        if (shuffle) std::shuffle(order.begin(), order.end(), random);
        for (size_t i = 0; i < order.size();) {
            const Outcome outcome = session.Play(order[i], static_cast<int>(i + 1),
                                                 static_cast<int>(order.size()), error);
            if (InterruptSignal() != 0) return InterruptExitCode();
            switch (outcome) {
                case Outcome::Quit:
                    return failed ? kFailed : kOk;
                case Outcome::Previous:
                    i = i > 0 ? i - 1 : 0;
                    break;
                case Outcome::DeviceFailed:
                    PrintError(error);
                    return kFailed;
                case Outcome::Failed:
                    PrintError(error);
                    failed = true;
                    ++i;
                    break;
                default:
                    ++i;
            }
            if (outcome != Outcome::Failed) ++played;
        }
        if (played == 0) break;  // no song of the list loads: repeating it would spin
    }
    out->Drain();
    return failed ? kFailed : kOk;
}

}  // namespace plinkbox::cli
