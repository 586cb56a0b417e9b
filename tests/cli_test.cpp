// The `plinkbox` command as a user runs it: render, info, pack and view, their files and their
// messages. What render writes with --exact is checked against plinkbox::Player's own render of
// the same song and settings, sample for sample.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "plinkbox/player.hpp"
#include "tests/support/cli_run.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;
namespace fs = std::filesystem;

namespace {

// A short YM6 song with every kind of sound in it: tones, noise, the envelope, and a SID voice
// and a drum through the effect timers. 60 frames (1.2 s), looping to frame 10.
YmSongFile TestSong() {
    YmSongFile song;
    song.version = YmVersion::Ym6;
    song.title = "Test tune";
    song.author = "Plinkbox tests";
    song.comment = "  a comment\r\n";
    song.loopFrame = 10;
    song.drums = {{0, 40, 80, 120, 160, 200, 240, 255, 200, 120, 60, 20}};
    for (int f = 0; f < 60; ++f) {
        YmSongFile::Frame r{};
        r[0] = static_cast<uint8_t>(100 + f);  // tone A, sliding
        r[2] = 60;                             // tone B
        r[4] = 200;
        r[6] = 9;         // noise
        r[7] = 0b011000;  // tones A, B, C; noise on C
        r[8] = 12;
        r[9] = f % 8 == 0 ? 0 : 10;  // B: drum number 0 on every eighth frame
        r[10] = 0x10;                // C follows the envelope
        r[11] = 40;
        r[13] = f == 0 ? 10 : 0xFF;
        if (f % 4 == 0) {  // SID on A through effect 1
            r[1] = 0x10;
            r[6] |= 0x20;
            r[14] = 120;
        }
        if (f % 8 == 0) {  // drum on B through effect 2
            r[3] = 0x60;
            r[8] |= 0x20;
            r[15] = 80;
        }
        song.frames.push_back(r);
    }
    return song;
}

std::string WriteSong(const std::string& path, const YmSongFile& song = TestSong()) {
    WriteFile(path, PackLhaArchive(BuildYmFile(song), "test.ym"));
    return path;
}

uint32_t Le32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The WAV render wrote, which must be a well-formed one.
Wav ReadWav(const std::string& path) {
    Wav w = ParseWav(ReadFile(path));
    EXPECT_TRUE(w.valid) << path;
    return w;
}

struct Settings {
    int rate = 44100;
    bool oversampled = true;
    int stereo = 1;
    int volume = 255;
    int mute = 0;
    bool loop = false;
    long long startMs = 0;
    size_t pairs = SIZE_MAX;  // to the end
};

// plinkbox::Player's render of the song: the library's bit-exact samples.
std::vector<int16_t> PlayerRender(const std::string& song, const Settings& s) {
    Player p;
    EXPECT_EQ(p.load_file(song), Player::kOk) << p.error();
    p.set_sample_rate(s.rate);
    p.set_quality(s.oversampled);
    p.set_stereo(s.stereo);
    p.set_volume(s.volume);
    p.set_mute(s.mute);
    p.set_loop(s.loop);
    p.seek_ms(s.startMs);
    std::vector<int16_t> all;
    std::vector<int16_t> block(2 * 4096);
    while (all.size() / 2 < s.pairs) {
        const size_t n = p.render(block.data(), std::min<size_t>(4096, s.pairs - all.size() / 2));
        if (n == 0) break;
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * n));
    }
    return all;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CliRender, ExactIsThePlayersRenderForEverySetting) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh");
    const std::string out = dir + "out.wav";
    struct Case {
        std::string flags;
        Settings expected;
    };
    // Lengths by reasoning: the song is 60 frames (1.2 s), its loop 50 frames (1 s). One pass is
    // those 1.2 s at every rate, its last frame whole (the song has effects: a player with loop
    // off would end at the last frame's first effect event).
    const std::vector<Case> cases = {
        {"", {44100, true, 1, 255, 0, true, 0, 52920}},
        {"--rate 48000 --quality direct --stereo 3 --volume 200",
         {48000, false, 2, 200, 0, true, 0, 57600}},
        {"--rate 8000 --stereo cba --mute a,c", {8000, true, 6, 255, 5, true, 0, 9600}},
        // From 0.35 s to 1.2 s at 96000 Hz: 115200 - 33600 pairs.
        {"--rate 96000 --start 0.35 --mute b", {96000, true, 1, 255, 2, true, 350, 81600}},
        // Three passes: 60 + 50 + 50 frames = 3.2 s = 70560 pairs at 22050 Hz.
        {"--loops 3 --rate 22050", {22050, true, 1, 255, 0, true, 0, 70560}},
        // 2.5 s from 0:00.100 at 11025 Hz: round(27562.5) = 27562 (ties to even).
        {"--seconds 2.5 --start 0:00.100 --rate 11025", {11025, true, 1, 255, 0, true, 100, 27562}},
        // Up to 2 s into the song: past its end, so it loops.
        {"--end 2 --quality direct", {44100, false, 1, 255, 0, true, 0, 88200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const RunResult r =
            RunPlinkbox("render " + song + " -o " + out + " --exact --force " + c.flags);
        ASSERT_EQ(r.status, 0) << r.err;
        const Wav wav = ReadWav(out);
        EXPECT_EQ(wav.rate, static_cast<uint32_t>(c.expected.rate));
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.bits, 16);
        const std::vector<int16_t> expected = PlayerRender(song, c.expected);
        if (c.expected.pairs != SIZE_MAX) {
            EXPECT_EQ(expected.size(), 2 * c.expected.pairs);
        }
        EXPECT_EQ(wav.samples, expected);
    }
}

