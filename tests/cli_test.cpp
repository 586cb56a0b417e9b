// The `plinkbox` command as a user runs it: exit codes, messages, and WAV output that matches
// the C++ API's offline render of the same song and settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "chip/ym_chip.h"
#include "engine/ym_engine.h"
#include "loader/lha_packer.h"
#include "loader/ym_writer.h"

using namespace plinkbox;

namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string TempPath(const std::string& name) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "plinkbox_cli_" + info->name() + "_" + name;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Runs `plinkbox ARGS`, or a whole command line when ARGS already starts with "env ".
Result Plinkbox(const std::string& args) {
    const std::string errPath = TempPath("stderr.txt");
    const std::string prefix = args.rfind("env ", 0) == 0 ? "" : std::string(PLINKBOX_CLI) + " ";
    const std::string command = prefix + args + " 2>" + errPath;
    Result r;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadFile(errPath);
    return r;
}

// A short YM6 song with every kind of sound in it: tones, noise, the envelope, and a SID voice
// and a drum through the effect timers.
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
        r[2] = 60;                               // tone B
        r[4] = 200;
        r[6] = 9;                                // noise
        r[7] = 0b011000;                         // tones A, B, C; noise on C
        r[8] = 12;
        r[9] = f % 8 == 0 ? 0 : 10;              // B: drum number 0 on every eighth frame
        r[10] = 0x10;                            // C follows the envelope
        r[11] = 40;
        r[13] = f == 0 ? 10 : 0xFF;
        if (f % 4 == 0) {                        // SID on A through effect 1
            r[1] = 0x10;
            r[6] |= 0x20;
            r[14] = 120;
        }
        if (f % 8 == 0) {                        // drum on B through effect 2
            r[3] = 0x60;
            r[8] |= 0x20;
            r[15] = 80;
        }
        song.frames.push_back(r);
    }
    return song;
}

std::string WriteTestSong() {
    const std::string path = TempPath("song.lzh");
    WriteFile(path, PackLhaArchive(BuildYmFile(TestSong()), "test.ym"));
    return path;
}

struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint32_t dataSize = 0;
    std::vector<int16_t> samples;
};

uint32_t Le32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

Wav ParseWav(const std::string& bytes) {
    Wav w;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return w;
    w.channels = static_cast<uint16_t>(Le32(bytes, 22) & 0xFFFF);
    w.rate = Le32(bytes, 24);
    w.bits = static_cast<uint16_t>(Le32(bytes, 34) & 0xFFFF);
    w.dataSize = Le32(bytes, 40);
    EXPECT_EQ(Le32(bytes, 4), 36 + w.dataSize);
    EXPECT_EQ(bytes.size(), 44 + w.dataSize);
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        w.samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    }
    return w;
}

struct ApiSettings {
    uint8_t rateCode = 2;
    uint8_t quality = 1;
    int stereo = -1;
    int volume = -1;
    bool loop = false;
    size_t maxPairs = SIZE_MAX;
};

// The same render through the C++ API, from a new chip, as a fresh process has it.
std::vector<int16_t> ApiRender(const std::string& song, const ApiSettings& s) {
    CYmEngine e;
    e.SetSampleRate(s.rateCode);
    e.SetQuality(s.quality);
    if (s.stereo >= 0) e.SetStereoMode(static_cast<uint8_t>(s.stereo));
    if (s.volume >= 0) e.SetVolume(static_cast<uint8_t>(s.volume));
    EXPECT_TRUE(e.LoadFile(song));
    e.SetLoop(s.loop);
    e.StartOffline();
    std::vector<int16_t> all;
    while (all.size() < 2 * s.maxPairs) {
        const auto block = e.RenderBlock();
        if (block.empty()) break;
        all.insert(all.end(), block.begin(), block.end());
    }
    if (all.size() > 2 * s.maxPairs) all.resize(2 * s.maxPairs);
    return all;
}

