// `plinkbox play`: what reaches the sound device, how it stops, and the keys and live line on a
// terminal. ALSA's "default" device is pointed, per test, at a file (through the null device,
// which takes data as fast as it comes) or at the null device alone; the keys are typed into a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "tests/support/cli_run.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

std::string WriteSong(const std::string& path, const YmSongFile& song) {
    WriteFile(path, PackLhaArchive(BuildYmFile(song), "song.ym"));
    return path;
}

YmSongFile Titled(YmSongFile song, const std::string& title) {
    song.title = title;
    song.author = "Tests";
    return song;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The samples of a WAV file that render wrote.
std::vector<int16_t> WavSamples(const std::string& path) {
    return ParseWav(ReadFile(path)).samples;
}

// Defect: play refused render's options. What play sends to the device is what render writes
// for the same options, fade and DC blocker included.
TEST(CliPlay, PlaysWhatRenderWritesWithTheSameOptions) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym6, 200, 7));
    const std::string sink = dir + "sink.raw";
    const std::string options =
        " --start 0.5 --seconds 2 --fade 0.3 --rate 22050 --stereo acb --volume 180 --mute b "
        "--gain -3.5";
    const RunResult played =
        RunShell(AlsaHome(FileSinkPcm(sink)) + PLINKBOX_CLI + " play " + song + options);
    ASSERT_EQ(played.status, 0) << played.err;
    ASSERT_EQ(RunPlinkbox("render " + song + " -o " + dir + "out.wav" + options).status, 0);
    const std::vector<int16_t> heard = Pcm16(ReadFile(sink));
    EXPECT_EQ(heard.size(), 2u * 44100);
    EXPECT_EQ(heard, WavSamples(dir + "out.wav"));
}

TEST(CliPlay, PlaysTheListInOrderRepeatedAndFromPlaylists) {
    const std::string dir = TestDir();
    std::filesystem::create_directories(dir + "songs");
    const std::string a = WriteSong(dir + "songs/a.lzh", ComposedSong(YmVersion::Ym5, 60, 1));
    const std::string b = WriteSong(dir + "songs/b.lzh", ComposedSong(YmVersion::Ym3, 40, 2));
    WriteFile(dir + "list.m3u8", std::string("songs/b.lzh\n# comment\n\nsongs/a.lzh\n"));
    const std::string exact = " --exact --quality direct";
    ASSERT_EQ(RunPlinkbox("render " + a + " -o " + dir + "a.wav" + exact).status, 0);
    ASSERT_EQ(RunPlinkbox("render " + b + " -o " + dir + "b.wav" + exact).status, 0);
    const std::vector<int16_t> wa = WavSamples(dir + "a.wav"), wb = WavSamples(dir + "b.wav");
    auto join = [](std::initializer_list<const std::vector<int16_t>*> parts) {
        std::vector<int16_t> all;
        for (const auto* p : parts) all.insert(all.end(), p->begin(), p->end());
        return all;
    };
    const std::string sink = dir + "sink.raw";
    struct Case {
        std::string args;
        std::vector<int16_t> expected;
    };
    for (const Case& c :
         std::vector<Case>{{a + " " + b, join({&wa, &wb})},
                           {dir + "list.m3u8 --repeat 2", join({&wb, &wa, &wb, &wa})},
                           {dir + "songs --shuffle --repeat 3", {}}}) {
        SCOPED_TRACE(c.args);
        std::filesystem::remove(sink);
        const RunResult r =
            RunShell(AlsaHome(FileSinkPcm(sink)) + PLINKBOX_CLI + " play " + c.args + exact);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<int16_t> heard = Pcm16(ReadFile(sink));
        if (!c.expected.empty()) {
            EXPECT_EQ(heard, c.expected);
        } else {  // shuffled: each song three times, in some order
            EXPECT_EQ(heard.size(), 3 * (wa.size() + wb.size()));
        }
    }
}

// Defect: play exited 0 after Ctrl-C, so a shell loop over songs could not be stopped.
TEST(CliPlay, CtrlCAndSigtermStopTheDeviceAndExit130And143) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym5, 100, 3));
    const std::string play = AlsaHome("{ type null }") + "timeout --preserve-status -s ";
    const std::string rest = std::string(" 0.5 ") + PLINKBOX_CLI + " play " + song + " --loops 0";
    const RunResult interrupted = RunShell(play + "INT" + rest);
    EXPECT_EQ(interrupted.status, 130) << interrupted.err;
    const RunResult terminated = RunShell(play + "TERM" + rest);
    EXPECT_EQ(terminated.status, 143) << terminated.err;
    EXPECT_EQ(
        RunShell("for s in 1 2; do " + play + "INT" + rest + " || exit $?; done; exit 0").status,
        130);
}