// The default output is AC-coupled: the exact samples through a first-order high-pass with its
// corner at 5 Hz, here computed independently in floating point.
TEST(CliRender, DefaultOutputIsTheExactOneWithoutItsDcOffset) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym5, 500, 3));
    ASSERT_EQ(
        RunPlinkbox("render " + song + " -o " + dir + "exact.wav --exact --rate 22050").status, 0);
    const RunResult r = RunPlinkbox("render " + song + " -o " + dir + "ac.wav --rate 22050");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int16_t> exact = ReadWav(dir + "exact.wav").samples;
    const std::vector<int16_t> ac = ReadWav(dir + "ac.wav").samples;
    ASSERT_EQ(exact.size(), ac.size());
    const double a = 1.0 - 2.0 * M_PI * 5.0 / 22050.0;
    double meanExact = 0, meanAc = 0;
    for (int c = 0; c < 2; ++c) {
        double previous = exact[static_cast<size_t>(c)], y = 0;
        for (size_t i = static_cast<size_t>(c); i < exact.size(); i += 2) {
            y = exact[i] - previous + a * y;
            previous = exact[i];
            ASSERT_NEAR(ac[i], y, 2.0) << "value " << i;
        }
    }
    // Over the last half (the filter settled) the exact output sits well above zero and the
    // default one around it.
    for (size_t i = exact.size() / 2; i < exact.size(); ++i) {
        meanExact += exact[i];
        meanAc += ac[i];
    }
    meanExact /= static_cast<double>(exact.size() / 2);
    meanAc /= static_cast<double>(exact.size() / 2);
    EXPECT_GT(meanExact, 2000);
    EXPECT_LT(std::abs(meanAc), 300);
}

TEST(CliRender, FadeChangesOnlyTheEndAndReachesSilence) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh");
    const RunResult r = RunPlinkbox("render " + song + " -o " + dir +
                                    "out.wav --exact --seconds 2 --start 0.5 --fade 0.25");
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav wav = ReadWav(dir + "out.wav");
    ASSERT_EQ(wav.samples.size(), 2u * 88200);
    Settings s;
    s.loop = true;
    s.startMs = 500;
    s.pairs = 88200;
    const std::vector<int16_t> whole = PlayerRender(song, s);
    const size_t fadePairs = 11025;  // 0.25 s
    for (size_t i = 0; i < wav.samples.size(); ++i) {
        const size_t pair = i / 2;
        if (pair < 88200 - fadePairs) {
            ASSERT_EQ(wav.samples[i], whole[i]) << "pair " << pair;
        } else {
            // Linear: pair k of the n faded pairs keeps (n - 1 - k) / n of its level.
            const size_t k = pair - (88200 - fadePairs);
            const double gain = static_cast<double>(fadePairs - 1 - k) / fadePairs;
            ASSERT_NEAR(wav.samples[i], whole[i] * gain, 0.5 + 1e-9) << "pair " << pair;
        }
    }
    EXPECT_EQ(wav.samples.back(), 0);
}

