// The command at each song's own timing, checked from outside: info's clock, frame rate and
// durations read by Python's json, a rendered tone's pitch measured by a Python script over the
// WAV file (the standard library's wave module) and the render's length read by sox; a 60 Hz
// song renders frames / 60 s to the sample, looped too; --clock 2000000 --frame-rate 50 renders
// what the song at 2 MHz and 50 Hz renders; bad values are usage errors that give the range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "tests/support/cli_run.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

// ToneSong (tests/support/test_songs.h) packed as an archive.
std::string WriteToneSong(const std::string& path, uint32_t clock, uint16_t rate, int period,
                          uint32_t frames, uint32_t loop = 0) {
    WriteFile(path,
              PackLhaArchive(BuildYmFile(ToneSong(clock, rate, period, frames, loop)), "tone.ym"));
    return path;
}

// Python is started once per test: it reads every file given in one run.
std::vector<std::string> PythonLines(const std::string& dir, const std::string& script,
                                     const std::string& args) {
    WriteFile(dir + "check.py", script);
    const RunResult r = RunShell("python3 " + dir + "check.py " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(r.out.substr(at, end - at));
    }
    return lines;
}

// The left channel's frequency in each WAV file, by a script of Python's own (the wave module):
// rising crossings of the mean over the file, (crossings - 1) cycles from the first to the last.
std::vector<std::string> PythonHz(const std::string& dir, const std::string& wavs) {
    return PythonLines(dir,
                       "import sys, wave, struct\n"
                       "for name in sys.argv[1:]:\n"
                       "    w = wave.open(name)\n"
                       "    n = w.getnframes(); rate = w.getframerate()\n"
                       "    s = struct.unpack('<%dh' % (2 * n), w.readframes(n))[0::2]\n"
                       "    m = sum(s) / n\n"
                       "    x = [i for i in range(1, n) if s[i - 1] < m <= s[i]]\n"
                       "    print((len(x) - 1) * rate / (x[-1] - x[0]))\n",
                       wavs);
}

// Values of info --json outputs: arguments in pairs, a file and a key, read by Python's json.
std::vector<std::string> PythonJson(const std::string& dir, const std::string& fileKeyPairs) {
    return PythonLines(dir,
                       "import json, sys\n"
                       "a = sys.argv[1:]\n"
                       "for i in range(0, len(a), 2):\n"
                       "    print(json.load(open(a[i]))[a[i + 1]])\n",
                       fileKeyPairs);
}

// sox's count of samples per channel in a file.
long long SoxSamples(const std::string& path) {
    const RunResult r = RunShell("soxi -s " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? std::stoll(r.out) : -1;
}

// info --json ARGS into `json`.
void WriteInfo(const std::string& args, const std::string& json) {
    const RunResult r = RunShell(std::string(PLINKBOX_CLI) + " info --json " + args + " > " + json);
    EXPECT_EQ(r.status, 0) << r.err;
}

// P = 284: 440.1 Hz at 2 MHz, 390.3 Hz on a ZX Spectrum, 220.1 Hz on an Amstrad CPC.
TEST(CliTiming, ATonePlaysAtTheClockTheSongRecordsOrTheOneGiven) {
    const std::string dir = TestDir();
    struct Case {
        uint32_t songClock;
        const char* option;
        double clock;
    };
    const std::vector<Case> cases = {
        Case{1000000, "", 1000000}, Case{1773400, "", 1773400}, Case{2000000, "", 2000000},
        Case{1773400, "--clock 2000000", 2000000}, Case{2000000, "--clock 1773400", 1773400}};
    std::string wavs, jsons;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const std::string name = dir + "tone" + std::to_string(k);
        const std::string song = WriteToneSong(name + ".lzh", c.songClock, 50, 284, 60);
        const RunResult r =
            RunPlinkbox("render " + song + " -o " + name + ".wav --exact --seconds 1 " + c.option);
        ASSERT_EQ(r.status, 0) << r.err;
        WriteInfo(song + " " + c.option, name + ".json");
        wavs += " " + name + ".wav";
        jsons += " " + name + ".json clock " + name + ".json song_clock";
    }
    const std::vector<std::string> hz = PythonHz(dir, wavs);
    const std::vector<std::string> json = PythonJson(dir, jsons);
    ASSERT_EQ(hz.size(), cases.size());
    ASSERT_EQ(json.size(), 2 * cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const double expected = c.clock / (16 * 284.0);
        EXPECT_NEAR(std::stod(hz[k]), expected, expected * 0.001) << c.songClock << " " << c.option;
        EXPECT_EQ(json[2 * k], std::to_string(static_cast<long>(c.clock)));
        EXPECT_EQ(json[2 * k + 1], std::to_string(c.songClock));
    }
}