// The title play shows (here the line it prints when standard error is no terminal; the live
// line shows the same text) carries none of the song's control characters: C0, DEL and C1 (the
// Latin-1 byte 0x9B is CSI) become spaces.
TEST(CliPlay, TheTitleShownCarriesNoControlCharacterFromTheSong) {
    const std::string dir = TestDir();
    YmSongFile ym = ComposedSong(YmVersion::Ym5, 20, 1);
    ym.title =
        "T\x9b"
        "2J\x1b"
        "c\x7f";
    ym.author =
        "A\x85"
        "B\xe9";
    const std::string song = WriteSong(dir + "song.lzh", ym);
    const RunResult r =
        RunShell(AlsaHome("{ type null }") + PLINKBOX_CLI + " play " + song + " --seconds 0.1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "playing 1/1: T 2J c  - A B\xc3\xa9 (")) << r.err;
    for (size_t i = 0; i < r.err.size(); ++i) {
        const auto byte = static_cast<unsigned char>(r.err[i]);
        EXPECT_TRUE((byte >= 0x20 && byte != 0x7F) || byte == '\n')
            << "byte " << i << " of " << r.err;
        if (byte == 0xC2 && i + 1 < r.err.size()) {
            EXPECT_GE(static_cast<unsigned char>(r.err[i + 1]), 0xA0u) << r.err;
        }
    }
}

TEST(CliPlay, NoDeviceIsAClearMessageAndExitStatus1) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym5, 100, 3));
    const RunResult r =
        RunShell(AlsaHome("{ type hw; card 97; }") + PLINKBOX_CLI + " play " + song);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("plinkbox: no sound device could be opened (default): ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const RunResult named = RunShell(AlsaHome("{ type null }") + PLINKBOX_CLI + " play " + song +
                                     " --device nosuchdevice");
    EXPECT_EQ(named.status, 1);
    EXPECT_TRUE(Contains(named.err, "no sound device could be opened (nosuchdevice)")) << named.err;
}