// Defect: render -o - held the whole render in memory and wrote nothing until the end.
TEST(CliRender, StandardOutputStreamsWithTheRightHeaderInFlatMemory) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh");
    // 30 minutes: 317,520,000 bytes of samples, far more than the process may hold.
    const std::string render = std::string(PLINKBOX_CLI) + " render " + song +
                               " -o - --seconds 30:00 --quality direct --exact";
    // The header (with its LIST/INFO chunk of texts) ends with the data chunk's size.
    const RunResult head = RunShell(render + " | head -c 1024");
    ASSERT_EQ(head.out.size(), 1024u);
    const size_t data = head.out.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(Le32(head.out, data + 4), 30u * 60 * 44100 * 4);
    EXPECT_EQ(Le32(head.out, 4), data + 30u * 60 * 44100 * 4);  // RIFF: the file's size less 8
    const RunResult whole = RunShell(render + " | wc -c");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(std::stoll(whole.out), static_cast<long long>(data + 8) + 30LL * 60 * 44100 * 4);
    EXPECT_LT(whole.maxRssKb, 100 * 1024) << "the render is held in memory";
}

// Defect: the output could be the song itself (directly or through a link), and an existing
// file was replaced without asking.
TEST(CliOutput, NeverReplacesTheSongAndReplacesOtherFilesOnlyWithForce) {
    const std::string dir = TestDir();
    // Songs are told by their content: an archive named .wav is one, and an output that could be
    // it.
    const std::string song = WriteSong(dir + "song.wav");
    const std::string original = ReadFile(song);
    fs::create_symlink(song, dir + "link.wav");
    const std::string raw = dir + "raw.ym";
    WriteFile(raw, BuildYmFile(TestSong()));
    for (const std::string& args :
         {"render " + song + " -o " + song, "render " + song + " -o " + song + " --force",
          "render " + dir + "link.wav -o " + song + " --force",
          "render " + song + " -o " + dir + "link.wav --force",
          "pack " + raw + " -o " + raw + " --force"}) {
        SCOPED_TRACE(args);
        const RunResult r = RunPlinkbox(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "choose another output")) << r.err;
    }
    EXPECT_EQ(ReadFile(song), original);
    EXPECT_EQ(ReadFile(raw),
              std::string(reinterpret_cast<const char*>(BuildYmFile(TestSong()).data()),
                          BuildYmFile(TestSong()).size()));

    const std::string existing = dir + "existing.wav", picture = dir + "existing.png";
    WriteFile(existing, std::string("keep me"));
    WriteFile(picture, std::string("keep me"));
    for (const auto& [args, target] : {std::pair{"render " + song + " -o " + existing, existing},
                                       std::pair{"pack " + raw + " -o " + existing, existing},
                                       std::pair{"view " + song + " -o " + picture, picture}}) {
        const RunResult r = RunPlinkbox(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_TRUE(Contains(r.err, target + ": exists (--force replaces it)")) << r.err;
        EXPECT_EQ(ReadFile(target), "keep me");
    }
    ASSERT_EQ(RunPlinkbox("render " + song + " -o " + existing + " --force").status, 0);
    EXPECT_EQ(ReadWav(existing).rate, 44100u);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"existing.png", "existing.wav", "link.wav",
                                                      "raw.ym", "song.wav"}));
}

// Defect: a render stopped by a signal or a write error left a WAV whose header said 0 bytes.
TEST(CliOutput, AnUnfinishedRenderLeavesNothingAndSaysWhy) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh");
    const std::string long_render =
        std::string(PLINKBOX_CLI) + " render " + song + " -o " + dir + "out.wav --seconds 40:00";
    const RunResult interrupted = RunShell("timeout --preserve-status -s INT 0.4 " + long_render);
    EXPECT_EQ(interrupted.status, 130) << interrupted.err;
    const RunResult terminated = RunShell("timeout --preserve-status -s TERM 0.4 " + long_render);
    EXPECT_EQ(terminated.status, 143) << terminated.err;
    // A file size limit of 100 KiB: the write fails with EFBIG.
    const RunResult tooLarge = RunShell("ulimit -f 100; " + long_render);
    EXPECT_EQ(tooLarge.status, 1);
    EXPECT_TRUE(Contains(
        tooLarge.err, "plinkbox: " + dir + "out.wav: cannot be written: file size limit reached"))
        << tooLarge.err;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"song.lzh"});  // no output, no leftovers
}

TEST(CliRender, FlacDecodesToTheSamePcmAndCarriesTheTags) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh");
    ASSERT_EQ(RunPlinkbox("render " + song + " -o " + dir + "a.wav --rate 48000").status, 0);
    const RunResult flac = RunPlinkbox("render " + song + " -o " + dir + "a.flac --rate 48000");
    ASSERT_EQ(flac.status, 0) << flac.err;
    const RunResult decoded = RunShell(
        "flac -s -d -c --force-raw-format --endian=little --sign=signed " + dir + "a.flac");
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(Pcm16(decoded.out), ReadWav(dir + "a.wav").samples);
    const RunResult tags =
        RunShell("metaflac --show-tag=TITLE --show-tag=ARTIST " + dir + "a.flac");
    EXPECT_EQ(
        tags.out,
        "title=Test tune\nartist=Plinkbox tests\n");  // Vorbis comments, as libsndfile names them
}