TEST(CliRender, MatchesTheApiRenderOfTheSameSongAndSettings) {
    const std::string song = WriteTestSong();
    const std::string out = TempPath("out.wav");
    for (auto [flags, api] : std::vector<std::pair<std::string, ApiSettings>>{
             {"", {}},
             {"--rate 11025 --quality direct --stereo 3 --volume 200", {0, 0, 2, 200}},
             {"--rate 22050 --stereo cba --volume 999", {1, 1, 6, 255}},
         }) {
        SCOPED_TRACE(flags);
        const Result r = Plinkbox("render " + song + " -o " + out + " " + flags);
        ASSERT_EQ(r.status, 0) << r.err;
        const Wav wav = ParseWav(ReadFile(out));
        EXPECT_EQ(wav.rate, api.rateCode == 0 ? 11025u : api.rateCode == 1 ? 22050u : 44100u);
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.bits, 16);
        const auto expected = ApiRender(song, api);
        EXPECT_GT(expected.size(), 0u);
        EXPECT_EQ(wav.samples, expected);
    }
}

TEST(CliRender, SecondsLoopsAndWritesExactlyThatLong) {
    const std::string song = WriteTestSong();  // 60 frames: 1.2 s
    const std::string out = TempPath("out.wav");
    const Result r = Plinkbox("render " + song + " -o " + out + " --seconds 3.5 --rate 22050");
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav wav = ParseWav(ReadFile(out));
    EXPECT_EQ(wav.samples.size(), 2u * 77175);  // round(3.5 * 22050)
    ApiSettings api;
    api.rateCode = 1;
    api.loop = true;
    api.maxPairs = 77175;
    EXPECT_EQ(wav.samples, ApiRender(song, api));
}

TEST(CliRender, StartDropsTheFirstSecondsAndFadeChangesOnlyTheEnd) {
    const std::string song = WriteTestSong();
    const std::string out = TempPath("out.wav");
    const Result r = Plinkbox("render " + song + " -o " + out + " --seconds 2 --start 0.5 --fade 0.25");
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav wav = ParseWav(ReadFile(out));
    ASSERT_EQ(wav.samples.size(), 2u * 88200);
    ApiSettings api;
    api.loop = true;
    api.maxPairs = 22050 + 88200;
    const auto whole = ApiRender(song, api);
    const size_t fadePairs = 11025;  // 0.25 s
    for (size_t i = 0; i < wav.samples.size(); ++i) {
        const size_t pair = i / 2;
        const int16_t original = whole[2 * 22050 + i];
        if (pair < 88200 - fadePairs) {
            ASSERT_EQ(wav.samples[i], original) << "pair " << pair;
        } else {
            // Linear: pair k of the n faded pairs keeps (n - 1 - k) / n of its level.
            const size_t k = pair - (88200 - fadePairs);
            const double gain = static_cast<double>(fadePairs - 1 - k) / fadePairs;
            ASSERT_NEAR(wav.samples[i], original * gain, 0.5 + 1e-9) << "pair " << pair;
        }
    }
    EXPECT_EQ(wav.samples[wav.samples.size() - 1], 0);
}

TEST(CliRender, WritesToStandardOutputWithCorrectSizes) {
    const std::string song = WriteTestSong();
    const Result r = Plinkbox("render " + song + " -o - --rate 11025 --quality direct");
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav wav = ParseWav(r.out);
    EXPECT_EQ(wav.rate, 11025u);
    EXPECT_EQ(wav.samples, ApiRender(song, {0, 0, -1, -1, false, SIZE_MAX}));
}

TEST(CliRender, StereoNamesAreTheNumberedPresets) {
    const std::string song = WriteTestSong();
    const std::string a = TempPath("a.wav");
    const std::string b = TempPath("b.wav");
    for (auto [name, number] : {std::pair{"mono", "1"}, std::pair{"abc", "2"}, std::pair{"acb", "3"},
                                std::pair{"bac", "4"}, std::pair{"bca", "5"}, std::pair{"cab", "6"},
                                std::pair{"cba", "7"}}) {
        ASSERT_EQ(Plinkbox("render " + song + " -o " + a + " --quality direct --stereo " + name).status, 0);
        ASSERT_EQ(Plinkbox("render " + song + " -o " + b + " --quality direct --stereo " + number).status, 0);
        EXPECT_EQ(ReadFile(a), ReadFile(b)) << name;
    }
}