// The redraws of the live line in what a terminal showed: the text between carriage returns,
// without the erase-to-end-of-line sequence.
std::vector<std::string> Redraws(const std::string& screen) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < screen.size(); ++i) {
        if (screen.compare(i, 3, "\x1b[K") == 0) {
            i += 2;
        } else if (screen[i] == '\r' || screen[i] == '\n') {
            if (!current.empty()) lines.push_back(current);
            current.clear();
        } else {
            current += screen[i];
        }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

// Defect: the live line wrapped in narrow terminals and showed wall-clock time.
TEST(CliPlayKeys, TheLiveLineFitsANarrowTerminalAndCountsLoops) {
    const std::string dir = TestDir();
    // 1.2 s, looping from 0:00.200: the null device takes it as fast as it renders, so the song
    // goes round many times while the line shows where in the song it is.
    const std::string song = WriteSong(
        dir + "song.lzh",
        Titled(ComposedSong(YmVersion::Ym6, 60, 9), "A rather long title for 40 columns"));
    const std::string home = AlsaHome("{ type null }");
    const std::string env = home.substr(home.find("HOME="), home.size() - home.find("HOME=") - 1);
    const RunResult r =
        RunOnPty("play " + song + " --loops 0 --quality direct", 40, {env}, [](Pty& pty) {
            EXPECT_TRUE(pty.waitFor("loop ", 10000));
            EXPECT_TRUE(pty.waitFor("loop ", 2000));
            pty.type("q");
        });
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> lines = Redraws(r.out);
    int withLoop = 0;
    for (const std::string& line : lines) {
        if (Contains(line, "keys:")) continue;
        EXPECT_LE(line.size(), 39u) << line;
        if (!Contains(line, " / 0:01")) continue;
        ++withLoop;
        // The position never passes the song's length, however long it has played.
        EXPECT_TRUE(Contains(line, " 0:00 / 0:01") || Contains(line, " 0:01 / 0:01")) << line;
    }
    EXPECT_GT(withLoop, 0) << r.out;
}

// The last value the live line showed after `marker` ("vol ", "paused "), up to the next blank.
std::string LastShown(const std::string& screen, const std::string& marker) {
    const size_t at = screen.rfind(marker);
    if (at == std::string::npos) return "";
    const size_t from = at + marker.size();
    return screen.substr(from, screen.find_first_of(" \r\n\x1b", from) - from);
}

int Seconds(const std::string& mss) {
    const size_t colon = mss.find(':');
    return colon == std::string::npos
               ? -1
               : std::stoi(mss.substr(0, colon)) * 60 + std::stoi(mss.substr(colon + 1));
}

TEST(CliPlayKeys, KeysPauseSeekChangeVolumeStereoMuteAndSongs) {
    const std::string dir = TestDir();
    // Two hours as a raw YM file: the null device runs through it fast, but not that fast.
    const std::string first = dir + "first.ym";
    WriteFile(first, BuildYmFile(Titled(ComposedSong(YmVersion::Ym5, 2 * 3600 * 50, 5), "First")));
    const std::string second =
        WriteSong(dir + "second.lzh", Titled(ComposedSong(YmVersion::Ym6, 3000, 6), "Second"));
    const std::string home = AlsaHome("{ type null }");
    const std::string env = home.substr(home.find("HOME="), home.size() - home.find("HOME=") - 1);
    const RunResult r =
        RunOnPty("play " + first + " " + second + " --quality direct", 160, {env}, [](Pty& pty) {
            ASSERT_TRUE(pty.waitFor("keys: space pause", 10000));
            ASSERT_TRUE(pty.waitFor("1/2 First - Tests", 5000));
            pty.type(" ");
            ASSERT_TRUE(pty.waitFor("paused ", 3000));
            pty.waitFor("never shown", 300);  // a few redraws while paused
            const int at = Seconds(LastShown(pty.screen(), "paused "));
            ASSERT_GE(at, 0);
            pty.type("\x1b[C");  // right: 5 s on, paused still
            EXPECT_TRUE(pty.waitFor("paused " + std::to_string((at + 5) / 60) + ":" +
                                        (((at + 5) % 60) < 10 ? "0" : "") +
                                        std::to_string((at + 5) % 60),
                                    3000))
                << "from " << at;
            pty.type("\x1b[D\x1b[D");  // left twice: 5 s before where it paused
            const int back = std::max(0, at - 5);
            EXPECT_TRUE(pty.waitFor("paused " + std::to_string(back / 60) + ":" +
                                        ((back % 60) < 10 ? "0" : "") + std::to_string(back % 60),
                                    3000));
            pty.type("--");
            EXPECT_TRUE(pty.waitFor("vol 223", 3000));
            pty.type("+");
            EXPECT_TRUE(pty.waitFor("vol 239", 3000));
            pty.type("s");
            EXPECT_TRUE(pty.waitFor("vol 239 acb", 3000));
            pty.type("ac");
            EXPECT_TRUE(pty.waitFor("mute ac", 3000));
            EXPECT_TRUE(pty.waitFor("A   muted", 3000));
            pty.type(" n");
            EXPECT_TRUE(pty.waitFor("2/2 Second - Tests", 5000));
            EXPECT_TRUE(pty.waitFor("vol 239 acb mute ac", 3000));  // settings carry over
            pty.type("p");
            EXPECT_TRUE(pty.waitFor("1/2 First - Tests", 5000));
            pty.type("q");
        });
    EXPECT_EQ(r.status, 0) << r.out;
}

std::string Shown(int seconds) {
    const int s = seconds % 60, m = seconds / 60 % 60, h = seconds / 3600;
    char text[32];
    if (h > 0)
        std::snprintf(text, sizeof text, "%d:%02d:%02d", h, m, s);
    else
        std::snprintf(text, sizeof text, "%d:%02d", m, s);
    return text;
}

// Defect: no way to move by a second or a minute, jump into the song, restart it or loop it, no
// key list to look at, and at 80 columns the key hint was cut short after "+/- volume".
TEST(CliPlayKeys, SecondMinuteAndTenthMovesRestartLoopAndTheKeyList) {
    const std::string dir = TestDir();
    const std::string song = dir + "long.ym";  // two hours
    WriteFile(song, BuildYmFile(Titled(ComposedSong(YmVersion::Ym5, 2 * 3600 * 50, 5), "Long")));
    const std::string home = AlsaHome("{ type null }");
    const std::string env = home.substr(home.find("HOME="), home.size() - home.find("HOME=") - 1);
    const RunResult r =
        RunOnPty("play " + song + " --quality direct --start 30", 80, {env}, [](Pty& pty) {
            ASSERT_TRUE(pty.waitFor("Long - Tests", 10000));
            pty.type(" ");
            ASSERT_TRUE(pty.waitFor("paused ", 3000));
            pty.waitFor("never shown", 300);
            const int at = Seconds(LastShown(pty.screen(), "paused "));
            ASSERT_GE(at, 30);
            for (const auto& [keys, seconds] :
                 std::vector<std::pair<std::string, int>>{{"l", at + 1},
                                                          {"ll", at + 3},
                                                          {"h", at + 2},
                                                          {"\x1b[A", at + 62},
                                                          {"\x1b[B\x1b[B", at - 58},
                                                          {"5", 3600},
                                                          {"9", 9 * 720},
                                                          {"0", 0},
                                                          {"r", 30},
                                                          {"\x1b[C", 35}}) {
                pty.type(keys);
                EXPECT_TRUE(
                    pty.waitFor("paused " + Shown(std::max(0, seconds)) + " / 2:00:00", 3000))
                    << "after " << keys;
            }
            pty.type("L");
            EXPECT_TRUE(pty.waitFor("looping", 3000));
            pty.type("?");
            EXPECT_TRUE(pty.waitFor("restart from the start (--start)", 3000));
            pty.type("q");
        });
    EXPECT_EQ(r.status, 0) << r.out;
    // The hint before the first live line: every key, in lines that fit the terminal.
    const size_t from = r.out.find("keys: ");
    ASSERT_NE(from, std::string::npos) << r.out;
    const std::string hint = r.out.substr(from, r.out.find("\r\n\r", from) - from);
    for (const char* group : {"space pause", "q quit", "n/p next/previous", "h/l 1 s",
                              "left/right 5 s", "down/up 1 min", "0-9 jump", "r restart", "L loop",
                              "+/- volume", "s stereo", "a/b/c mute", "? keys"}) {
        EXPECT_TRUE(Contains(hint, group)) << group << " in " << hint;
    }
    for (size_t begin = 0; begin < hint.size();) {
        const size_t end = std::min(hint.find("\r\n", begin), hint.size());
        EXPECT_LE(end - begin, 79u) << hint.substr(begin, end - begin);
        begin = end + 2;
    }
}

TEST(CliPlayKeys, CtrlCOnTheTerminalExits130AndRestoresIt) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym5, 100, 3));
    const std::string home = AlsaHome("{ type null }");
    const std::string env = home.substr(home.find("HOME="), home.size() - home.find("HOME=") - 1);
    const RunResult r = RunOnPty("play " + song + " --loops 0", 80, {env}, [](Pty& pty) {
        ASSERT_TRUE(pty.waitFor("keys:", 10000));
        pty.type("\x03");
    });
    EXPECT_EQ(r.status, 130) << r.out;
}