TEST(CliBatch, ParallelRendersEqualSingleRendersByteForByte) {
    const std::string dir = TestDir();
    fs::create_directories(dir + "songs/more");
    const std::vector<std::string> songs = {
        WriteSong(dir + "songs/a.lzh"),
        WriteSong(dir + "songs/more/b.lzh", ComposedSong(YmVersion::Ym3, 300, 1)),
        WriteSong(dir + "songs/more/c.lzh", ComposedSong(YmVersion::Ym5, 400, 2)),
        WriteSong(dir + "d.lzh", ComposedSong(YmVersion::Ym6, 350, 4)),
    };
    WriteFile(dir + "list.m3u", std::string("# a playlist\nd.lzh\n"));
    const std::string flags = " --exact --rate 22050 --loops 2";
    const RunResult batch =
        RunPlinkbox("render " + dir + "songs " + dir + "list.m3u -o " + dir + "out/ -j 2" + flags);
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(Contains(batch.err, "4 songs rendered, 0 failed")) << batch.err;
    EXPECT_EQ(Listing(dir + "out"), (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "d.wav"}));
    for (const std::string& song : songs) {
        const std::string stem = fs::path(song).stem().string();
        ASSERT_EQ(
            RunPlinkbox("render " + song + " -o " + dir + stem + ".single.wav" + flags).status, 0);
        EXPECT_EQ(ReadFile(dir + "out/" + stem + ".wav"), ReadFile(dir + stem + ".single.wav"))
            << stem;
    }
    // FLAC in the batch decodes to the same PCM.
    const RunResult flacs =
        RunPlinkbox("render " + dir + "songs -o " + dir + "flac/ --format flac -j 2" + flags);
    ASSERT_EQ(flacs.status, 0) << flacs.err;
    for (const char* stem : {"a", "b", "c"}) {
        const RunResult decoded =
            RunShell("flac -s -d -c --force-raw-format --endian=little --sign=signed " + dir +
                     "flac/" + stem + ".flac");
        EXPECT_EQ(Pcm16(decoded.out), ReadWav(dir + stem + ".single.wav").samples) << stem;
    }
}

TEST(CliBatch, NamesFromTheTemplateAndASummaryOfFailures) {
    const std::string dir = TestDir();
    WriteSong(dir + "x.lzh");
    YmSongFile other = TestSong();
    other.title = "Slash/and: colon?";
    WriteSong(dir + "y.lzh", other);
    WriteSong(dir + "z.lzh");  // the same title and author as x: the name is made unique
    WriteFile(dir + "broken.lzh", std::string("not a song at all"));
    fs::create_directories(dir + "out");
    const RunResult r =
        RunPlinkbox("render " + dir + "x.lzh " + dir + "y.lzh " + dir + "z.lzh " + dir +
                    "broken.lzh -o " + dir + "out --name '{author} - {title}' -j 2 --seconds 0.1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Listing(dir + "out"),
              (std::vector<std::string>{"Plinkbox tests - Slash_and_ colon_.wav",
                                        "Plinkbox tests - Test tune (2).wav",
                                        "Plinkbox tests - Test tune.wav"}));
    EXPECT_TRUE(Contains(r.err, "3 songs rendered, 1 failed, 0:00 of audio")) << r.err;
    EXPECT_TRUE(Contains(r.err, "  failed: " + dir + "broken.lzh: ")) << r.err;
}

