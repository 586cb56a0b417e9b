// The command as someone who uses it every day meets it: a song piped in as "-", directories that
// hold other files besides songs, batch renders run again, file names numbered, --gain, the help
// texts and the manual page on an 80-column terminal, `make demo`, and the piano roll's notes
// for voices whose pitch comes from an effect or the envelope. Every output is checked with a
// tool this project did not write where there is one (sox, file, groff, make, ninja).
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "tests/support/cli_run.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;
namespace fs = std::filesystem;

namespace {

const std::string kCli = PLINKBOX_CLI;

std::string WriteSong(const std::string& path, YmSongFile song, const std::string& title = "Tune") {
    song.title = title;
    song.author = "Tests";
    WriteFile(path, PackLhaArchive(BuildYmFile(song), "song.ym"));
    return path;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Columns of UTF-8 text, a character each.
size_t Columns(const std::string& line) {
    return static_cast<size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::vector<int16_t> WavSamples(const std::string& path) {
    return ParseWav(ReadFile(path)).samples;
}

// Defect: "-" was a file name like any other ("-: no such file or directory").
TEST(CliStandardInput, DashIsASongReadFromStandardInput) {
    const std::string dir = TestDir();
    const std::string song =
        WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym6, 150, 4), "Piped");
    const RunResult info = RunPlinkbox("info " + song);
    const RunResult piped = RunShell("cat " + song + " | " + kCli + " info -");
    ASSERT_EQ(piped.status, 0) << piped.err;
    std::string expected = info.out;
    expected.replace(0, expected.find('\n'), "file: -");
    EXPECT_EQ(piped.out, expected);

    ASSERT_EQ(RunPlinkbox("render " + song + " -o " + dir + "file.wav").status, 0);
    const RunResult render = RunShell(kCli + " render - -o " + dir + "piped.wav < " + song);
    ASSERT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(ReadFile(dir + "piped.wav"), ReadFile(dir + "file.wav"));
    // Named twice in a batch: one read of the pipe serves both.
    const RunResult twice = RunShell(kCli + " render - - -o " + dir + "out/ -q < " + song);
    ASSERT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(Listing(dir + "out"), (std::vector<std::string>{"stdin (2).wav", "stdin.wav"}));
    EXPECT_EQ(ReadFile(dir + "out/stdin (2).wav"), ReadFile(dir + "file.wav"));

    const std::string sink = dir + "sink.raw";
    const RunResult play = RunShell(AlsaHome(FileSinkPcm(sink)) + kCli + " play - < " + song);
    ASSERT_EQ(play.status, 0) << play.err;
    EXPECT_EQ(Pcm16(ReadFile(sink)), WavSamples(dir + "file.wav"));

    // What is not a song, and a terminal, are refused in one line that names standard input.
    const RunResult text = RunShell("echo hello | " + kCli + " info -");
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "plinkbox: standard input: neither an LHA archive nor a YM file\n");
    const RunResult terminal = RunOnPty("render - -o " + dir + "x.wav", 80, {}, [](Pty&) {});
    EXPECT_EQ(terminal.status, 1);
    EXPECT_TRUE(Contains(terminal.out, "plinkbox: standard input: is a terminal")) << terminal.out;
}