// 125 frames at 60 Hz: 2.0833 s, 91875 pairs at 44100 Hz, 100000 at 48000; the duration 2083 ms;
// with --loops 3 from frame 25, 125 + 2 * 100 frames: 5.4167 s, 238875 pairs at 44100 Hz.
TEST(CliTiming, ASixtyHertzSongLastsItsFramesOverSixtySecondsToTheSample) {
    const std::string dir = TestDir();
    const std::string song = WriteToneSong(dir + "ntsc.lzh", 2000000, 60, 284, 125, 25);
    WriteInfo(song, dir + "own.json");
    WriteInfo(song + " --frame-rate 50", dir + "50.json");
    WriteInfo(song + " --frame-rate 48.828125", dir + "pentagon.json");
    const std::vector<std::string> json =
        PythonJson(dir, dir + "own.json frame_rate " + dir + "own.json song_rate " + dir +
                            "own.json duration_ms " + dir + "own.json duration " + dir +
                            "own.json loop_time " + dir + "50.json duration_ms " + dir +
                            "pentagon.json frame_rate " + dir + "pentagon.json duration_ms");
    // 125 frames / 48.828 Hz = 2560 ms
    EXPECT_EQ(json, (std::vector<std::string>{"60", "60", "2083", "0:02.083", "0:00.417", "2500",
                                              "48.828", "2560"}));
    const RunResult text = RunPlinkbox("info " + song);
    EXPECT_NE(text.out.find("\nclock: 2000000\nframe_rate: 60\n"), std::string::npos) << text.out;
    struct Case {
        const char* options;
        long long pairs;
    };
    for (const Case& c :
         {Case{"", 91875}, Case{"--rate 48000", 100000}, Case{"--quality direct", 91875},
          Case{"--loops 3", 238875}, Case{"--frame-rate 50", 110250}, Case{"--end 2.5", 110250}}) {
        const std::string wav = dir + "ntsc.wav";
        const RunResult r = RunPlinkbox("render " + song + " -o " + wav + " --force " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(SoxSamples(wav), c.pairs) << c.options;
    }
}

// The exported library plays every song at 2 MHz and 50 Hz; so does the command told to.
TEST(CliTiming, TwoMegahertzAndFiftyHertzRenderTheSongAsTheExportedLibraryPlaysIt) {
    const std::string dir = TestDir();
    const std::string spectrum = WriteToneSong(dir + "spectrum.lzh", 1773400, 60, 300, 80);
    const std::string st = WriteToneSong(dir + "st.lzh", 2000000, 50, 300, 80);
    ASSERT_EQ(RunPlinkbox("render " + st + " -o " + dir + "st.wav --exact").status, 0);
    const RunResult r = RunPlinkbox("render " + spectrum + " -o " + dir +
                                    "forced.wav --exact --clock 2000000 --frame-rate 50");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(RunPlinkbox("render " + spectrum + " -o " + dir + "own.wav --exact").status, 0);
    EXPECT_EQ(RunShell("cmp " + dir + "st.wav " + dir + "forced.wav").status, 0);
    EXPECT_NE(RunShell("cmp -s " + dir + "st.wav " + dir + "own.wav").status, 0);
}

TEST(CliTiming, BadValuesAreUsageErrorsThatGiveTheRange) {
    const std::string dir = TestDir();
    const std::string song = WriteToneSong(dir + "tone.lzh", 2000000, 50, 284, 10);
    struct Case {
        const char* args;
        const char* message;
    };
    const std::string clockRange =
        "--clock takes a chip clock in Hz, 100000..4000000 (such as 1773400), or song, not '";
    const std::string rateRange =
        "--frame-rate takes frames per second, 1..1000 (such as 60 or 48.828125), or song, not '";
    for (const std::string& command : {"render " + song + " -o " + dir + "x.wav", "info " + song,
                                       "view " + song + " -o " + dir + "x.png", "play " + song}) {
        for (const auto& [option, message] :
             {std::pair{std::string("--clock 99999"), clockRange + "99999'"},
              std::pair{std::string("--clock 4000001"), clockRange + "4000001'"},
              std::pair{std::string("--clock 1.7734"), clockRange + "1.7734'"},
              std::pair{std::string("--frame-rate 0.999"), rateRange + "0.999'"},
              std::pair{std::string("--frame-rate 1000.001"), rateRange + "1000.001'"},
              std::pair{std::string("--frame-rate 1:00"), rateRange + "1:00'"},
              std::pair{std::string("--frame-rate fast"), rateRange + "fast'"}}) {
            const RunResult r = RunPlinkbox(command + " " + option);
            EXPECT_EQ(r.status, 2) << command << " " << option;
            EXPECT_EQ(r.err, "plinkbox: " + message + "\n") << command << " " << option;
        }
    }
    EXPECT_FALSE(RunShell("test -e " + dir + "x.wav").status == 0);
    // The ends of the ranges and "song" are taken.
    for (const char* option : {"--clock 100000 --frame-rate 1", "--clock 4000000 --frame-rate 1000",
                               "--clock song --frame-rate song"}) {
        EXPECT_EQ(RunPlinkbox("info " + song + " " + option).status, 0) << option;
    }
}

}  // namespace