TEST(CliInfo, PrintsTheSongAndArchiveFieldsAndJson) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh");
    const RunResult r = RunPlinkbox("info " + song);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "file: " + song +
                         "\n"
                         "format: YM6!\n"
                         "container: lha\n"
                         "method: -lh5-\n"
                         "header_level: 0\n"
                         "crc: good\n"
                         "frames: 60\n"
                         "duration_ms: 1200\n"
                         "duration: 0:01.200\n"
                         "loop_frame: 10\n"
                         "loop_time: 0:00.200\n"
                         "interleaved: yes\n"
                         "digidrums: 1\n"
                         "song_clock: 2000000\n"
                         "song_rate: 50\n"
                         "clock: 2000000\n"
                         "frame_rate: 50\n"
                         "title: Test tune\n"
                         "author: Plinkbox tests\n"
                         "comment: a comment\n");
    const RunResult one = RunPlinkbox("info --json " + song);
    ASSERT_EQ(one.status, 0);
    const std::string object =
        "{\"file\": \"" + song +
        "\", \"format\": \"YM6!\", \"container\": \"lha\", \"method\": \"-lh5-\", "
        "\"header_level\": 0, \"crc\": \"good\", \"frames\": 60, \"duration_ms\": 1200, "
        "\"duration\": \"0:01.200\", "
        "\"loop_frame\": 10, \"loop_time\": \"0:00.200\", \"interleaved\": true, \"digidrums\": 1, "
        "\"song_clock\": 2000000, \"song_rate\": 50, \"clock\": 2000000, \"frame_rate\": 50, "
        "\"title\": \"Test tune\", \"author\": \"Plinkbox tests\", "
        "\"comment\": \"a comment\"}";
    EXPECT_EQ(one.out, object + "\n");
    // Many songs: an array, in the order given (a raw YM3 file has no archive fields).
    YmSongFile ym3;
    ym3.version = YmVersion::Ym3;
    ym3.frames.assign(25, YmSongFile::Frame{});
    WriteFile(dir + "raw.ym", BuildYmFile(ym3));
    const RunResult many = RunPlinkbox("info --json " + song + " " + dir + "raw.ym");
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(
        many.out,
        "[" + object + ",\n {\"file\": \"" + dir +
            "raw.ym\", \"format\": \"YM3!\", \"container\": \"raw\", "
            "\"frames\": 25, \"duration_ms\": 500, \"duration\": \"0:00.500\", \"loop_frame\": 0, "
            "\"loop_time\": \"0:00.000\", \"digidrums\": 0, \"song_clock\": null, \"song_rate\": "
            "null, "
            "\"clock\": 2000000, \"frame_rate\": 50, \"title\": \"\", \"author\": \"\", "
            "\"comment\": \"\"}]\n");
}

// Whether `text` holds a control character a terminal acts on: C0 but the line feed, DEL, or C1
// in UTF-8 (C2 80..C2 9F; U+009B is CSI, as ESC [).
bool HasTerminalControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

// Song texts and the names in a directory are anyone's bytes; none of their control characters
// (C0, DEL, C1) reaches info's output. Song texts lose them to spaces in the text lines and have
// them escaped in JSON; a listed name has them escaped. Other Latin-1 letters stay (as UTF-8).
TEST(CliInfo, ControlCharactersFromSongsAndNamesNeverReachTheTerminal) {
    const std::string dir = TestDir();
    fs::create_directories(dir + "songs");
    YmSongFile ym = TestSong();
    ym.title =
        "T\x9b"
        "2J\x1b"
        "c";
    ym.author =
        "A\x85"
        "B\x7f\xe9";
    ym.comment = "one\n\x07two";
    WriteSong(dir +
                  "songs/n\x1b"
                  "c\xc2\x9b.lzh",
              ym);
    const RunResult lines = RunPlinkbox("info " + dir + "songs");
    ASSERT_EQ(lines.status, 0) << lines.err;
    EXPECT_TRUE(Contains(lines.out, "file: " + dir + "songs/n\\x1bc\\xc2\\x9b.lzh\n")) << lines.out;
    EXPECT_TRUE(Contains(lines.out, "title: T 2J c\nauthor: A B \xc3\xa9\ncomment: one  two\n"))
        << lines.out;
    EXPECT_FALSE(HasTerminalControl(lines.out)) << lines.out;
    const RunResult json = RunPlinkbox("info --json " + dir + "songs");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(Contains(json.out, "\"file\": \"" + dir + "songs/n\\u001bc\\u009b.lzh\""))
        << json.out;
    EXPECT_TRUE(
        Contains(json.out,
                 "\"title\": \"T\\u009b2J\\u001bc\", \"author\": \"A\\u0085B\\u007f\xc3\xa9\", "
                 "\"comment\": \"one\\n\\u0007two\""))
        << json.out;
    EXPECT_FALSE(HasTerminalControl(json.out)) << json.out;
}

// An archive whose stored CRC is wrong, and one cut short.
std::vector<std::vector<uint8_t>> DamagedArchives() {
    std::vector<uint8_t> badCrc = PackLhaArchive(BuildYmFile(TestSong()), "test.ym");
    badCrc[22 + badCrc[21]] ^= 0x5A;  // the CRC-16 follows the name in a level-0 header
    std::vector<uint8_t> cut = PackLhaArchive(BuildYmFile(TestSong()), "test.ym");
    cut.resize(cut.size() - 40);
    return {badCrc, cut};
}