// Defect: every file of a directory was taken as a song (a README was an error, exit 1), and an
// empty directory said nothing (play), printed "[]" or nothing with status 0 (info), or a
// summary of nothing (render).
TEST(CliDirectories, OnlySongsAreTakenAndNoSongsIsOneMessage) {
    const std::string dir = TestDir();
    fs::create_directories(dir + "album/art");
    WriteSong(dir + "album/a.lzh", ComposedSong(YmVersion::Ym5, 40, 1));
    YmSongFile raw = ComposedSong(YmVersion::Ym3, 30, 2);
    WriteFile(dir + "album/b.ym", BuildYmFile(raw));
    WriteFile(dir + "album/README", std::string("Songs from the album.\n"));
    WriteFile(dir + "album/notes.txt", std::string("YAML? no, plain notes\n"));
    WriteFile(dir + "album/art/cover.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    WriteFile(dir + "album/list.m3u", std::string("a.lzh\n"));

    const RunResult info = RunPlinkbox("info " + dir + "album");
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(Count(info.out, "file: "), 2u) << info.out;
    EXPECT_TRUE(Contains(info.out, "file: " + dir + "album/b.ym\n")) << info.out;
    const RunResult render =
        RunPlinkbox("render " + dir + "album -o " + dir + "out/ --seconds 0.2");
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(Listing(dir + "out"), (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_TRUE(
        Contains(render.err, "2 songs rendered, 0 failed, 4 files passed over (not songs), "))
        << render.err;
    const RunResult play =
        RunShell(AlsaHome("{ type null }") + kCli + " play " + dir + "album --seconds 0.1");
    EXPECT_EQ(play.status, 0) << play.err;
    EXPECT_FALSE(Contains(play.err, "plinkbox:")) << play.err;

    fs::create_directories(dir + "empty");
    fs::create_directories(dir + "docs");
    WriteFile(dir + "docs/README", std::string("nothing to hear\n"));
    for (const auto& [name, why] :
         {std::pair{dir + "empty", std::string("no songs in it")},
          std::pair{dir + "docs", std::string("no songs in it (1 other file)")}}) {
        for (const std::string& command :
             {kCli + " info " + name, kCli + " render " + name + " -o " + dir + "none/",
              AlsaHome("{ type null }") + kCli + " play " + name}) {
            SCOPED_TRACE(command);
            const RunResult r = RunShell(command);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "plinkbox: " + name + ": " + why + "\n");
            EXPECT_EQ(r.out, "");
        }
    }
}

// Defect: a batch run again rendered everything again (or, without --force, failed on every file
// that was there).
TEST(CliBatch, SkipExistingRendersOnlyWhatIsMissing) {
    const std::string dir = TestDir();
    fs::create_directories(dir + "songs");
    for (const char* stem : {"a", "b", "c"})
        WriteSong(dir + "songs/" + stem + ".lzh", ComposedSong(YmVersion::Ym6, 30, stem[0]));
    const std::string render = "render " + dir + "songs -o " + dir + "out/ --seconds 0.2";
    ASSERT_EQ(RunPlinkbox(render).status, 0);
    const std::string a = ReadFile(dir + "out/a.wav");
    fs::remove(dir + "out/b.wav");
    WriteFile(dir + "out/c.wav", std::string("mine"));
    const RunResult again = RunPlinkbox(render + " --skip-existing");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(Contains(again.err, "1 song rendered, 0 failed, 2 skipped (the file exists), "))
        << again.err;
    EXPECT_EQ(ReadFile(dir + "out/c.wav"), "mine");
    EXPECT_EQ(ReadFile(dir + "out/b.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(ReadFile(dir + "out/a.wav"), a);
    // One song to one file alike; with --force it makes no sense.
    EXPECT_EQ(
        RunPlinkbox("render " + dir + "songs/c.lzh -o " + dir + "out/c.wav --skip-existing").status,
        0);
    EXPECT_EQ(ReadFile(dir + "out/c.wav"), "mine");
    const RunResult both = RunPlinkbox(render + " --skip-existing --force");
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(
        Contains(both.err, "--force replaces existing files and --skip-existing keeps them"))
        << both.err;
}

// Defect: {n} was not padded (1, 10, 2 sorted wrongly), an unknown {field} was written into the
// names as it was, and a song that failed took a number and a name.
TEST(CliBatch, NumbersArePaddedUnknownFieldsRefusedAndFailuresTakeNoName) {
    const std::string dir = TestDir();
    std::vector<std::string> songs;
    for (int i = 0; i < 11; ++i) {
        const std::string path =
            dir + "s" + std::to_string(i / 10) + std::to_string(i % 10) + ".lzh";
        if (i == 3) {
            WriteFile(path, std::string("not a song"));  // named on the command line: a failure
        } else {
            WriteSong(path, ComposedSong(YmVersion::Ym5, 20, static_cast<uint32_t>(i)),
                      "Song " + std::to_string(i));
        }
        songs.push_back(path);
    }
    std::string list;
    for (const std::string& s : songs) list += s + " ";
    const RunResult r = RunPlinkbox("render " + list + "-o " + dir +
                                    "out/ --name '{n} {title}' -j 2 --seconds 0.1");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "10 songs rendered, 1 failed")) << r.err;
    EXPECT_EQ(Count(r.err, "s03.lzh: neither an LHA archive nor a YM file"), 2u)
        << r.err;  // as it happens, and in the summary
    EXPECT_EQ(
        Listing(dir + "out"),
        (std::vector<std::string>{
            "01 Song 0.wav", "02 Song 1.wav", "03 Song 2.wav", "04 Song 4.wav", "05 Song 5.wav",
            "06 Song 6.wav", "07 Song 7.wav", "08 Song 8.wav", "09 Song 9.wav", "10 Song 10.wav"}));

    const RunResult unknown =
        RunPlinkbox("render " + list + "-o " + dir + "other/ --name '{n} {tilte}'");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err,
              "plinkbox: --name: unknown field {tilte} (the fields are {title}, {author}, {stem} "
              "and {n})\n");
    EXPECT_FALSE(fs::exists(dir + "other"));
}

// sox's figure for a WAV file: "RMS lev dB" (over both channels), or "Pk lev dB".
double SoxLevel(const std::string& path, const std::string& what) {
    const RunResult stats = RunShell("sox " + path + " -n stats");
    const size_t at = stats.err.find(what);
    EXPECT_NE(at, std::string::npos) << stats.err;
    return at == std::string::npos ? 0 : std::stod(stats.err.substr(at + what.size()));
}

// --gain scales every sample by 10^(dB/20) and says once, at the end, how many it clipped.
TEST(CliGain, ScalesBy10ToTheDbOver20AndCountsClippedSamplesOnce) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym6, 200, 9));
    ASSERT_EQ(RunPlinkbox("render " + song + " -o " + dir + "exact.wav --exact").status, 0);
    const RunResult softer =
        RunPlinkbox("render " + song + " -o " + dir + "softer.wav --exact --gain -20");
    ASSERT_EQ(softer.status, 0) << softer.err;
    EXPECT_EQ(softer.err, "");
    const std::vector<int16_t> exact = WavSamples(dir + "exact.wav"),
                               scaled = WavSamples(dir + "softer.wav");
    ASSERT_EQ(exact.size(), scaled.size());
    for (size_t i = 0; i < exact.size(); ++i) {
        ASSERT_NEAR(scaled[i], exact[i] * 0.1, 0.51) << "sample " << i;  // rounded to the nearest
    }
    EXPECT_NEAR(
        SoxLevel(dir + "softer.wav", "RMS lev dB") - SoxLevel(dir + "exact.wav", "RMS lev dB"),
        -20.0, 0.02);

    // +12 dB: 3.981 times. The chip's samples are 0..32767, so everything above 8231 clips.
    const double gain = std::pow(10.0, 12.0 / 20);
    size_t surely = 0, maybe = 0;  // over 32767.5 by a margin, or near enough to round either way
    for (int16_t x : exact) {
        const double y = x * gain;
        surely += y > 32767.51 || y < -32768.51;
        maybe += y > 32767.49 || y < -32768.49;
    }
    ASSERT_GT(surely, 0u);
    const RunResult louder =
        RunPlinkbox("render " + song + " -o " + dir + "louder.wav --exact --gain +12");
    ASSERT_EQ(louder.status, 0) << louder.err;
    ASSERT_EQ(Count(louder.err, "\n"), 1u) << louder.err;
    const std::string prefix = "plinkbox: warning: --gain +12.0 dB clipped ";
    ASSERT_EQ(louder.err.rfind(prefix, 0), 0u) << louder.err;
    const size_t clipped = std::stoul(louder.err.substr(prefix.size()));
    EXPECT_GE(clipped, surely);
    EXPECT_LE(clipped, maybe);
    EXPECT_NEAR(SoxLevel(dir + "louder.wav", "Pk lev dB"), 0.0, 0.01);  // full scale

    const RunResult tooLoud = RunPlinkbox("render " + song + " -o " + dir + "x.wav --gain 12.1");
    EXPECT_EQ(tooLoud.status, 2);
    EXPECT_EQ(tooLoud.err,
              "plinkbox: --gain takes decibels from -60 to +12 (such as -6 or 3.5), not '12.1'\n");

    // play: the same count, once, after every song has played.
    const RunResult play = RunShell(AlsaHome("{ type null }") + kCli + " play " + song + " " +
                                    song + " --exact --gain 12 -q");
    ASSERT_EQ(play.status, 0) << play.err;
    EXPECT_EQ(play.err, "plinkbox: warning: --gain +12.0 dB clipped " +
                            std::to_string(2 * clipped) +
                            " samples in 2 songs; a lower gain keeps them whole\n");
}