TEST(CliInfo, PrintsTheSongFieldsAndJson) {
    const std::string song = WriteTestSong();
    const Result r = Plinkbox("info " + song);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "format: YM6!\n"
              "frames: 60\n"
              "loop_frame: 10\n"
              "duration_ms: 1200\n"
              "interleaved: yes\n"
              "digidrums: 1\n"
              "song_clock: 2000000\n"
              "song_rate: 50\n"
              "title: Test tune\n"
              "author: Plinkbox tests\n"
              "comment: a comment\n");
    const Result json = Plinkbox("info --json " + song);
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(json.out,
              "{\"format\": \"YM6!\", \"frames\": 60, \"loop_frame\": 10, \"duration_ms\": 1200, "
              "\"interleaved\": true, \"digidrums\": 1, \"song_clock\": 2000000, \"song_rate\": 50, "
              "\"title\": \"Test tune\", \"author\": \"Plinkbox tests\", \"comment\": \"a comment\"}\n");
}

TEST(CliInfo, Ym3SongHasNoRecordedClock) {
    YmSongFile ym3;
    ym3.version = YmVersion::Ym3;
    ym3.frames.assign(25, YmSongFile::Frame{});
    const std::string path = TempPath("ym3.lzh");
    WriteFile(path, PackLhaArchive(BuildYmFile(ym3), "ym3.ym"));
    const Result r = Plinkbox("info " + path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("format: YM3!\nframes: 25\nloop_frame: 0\nduration_ms: 500\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("song_clock: unknown\n"), std::string::npos);
    EXPECT_EQ(r.out.find("interleaved"), std::string::npos);
}

// Song texts are anyone's bytes: none of the control characters a terminal acts on reaches
// the output, neither C0 and DEL nor C1 (Latin-1 0x80-0x9F; U+009B is CSI, as ESC [), in the
// text lines (they become spaces) or in JSON (escaped). Other Latin-1 letters stay (as UTF-8).
TEST(CliInfo, ControlCharactersInSongTextsNeverReachTheTerminal) {
    YmSongFile ym = TestSong();
    ym.title = "T\x9b" "2J\x1b" "c";
    ym.author = "A\x85" "B\x7f\xe9";
    ym.comment = "one\n\x07two";
    const std::string path = TempPath("controls.lzh");
    WriteFile(path, PackLhaArchive(BuildYmFile(ym), "controls.ym"));
    const Result r = Plinkbox("info " + path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("title: T 2J c\nauthor: A B \xc3\xa9\ncomment: one  two\n"), std::string::npos) << r.out;
    const Result json = Plinkbox("info --json " + path);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"title\": \"T\\u009b2J\\u001bc\", \"author\": \"A\\u0085B\\u007f\xc3\xa9\", "
                            "\"comment\": \"one\\n\\u0007two\"}"),
              std::string::npos) << json.out;
    for (const std::string& out : {r.out, json.out}) {
        for (size_t i = 0; i < out.size(); ++i) {
            const auto byte = static_cast<unsigned char>(out[i]);
            EXPECT_TRUE(byte >= 0x20 || byte == '\n') << "byte " << i << " of " << out;
            EXPECT_NE(byte, 0x7F) << out;
            if (byte == 0xC2 && i + 1 < out.size()) {
                EXPECT_GE(static_cast<unsigned char>(out[i + 1]), 0xA0) << out;
            }
        }
    }
}