// Ctrl-Z under a shell with job control: while stopped, the terminal is as the shell had it
// (line editing and echo: the shell's `stty` sees "icanon"), and `fg` brings the keys back at
// once (a "q" typed then, without Enter, quits).
TEST(CliPlayKeys, CtrlZLeavesTheTerminalToTheShellAndFgBringsTheKeysBack) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym5, 100, 3));
    const std::string home = AlsaHome("{ type null }");
    const std::string env = home.substr(home.find("HOME="), home.size() - home.find("HOME=") - 1);
    const std::string script = std::string("set -m; ") + PLINKBOX_CLI + " play " + song +
                               " --loops 0; echo \"stopped with $(stty -a | grep -o -- "
                               "'-*icanon')\"; fg; echo \"ended $?\"";
    const RunResult r = RunShellOnPty(script, 80, {env}, [](Pty& pty) {
        ASSERT_TRUE(pty.waitFor("keys:", 10000));
        pty.type("\x1a");
        EXPECT_TRUE(pty.waitFor("stopped with icanon", 5000)) << pty.screen();
        pty.type("q");
        EXPECT_TRUE(pty.waitFor("ended 0", 5000)) << pty.screen();
    });
    EXPECT_EQ(r.status, 0) << r.out;
}

// Defect: a job in the background stopped itself with SIGTTOU whenever it touched the terminal:
// started with '&' (raw mode for the keys) and when it ended (the terminal given back). In the
// background it leaves the terminal to the shell and plays on, without keys, until it ends.
TEST(CliPlayKeys, InTheBackgroundItPlaysOnWithoutKeys) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym5, 100, 3));
    const std::string home = AlsaHome("{ type null }");
    const std::string env = home.substr(home.find("HOME="), home.size() - home.find("HOME=") - 1);
    const std::string play = std::string(PLINKBOX_CLI) + " play " + song + " --loops 0";
    const std::string stop = " sleep 0.5; jobs; kill %1; wait %1; echo \"ended $?\"";
    // Started in the background.
    const RunResult started =
        RunShellOnPty("set -m; " + play + " &" + stop, 80, {env},
                      [](Pty& pty) { EXPECT_TRUE(pty.waitFor("ended ", 10000)) << pty.screen(); });
    EXPECT_TRUE(Contains(started.out, "Running")) << started.out;
    EXPECT_TRUE(Contains(started.out, "ended 143")) << started.out;
    EXPECT_FALSE(Contains(started.out, "keys:")) << started.out;
    // Suspended with Ctrl-Z, then continued in the background with bg.
    const RunResult continued =
        RunShellOnPty("set -m; " + play + "; bg;" + stop, 80, {env}, [](Pty& pty) {
            ASSERT_TRUE(pty.waitFor("keys:", 10000));
            pty.type("\x1a");
            EXPECT_TRUE(pty.waitFor("ended ", 10000)) << pty.screen();
        });
    EXPECT_TRUE(Contains(continued.out, "Running")) << continued.out;
    EXPECT_TRUE(Contains(continued.out, "ended 143")) << continued.out;
}

}  // namespace