// Defect: help lines of up to 100 columns, a manual page whose lines ran past 80 columns and had
// no EXAMPLES, ENVIRONMENT or FILES, and `plinkbox help NOSUCH` answered with the overview and 0.
TEST(CliHelp, HelpTextsAndTheManualPageFit80Columns) {
    for (const std::string command : {"", "info", "render", "play", "view", "pack"}) {
        SCOPED_TRACE(command);
        const RunResult help = RunPlinkbox(command + " --help");
        ASSERT_EQ(help.status, 0);
        if (!command.empty()) {
            EXPECT_EQ(RunPlinkbox("help " + command).out, help.out);
        }
        for (const std::string& line : Lines(help.out)) EXPECT_LE(Columns(line), 80u) << line;
    }
    const RunResult nosuch = RunPlinkbox("help frobnicate");
    EXPECT_EQ(nosuch.status, 2);
    EXPECT_EQ(nosuch.err, "plinkbox: unknown command 'frobnicate' (see plinkbox --help)\n");

    const std::string dir = TestDir();
    const RunResult written =
        RunShell(std::string(PLINKBOX_CMAKE) + " -DPLINKBOX=" + kCli + " -DVERSION=0 -DOUT=" + dir +
                 "plinkbox.1 -P " PLINKBOX_SOURCE_DIR "/cmake/ManPage.cmake");
    ASSERT_EQ(written.status, 0) << written.err;
    // groff as man(1) runs it for an 80-column terminal, without bold or underlining.
    const RunResult page = RunShell("groff -man -Tutf8 -rLL=80n -P-cbou " + dir + "plinkbox.1");
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.err, "");
    const std::vector<std::string> lines = Lines(page.out);
    EXPECT_GT(lines.size(), 300u);
    for (const std::string& line : lines) EXPECT_LE(Columns(line), 80u) << line;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "EXIT STATUS",
                                "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), section), 1) << section;
    }
}