TEST(CliErrors, ExitStatusAndOneLineNamingTheFile) {
    const std::string raw = TempPath("raw.ym");
    WriteFile(raw, BuildYmFile(TestSong()));
    const std::string missing = TempPath("missing.lzh");
    struct Case {
        std::string args;
        int status;
        std::string inMessage;
    };
    for (const Case& c : std::vector<Case>{
             {"info " + raw, 1, "pack"},
             {"render " + raw + " -o /dev/null", 1, "raw YM file"},
             {"info " + missing, 1, missing},
             {"render " + WriteTestSong() + " -o /nonexistent/dir/x.wav", 1, "/nonexistent/dir/x.wav"},
             {"render " + WriteTestSong() + " -o x.wav --rate 48000", 2, "--rate"},
             {"render " + WriteTestSong() + " -o x.wav --stereo 9", 2, "--stereo"},
             {"render " + WriteTestSong() + " -o x.wav --bogus", 2, "--bogus"},
             {"render " + WriteTestSong(), 2, "-o"},
             {"info", 2, "one song"},
             {"frobnicate", 2, "frobnicate"},
         }) {
        const Result r = Plinkbox(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.inMessage), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(CliHelp, EveryCommandExplainsItsOptions) {
    for (const std::string command : {"info", "render", "pack", "play"}) {
        const Result r = Plinkbox(command + " --help");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage: plinkbox " + command), std::string::npos);
    }
    EXPECT_NE(Plinkbox("render --help").out.find("--fade"), std::string::npos);
    EXPECT_NE(Plinkbox("--help").out.find("render"), std::string::npos);
}

TEST(CliPack, PacksARawSongThatUnpacksToTheSameBytesAndLoads) {
    const std::vector<uint8_t> ym = BuildYmFile(TestSong());
    const std::string raw = TempPath("song.ym");
    const std::string packed = TempPath("packed.lzh");
    WriteFile(raw, ym);
    const Result r = Plinkbox("pack " + raw + " -o " + packed);
    ASSERT_EQ(r.status, 0) << r.err;
    CYmDecruncher unpacker;
    ASSERT_TRUE(unpacker.Unpack(packed));
    ASSERT_EQ(unpacker.UnpackedSize, static_cast<int32_t>(ym.size()));
    EXPECT_TRUE(std::equal(ym.begin(), ym.end(), unpacker.UnpackedData.get()));
    CYmEngine e;
    EXPECT_TRUE(e.LoadFile(packed));
}

TEST(CliPack, RefusesAFileThePlayerWouldRefuse) {
    const std::string bad = TempPath("bad.ym");
    std::vector<uint8_t> ym = BuildYmFile(TestSong());
    ym.resize(100);  // the register data is cut off
    WriteFile(bad, ym);
    const std::string out = TempPath("bad.lzh");
    const Result r = Plinkbox("pack " + bad + " -o " + out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
    EXPECT_TRUE(ReadFile(out).empty());
}

// A file above the 64 MiB a song may have is refused before it is read (this one is sparse: it
// costs no disk), and so is a directory.
TEST(CliPack, RefusesFilesAbove64MiBAndDirectoriesBeforeReadingThem) {
    const std::string huge = TempPath("huge.ym");
    WriteFile(huge, BuildYmFile(TestSong()));
    std::filesystem::resize_file(huge, (64u << 20) + 1);
    const std::string out = TempPath("huge.lzh");
    const Result r = Plinkbox("pack " + huge + " -o " + out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "plinkbox: " + huge + ": size 67108865 is outside 1..67108864\n");
    EXPECT_TRUE(ReadFile(out).empty());
    std::filesystem::remove(huge);

    const Result dir = Plinkbox("pack " + testing::TempDir() + " -o " + out);
    EXPECT_EQ(dir.status, 1);
    EXPECT_NE(dir.err.find("is a directory"), std::string::npos) << dir.err;
}

// Runs `plinkbox ARGS...` with its output discarded; returns its exit status and its peak
// resident size in KiB. Started by fork, not vfork (posix_spawn): a process counts in its peak
// the memory of the one it was exec'd from, and a forked copy holds only what this process
// holds now, not all it ever held.
std::pair<int, long> PlinkboxPeakKiB(std::vector<std::string> args) {
    args.insert(args.begin(), PLINKBOX_CLI);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execv(PLINKBOX_CLI, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {-1, 0};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// pack holds the song and the archive it writes and little beside them: for an incompressible
// 32 MiB song (its archive as large as the song) the peak resident size stays within twice the
// song's size and 16 MiB. A file above 64 MiB costs nothing, since it is refused unread.
TEST(CliPack, MemoryStaysNearTheSongsSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own memory would hide the command's";
#endif
    const std::string song = TempPath("noise.ym");
    const size_t size = 4 + (size_t{32} << 20) / 14 * 14;
    {
        std::vector<uint8_t> ym = {'Y', 'M', '3', '!'};  // YM3: any register bytes make a song
        ym.resize(size);
        uint64_t state = 1;
        for (size_t i = 4; i < ym.size(); ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            ym[i] = static_cast<uint8_t>(state >> 56);
        }
        WriteFile(song, ym);
    }  // freed before the command starts, see PlinkboxPeakKiB
    const std::string out = TempPath("noise.lzh");
    const auto [status, peakKiB] = PlinkboxPeakKiB({"pack", song, "-o", out});
    EXPECT_EQ(status, 0);
    EXPECT_GT(std::filesystem::file_size(out), size);  // incompressible indeed
    EXPECT_LE(peakKiB, static_cast<long>(2 * size / 1024 + 16 * 1024));
    std::filesystem::remove(song);
    std::filesystem::remove(out);

    const std::string huge = TempPath("huge.ym");
    WriteFile(huge, BuildYmFile(TestSong()));
    std::filesystem::resize_file(huge, (64u << 20) + 1);
    const auto [hugeStatus, hugePeakKiB] = PlinkboxPeakKiB({"pack", huge, "-o", out});
    EXPECT_EQ(hugeStatus, 1);
    EXPECT_LE(hugePeakKiB, 16 * 1024);
    std::filesystem::remove(huge);
}

// A HOME whose .asoundrc sends ALSA's default device to a file (raw S16_LE) through the null
// device: plinkbox reads no configuration of its own; ALSA reads this one.
std::string AlsaHome(const std::string& pcm) {
    const std::string home = TempPath("home");
    std::system(("rm -rf " + home + " && mkdir -p " + home).c_str());
    std::ofstream(home + "/.asoundrc") << pcm << "\n";
    return "env -u ALSA_CONFIG_PATH HOME=" + home + " ";
}

std::string FileSink(const std::string& sink) {
    return "pcm.!default { type file; slave.pcm \"null\"; file \"" + sink + "\"; format \"raw\"; }";
}

std::vector<int16_t> RawPcm(const std::string& bytes) {
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return pcm;
}

// What reached the device must be the looping song as the offline render makes it.
void ExpectSinkIsTheLoopingSong(const std::string& song, const std::string& sink, ApiSettings api) {
    const std::vector<int16_t> played = RawPcm(ReadFile(sink));
    std::remove(sink.c_str());  // the null device plays as fast as it is fed: the file is large
    ASSERT_GE(played.size(), 4u * CYmEngine::kBlockValues);  // both blocks and refills
    api.loop = true;
    api.maxPairs = played.size() / 2;
    const std::vector<int16_t> expected = ApiRender(song, api);
    ASSERT_EQ(played.size(), expected.size());
    for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], expected[i]) << "value " << i;
}

TEST(CliPlay, StreamsTheLoopingSongToTheDefaultDevice) {
    const std::string song = WriteTestSong();  // 1.2 s: the device plays it several times over
    const std::string sink = TempPath("sink.raw");
    const Result r = Plinkbox(AlsaHome(FileSink(sink)) + PLINKBOX_CLI " play " + song +
                              " --seconds 0.2 --rate 22050 --stereo acb --volume 180");
    ASSERT_EQ(r.status, 0) << r.err;
    ApiSettings api;
    api.rateCode = 1;
    api.stereo = 2;
    api.volume = 180;
    ExpectSinkIsTheLoopingSong(song, sink, api);
}

TEST(CliPlay, CtrlCStopsPlaybackCleanly) {
    const std::string song = WriteTestSong();
    const std::string sink = TempPath("sink.raw");
    const Result r = Plinkbox(AlsaHome(FileSink(sink)) + "timeout --preserve-status -s INT 0.3 " +
                              PLINKBOX_CLI " play " + song + " --quality direct");
    EXPECT_EQ(r.status, 0) << r.err;  // stopped, device closed, exit as after --seconds
    ApiSettings api;
    api.quality = 0;
    ExpectSinkIsTheLoopingSong(song, sink, api);
}

TEST(CliPlay, NoDeviceIsAClearMessageAndExitStatus1) {
    const std::string song = WriteTestSong();
    const Result r = Plinkbox(AlsaHome("pcm.!default { type hw; card 97; }") + PLINKBOX_CLI " play " + song);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no sound device could be opened"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(Demo, TheBundledSongIsWhatTheComposerWrites) {
    const std::string fresh = TempPath("overture.lzh");
    ASSERT_EQ(std::system((std::string(PLINKBOX_COMPOSER) + " " + fresh).c_str()), 0);
    const std::string bundled = ReadFile(PLINKBOX_SOURCE_DIR "/examples/overture.lzh");
    EXPECT_FALSE(bundled.empty());
    EXPECT_EQ(ReadFile(fresh), bundled);
    const Result r = Plinkbox("info " + fresh);
    EXPECT_NE(r.out.find("format: YM6!"), std::string::npos);
}

}  // namespace