// Defect: damaged archives played wrong audio with no word.
TEST(CliDamage, DamagedArchivesAreRefusedUnlessIgnoreCrcAndThenWarned) {
    const std::string dir = TestDir();
    const std::string alsa = AlsaHome("{ type null }");
    int n = 0;
    for (const std::vector<uint8_t>& bytes : DamagedArchives()) {
        const std::string song = dir + "damaged" + std::to_string(n++) + ".lzh";
        WriteFile(song, bytes);
        for (const std::string& command :
             {std::string(PLINKBOX_CLI) + " info " + song,
              std::string(PLINKBOX_CLI) + " render " + song + " -o " + dir + "out.wav --force",
              alsa + PLINKBOX_CLI + " play " + song}) {
            SCOPED_TRACE(command);
            const RunResult refused = RunShell(command);
            EXPECT_EQ(refused.status, 1);
            EXPECT_TRUE(Contains(refused.err, "plinkbox: " + song + ": archive is damaged"))
                << refused.err;
            EXPECT_TRUE(Contains(refused.err, "--ignore-crc")) << refused.err;
            const RunResult ignored = RunShell(command + " --ignore-crc");
            EXPECT_EQ(ignored.status, 0) << ignored.err;
            EXPECT_TRUE(
                Contains(ignored.err, "plinkbox: warning: " + song + ": the archive is damaged"))
                << ignored.err;
        }
    }
    EXPECT_TRUE(
        Contains(RunPlinkbox("info --ignore-crc " + dir + "damaged0.lzh").out, "crc: bad\n"));
}

// Defect: uneven wording, silent clamping, unstated limits.
TEST(CliErrors, OneStyleAndOutOfRangeNumbersAreUsageErrorsThatStateTheRange) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh");
    WriteFile(dir + "empty.lzh", std::string());
    const std::string out = " -o " + dir + "x.wav";
    struct Case {
        std::string args;
        int status;
        std::string message;  // the whole line after "plinkbox: ", or its start
    };
    const std::vector<Case> cases = {
        {"info " + dir + "empty.lzh", 1, dir + "empty.lzh: "},
        {"info " + dir + "missing.lzh", 1, dir + "missing.lzh: no such file or directory"},
        {"render " + dir + "missing.lzh" + out, 1, dir + "missing.lzh: "},
        {"render " + song + " -o /nonexistent/dir/x.wav", 1,
         "/nonexistent/dir/x.wav: cannot be written: No such file or directory"},
        {"render " + song + out + " --volume 1000", 2,
         "--volume takes a whole number 0..255, not '1000'"},
        {"render " + song + out + " --rate 7999", 2,
         "--rate takes a whole number 8000..96000, not '7999'"},
        {"render " + song + out + " --seconds 100000", 2,
         "--seconds takes a time from 0:00.001 to 24:00:00 (seconds, or m:ss.fff), not '100000'"},
        {"render " + song + out + " --start 1:75", 2, "--start takes a time from 0 to 24:00:00"},
        {"render " + song + out + " --stereo 9", 2, "--stereo takes 1..8 or one of mono, abc"},
        {"render " + song + out + " --mute d", 2, "--mute takes voices a, b, c"},
        {"render " + song + out + " --separation 101", 2,
         "--separation takes a whole number 0..100, not '101'"},
        {"play " + song + " --separation -1", 2,
         "--separation takes a whole number 0..100, not '-1'"},
        {"render " + song + out + " --channels 3", 2,
         "--channels takes a whole number 1..2, not '3'"},
        {"render " + song + out + " --loops 0", 2, "--loops takes a whole number 1..1000 here"},
        {"render " + song + out + " --seconds 2 --end 3", 2, "--loops, --seconds and --end"},
        {"render " + song + out + " --start 5", 1,
         song + ": --start 0:05.000 is at or past the end (0:01.200)"},
        {"render " + song + out + " --bogus", 2, "unknown option --bogus"},
        {"render " + song, 2, "render takes songs and -o OUT"},
        {"render " + song + " " + song + out, 2, "several songs are rendered into a directory"},
        {"render " + song + " -o " + dir + "x.aiff", 2,
         dir + "x.aiff: cannot write .aiff files; the formats are wav, flac, ogg (.oga), mp3"},
        {"render " + song + out + " --format flac", 2,
         "--format flac disagrees with " + dir + "x.wav"},
        {"render " + song + " -o " + dir + "x.mp3 --bitrate 100", 2,
         "--bitrate takes 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 at 44100 "
         "Hz, not '100'"},
        {"render " + song + " -o " + dir + "x.mp3 --rate 96000", 2,
         "mp3 takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz"},
        {"render " + song + out + " --vbr-quality 3", 2,
         "--bitrate and --vbr-quality are for mp3 output, not wav"},
        {"play " + song + " --volume 256", 2, "--volume takes a whole number 0..255, not '256'"},
        {"view " + song + " -o " + dir + "x.png --width 10", 2,
         "--width takes a whole number 400..16000, not '10'"},
        {"info", 2, "info takes one song or more"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = RunPlinkbox(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.rfind("plinkbox: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The directory given as a song, and the empty file, say what they are.
    EXPECT_TRUE(Contains(RunPlinkbox("info " + dir + "empty.lzh").err, "empty"))
        << RunPlinkbox("info " + dir + "empty.lzh").err;
    EXPECT_FALSE(Contains(RunPlinkbox("info " + dir + "empty.lzh").err, "Read beyond end of file"));
}

TEST(CliHelp, EveryCommandExplainsItsOptions) {
    for (const std::string command : {"info", "render", "pack", "play", "view"}) {
        const RunResult r = RunPlinkbox(command + " --help");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Contains(r.out, "usage: plinkbox " + command)) << command;
    }
    const std::string play = RunPlinkbox("play --help").out;
    for (const char* part : {"--start", "--fade", "--loops", "--device", "--shuffle", "--repeat",
                             "space", "left, right"}) {
        EXPECT_TRUE(Contains(play, part)) << part;
    }
    EXPECT_TRUE(Contains(RunPlinkbox("--help").out, "view"));
}

TEST(CliPack, PacksARawSongThatUnpacksToTheSameBytesAndLoads) {
    const std::string dir = TestDir();
    const std::vector<uint8_t> ym = BuildYmFile(TestSong());
    WriteFile(dir + "song.ym", ym);
    const RunResult r = RunPlinkbox("pack " + dir + "song.ym -o " + dir + "packed.lzh");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir + "packed.lzh"),
              std::string(reinterpret_cast<const char*>(PackLhaArchive(ym, "song.ym").data()),
                          PackLhaArchive(ym, "song.ym").size()));
    // And a file the player would refuse is not packed.
    std::vector<uint8_t> bad = ym;
    bad.resize(100);
    WriteFile(dir + "bad.ym", bad);
    const RunResult refused = RunPlinkbox("pack " + dir + "bad.ym -o " + dir + "bad.lzh");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, dir + "bad.ym")) << refused.err;
    EXPECT_FALSE(fs::exists(dir + "bad.lzh"));
}