// Defect: make demo built the whole tree, the test suite with it. What it builds is read from
// make's own dry run, and what that target needs from ninja's.
TEST(Demo, MakeDemoBuildsTheCommandAndNotTheTests) {
    if (!fs::exists(PLINKBOX_BINARY_DIR "/build.ninja"))
        GTEST_SKIP() << "a build made without Ninja";
    // Run from make test: the outer make's flags stay out of it.
    const RunResult dry =
        RunShell("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n -C " PLINKBOX_SOURCE_DIR
                 " demo BUILD=" PLINKBOX_BINARY_DIR);
    ASSERT_EQ(dry.status, 0) << dry.err;
    std::vector<std::string> targets;
    for (const std::string& line : Lines(dry.out)) {
        if (!Contains(line, " --build ")) continue;
        const size_t at = line.find("--target ");
        ASSERT_NE(at, std::string::npos) << "builds everything: " << line;
        targets.push_back(line.substr(at + 9, line.find(' ', at + 9) - at - 9));
    }
    EXPECT_EQ(targets, std::vector<std::string>{"plinkbox"});
    const RunResult inputs = RunShell("ninja -C " PLINKBOX_BINARY_DIR " -t inputs plinkbox");
    ASSERT_EQ(inputs.status, 0) << inputs.err;
    EXPECT_TRUE(Contains(inputs.out, "cli/main.cpp")) << inputs.out;
    EXPECT_FALSE(Contains(inputs.out, "tests/")) << inputs.out;
    EXPECT_FALSE(Contains(inputs.out, "gtest")) << inputs.out;
}

// Defect: view refused nothing but '-' as its output, whatever the name said it was.
TEST(CliView, WritesPngOnlyAndAt400PixelsWide) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym6, 100, 5));
    for (const char* name : {"roll.jpg", "roll.svg", "roll", "roll.png.txt"}) {
        const RunResult r = RunPlinkbox("view " + song + " -o " + dir + name);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.err,
                  "plinkbox: view draws PNG pictures: -o takes a name ending in .png, not '" + dir +
                      name + "'\n");
    }
    ASSERT_EQ(RunPlinkbox("view " + song + " -o " + dir + "roll.PNG --width 400").status, 0);
    const RunResult file = RunShell("file -b " + dir + "roll.PNG");
    EXPECT_EQ(file.out.rfind("PNG image data, 400 x ", 0), 0u) << file.out;
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"roll.PNG", "song.lzh"}));
}

// YM6 frames for voice A: the timer of effect 1 (R6's top bits, R14) at its best setting for `hz`.
void SetTimer(YmSongFile::Frame& r, double hz) {
    const int predivisors[8] = {0, 4, 10, 16, 50, 64, 100, 200};
    for (int i = 1; i < 8; ++i) {
        const long count = std::lround(2500000.0 / (predivisors[i] * hz));
        if (count <= 255) {
            r[6] = static_cast<uint8_t>((r[6] & 0x1F) | i << 5);
            r[14] = static_cast<uint8_t>(count);
            return;
        }
    }
}

// Where a voice's pitch comes from an effect or the envelope it is drawn all the same, at that
// pitch: segments of voice A, each 50 frames, read back from the picture by the voice's colour
// and placed against two plain tones an octave apart. Expected pitches in semitones above C4
// (261.63 Hz), from the frequencies the registers give.
TEST(CliView, VoicesDrawnAtTheirNoteDuringEffectsAndOnTheEnvelope) {
    const std::string dir = TestDir();
    struct Segment {
        const char* what;
        double semitones;
    };
    std::vector<Segment> segments;
    YmSongFile song;
    song.version = YmVersion::Ym6;
    auto add = [&](const char* what, double hz,
                   const std::function<void(YmSongFile::Frame&, int)>& set) {
        segments.push_back({what, 12 * std::log2(hz / 261.6256)});
        for (int f = 0; f < 50; ++f) {
            YmSongFile::Frame r{};
            r[7] = 0b111111;  // no tone, no noise: each segment lets through what it plays
            r[13] = 0xFF;
            set(r, f);
            song.frames.push_back(r);
        }
    };
    auto tone = [](int period) {
        return [period](YmSongFile::Frame& r, int) {
            r[0] = static_cast<uint8_t>(period & 0xFF);
            r[1] = static_cast<uint8_t>(period >> 8);
            r[7] = 0b111110;
            r[8] = 15;
        };
    };
    add("tone C4", 2000000.0 / (16 * 478), tone(478));
    add("tone C5", 2000000.0 / (16 * 239), tone(239));
    // Sinus SID (effect code 2) at eight timer events a cycle of C5: count 149 of predivisor 4.
    add("Sinus SID", 2500000.0 / (4 * 149) / 8, [&](YmSongFile::Frame& r, int) {
        r[1] = 2 << 6 | 1 << 4;
        SetTimer(r, 8 * 523.25);
        r[8] = 15;
    });
    // Sync Buzzer (code 3) restarting a falling saw (shape 8) of envelope period 20, at 100 Hz:
    // the saw's cycle, 2000000 / (256 * 20) Hz, is the note.
    add("Sync Buzzer, saw", 2000000.0 / (256 * 20), [&](YmSongFile::Frame& r, int) {
        r[1] = 3 << 6 | 1 << 4;
        SetTimer(r, 100);
        r[8] = 0x18;
        r[11] = 20;
    });
    // The voice on a triangle envelope (shape 10, written once): a cycle of 512 * 12 chip clocks.
    add("envelope, triangle", 2000000.0 / (512 * 12), [&](YmSongFile::Frame& r, int f) {
        r[8] = 0x10;
        r[11] = 12;
        r[13] = f == 0 ? 10 : 0xFF;
    });
    // Sync Buzzer on a shape that holds at its end (0): it repeats at the timer's 438.6 Hz.
    add("Sync Buzzer, one-shot", 2500000.0 / (50 * 114), [&](YmSongFile::Frame& r, int) {
        r[1] = 3 << 6 | 1 << 4;
        SetTimer(r, 440);
        r[8] = 0x10;
        r[11] = 200;
    });
    WriteFile(dir + "effects.ym", BuildYmFile(song));
    const RunResult r = RunPlinkbox("view " + dir + "effects.ym -o " + dir + "roll.png");
    ASSERT_EQ(r.status, 0) << r.err;

    cairo_surface_t* image = cairo_image_surface_create_from_png((dir + "roll.png").c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    const int width = cairo_image_surface_get_width(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const size_t n = segments.size();
    std::vector<double> sum(n), count(n);
    const int plotLeft = 84, plotWidth = width - 84 - 16;  // the lanes' left edge and width
    for (int y = 0; y < cairo_image_surface_get_height(image); ++y) {
        for (int x = plotLeft; x < plotLeft + plotWidth; ++x) {
            uint32_t px;
            std::memcpy(&px, data + y * stride + 4 * x, 4);
            if ((px & 0xFFFFFF) != 0xE85448) continue;  // voice A's colour, (232, 84, 72)
            const size_t s = std::min(n - 1, static_cast<size_t>((x - plotLeft) * n / plotWidth));
            sum[s] += y;
            count[s] += 1;
        }
    }
    cairo_surface_destroy(image);
    for (size_t s = 0; s < n; ++s) ASSERT_GT(count[s], 20) << segments[s].what << " is not drawn";
    const double perSemitone =
        (sum[0] / count[0] - sum[1] / count[1]) / (segments[1].semitones - segments[0].semitones);
    EXPECT_GT(perSemitone, 3.0);
    for (size_t s = 2; s < n; ++s) {
        EXPECT_NEAR((sum[0] / count[0] - sum[s] / count[s]) / perSemitone, segments[s].semitones,
                    0.25)
            << segments[s].what;
    }
}

}  // namespace