// A file above the 64 MiB a song may have is refused before it is read (this one is sparse: it
// costs no disk), and so is a directory.
TEST(CliPack, RefusesFilesAbove64MiBAndDirectoriesBeforeReadingThem) {
    const std::string dir = TestDir();
    const std::string huge = dir + "huge.ym";
    WriteFile(huge, BuildYmFile(TestSong()));
    fs::resize_file(huge, (64u << 20) + 1);
    const std::string out = dir + "huge.lzh";
    const RunResult r = RunPlinkbox("pack " + huge + " -o " + out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "plinkbox: " + huge + ": size 67108865 is outside 1..67108864\n");
    EXPECT_FALSE(fs::exists(out));
    fs::remove(huge);

    const RunResult directory = RunPlinkbox("pack " + dir + " -o " + out);
    EXPECT_EQ(directory.status, 1);
    EXPECT_TRUE(Contains(directory.err, "is a directory")) << directory.err;
}

// pack holds the song and the archive it writes and little beside them: for an incompressible
// 32 MiB song (its archive as large as the song) the peak resident size stays within twice the
// song's size and 16 MiB. A file above 64 MiB costs nothing, since it is refused unread.
TEST(CliPack, MemoryStaysNearTheSongsSize) {
    if (PLINKBOX_SANITIZED) GTEST_SKIP() << "a sanitizer's own memory would hide the command's";
    const std::string dir = TestDir();
    const size_t size = 4 + (size_t{32} << 20) / 14 * 14;
    {
        std::vector<uint8_t> ym = {'Y', 'M', '3', '!'};  // YM3: any register bytes make a song
        ym.resize(size);
        uint64_t state = 1;
        for (size_t i = 4; i < ym.size(); ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            ym[i] = static_cast<uint8_t>(state >> 56);
        }
        WriteFile(dir + "noise.ym", ym);
    }  // freed first: the command's figure counts what this process holds when it starts it
    const RunResult r = RunPlinkbox("pack " + dir + "noise.ym -o " + dir + "noise.lzh");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(fs::file_size(dir + "noise.lzh"), size);  // incompressible indeed
    EXPECT_LE(r.maxRssKb, static_cast<long>(2 * size / 1024 + 16 * 1024));
    fs::remove(dir + "noise.ym");
    fs::remove(dir + "noise.lzh");

    WriteFile(dir + "huge.ym", BuildYmFile(TestSong()));
    fs::resize_file(dir + "huge.ym", (64u << 20) + 1);
    const RunResult huge = RunPlinkbox("pack " + dir + "huge.ym -o " + dir + "huge.lzh");
    EXPECT_EQ(huge.status, 1);
    EXPECT_LE(huge.maxRssKb, 16 * 1024);
    fs::remove(dir + "huge.ym");
}

// view draws each note of voice A at the height of its pitch: four notes a major chord apart,
// read back from the picture by the voice's colour.
TEST(CliView, DrawsTheNotesOfAComposedSongAtTheirPitches) {
    const std::string dir = TestDir();
    YmSongFile song;
    song.version = YmVersion::Ym3;
    const int periods[] = {478, 379, 319, 239};  // C4, E4, G4, C5 at 2 MHz
    for (int period : periods) {
        for (int f = 0; f < 50; ++f) {
            YmSongFile::Frame r{};
            r[0] = static_cast<uint8_t>(period & 0xFF);
            r[1] = static_cast<uint8_t>(period >> 8);
            r[7] = 0b111110;  // tone A only
            r[8] = 15;
            r[13] = 0xFF;
            song.frames.push_back(r);
        }
    }
    WriteFile(dir + "chord.ym", BuildYmFile(song));
    const RunResult r = RunPlinkbox("view " + dir + "chord.ym -o " + dir + "roll.png");
    ASSERT_EQ(r.status, 0) << r.err;
    cairo_surface_t* image = cairo_image_surface_create_from_png((dir + "roll.png").c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 1600);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    // Voice A's colour: (232, 84, 72). Pixels are native-endian 0xAARRGGBB words.
    std::vector<std::pair<int, int>> hits;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t px;
            std::memcpy(&px, data + y * stride + 4 * x, 4);
            if ((px & 0xFFFFFF) == 0xE85448) hits.emplace_back(x, y);
        }
    }
    cairo_surface_destroy(image);
    ASSERT_GT(hits.size(), 400u);
    int minX = width, maxX = 0;
    for (auto [x, y] : hits) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
    }
    EXPECT_GT(maxX - minX, width * 3 / 4);  // the notes span the time axis
    double sum[4] = {}, count[4] = {};
    for (auto [x, y] : hits) {
        const int quarter = std::min(3, (x - minX) * 4 / (maxX - minX + 1));
        sum[quarter] += y;
        count[quarter] += 1;
    }
    double y[4];
    for (int q = 0; q < 4; ++q) {
        ASSERT_GT(count[q], 0) << q;
        y[q] = sum[q] / count[q];
    }
    // Semitones above the first note: 12 * log2(478 / period).
    const double scale = (y[0] - y[3]) / (12 * std::log2(478.0 / 239.0));
    EXPECT_GT(scale, 3.0);  // pixels per semitone: a lane tall enough to read
    for (int q = 1; q < 4; ++q) {
        const double semitones = 12 * std::log2(478.0 / periods[q]);
        EXPECT_NEAR((y[0] - y[q]) / scale, semitones, 0.25) << "note " << q;
    }
}

TEST(CliRender, StereoNamesAreTheNumberedPresets) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh");
    for (auto [name, number] :
         {std::pair{"mono", "1"}, std::pair{"abc", "2"}, std::pair{"acb", "3"},
          std::pair{"bac", "4"}, std::pair{"bca", "5"}, std::pair{"cab", "6"},
          std::pair{"cba", "7"}, std::pair{"abc", "8"}}) {
        ASSERT_EQ(RunPlinkbox("render " + song + " --force -o " + dir +
                              "a.wav --quality direct --stereo " + name)
                      .status,
                  0);
        ASSERT_EQ(RunPlinkbox("render " + song + " --force -o " + dir +
                              "b.wav --quality direct --stereo " + number)
                      .status,
                  0);
        EXPECT_EQ(ReadFile(dir + "a.wav"), ReadFile(dir + "b.wav")) << name;
    }
}

TEST(Demo, TheBundledSongIsWhatTheComposerWrites) {
    const std::string fresh = TestDir() + "overture.lzh";
    ASSERT_EQ(std::system((std::string(PLINKBOX_COMPOSER) + " " + fresh).c_str()), 0);
    const std::string bundled = ReadFile(PLINKBOX_SOURCE_DIR "/examples/overture.lzh");
    EXPECT_FALSE(bundled.empty());
    EXPECT_EQ(ReadFile(fresh), bundled);
    EXPECT_TRUE(Contains(RunPlinkbox("info " + fresh).out, "format: YM6!"));
}

}  // namespace
