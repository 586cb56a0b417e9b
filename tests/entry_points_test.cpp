// The exported entry points, called in-process with the test device handed to the players they
// make: the text convention, the settings each call applies (observed on the player through
// EntryPointsEngine), the failure convention (result 0, error_ym), and songs that reach the
// device equal to the same song rendered offline. Each test runs in a process of its own, so the
// library's state (no player, placement choice 0) is fresh in every test.
#include "lib/entry_points.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "chip/volume_tables.h"
#include "chip/ym_chip.h"
#include "engine/ym_engine.h"
#include "lib/text_argument.h"
#include "plinkbox/plinkbox.h"
#include "tests/hosts/host_song.h"
#include "tests/support/test_wave_out.h"

using namespace plinkbox;
using namespace plinkbox::testing;
using Op = TestWaveOut::Op;

namespace {

constexpr size_t kBlockValues = CYmEngine::kBlockValues;
const char* const kNoPlayer = "no player: call init_ym first";

// ---- The text convention ----------------------------------------------------------------------

TEST(TextArgument, TheFirstCharacterIsIgnoredAndNullIsEmpty) {
    EXPECT_EQ(ArgumentValue("x$80"), "$80");
    EXPECT_EQ(ArgumentValue("7"), "");
    EXPECT_EQ(ArgumentValue(""), "");
    EXPECT_EQ(ArgumentValue(nullptr), "");
    EXPECT_EQ(ArgumentValue("  /tmp/a b.lzh"), " /tmp/a b.lzh");  // names are used unchanged
}

struct IntegerCase {
    const char* text;
    bool valid;
    int32_t value;
};

TEST(TextArgument, IntegerConversion) {
    const IntegerCase cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"+42", true, 42},
        {"-42", true, -42},
        {"  7", true, 7},
        {"\t7", true, 7},
        {"007", true, 7},
        {"$1F", true, 31},
        {"x1f", true, 31},
        {"X1F", true, 31},
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"-$10", true, -16},
        {"+0x10", true, 16},
        {"$80", true, 128},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"$7FFFFFFF", true, 2147483647},
        {"-$80000000", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"$80000000", false, 0},
        {"99999999999", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"x", false, 0},
        {"1 ", false, 0},
        {"1a", false, 0},
        {"12z", false, 0},
        {"--1", false, 0},
        {"+-1", false, 0},
        {"- 1", false, 0},
        {"0x-1", false, 0},
        {"$ 1", false, 0},
        {"3.5", false, 0},
        {"1e3", false, 0},
        {"$g", false, 0},
        {"0$1", false, 0},
        {"0b1", false, 0},
    };
    for (const IntegerCase& c : cases) {
        const std::optional<int32_t> n = ParseInteger(c.text);
        EXPECT_EQ(n.has_value(), c.valid) << "'" << c.text << "'";
        if (n && c.valid) {
            EXPECT_EQ(*n, c.value) << "'" << c.text << "'";
        }
    }
}

// ---- The entry points -------------------------------------------------------------------------

class EntryPoints : public ::testing::Test {
  protected:
    void SetUp() override {
        ReturnEntryPointsToLoadState();
        SetEntryPointsWaveDevice(&device_);
        char pattern[] = "/tmp/plinkbox-entry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        song_ = WriteFile("host.lzh", HostSongArchive());
        steady_ = WriteFile("steady.lzh", SteadySongArchive());
    }
    void TearDown() override {
        free_ym();
        SetEntryPointsWaveDevice(nullptr);
        std::filesystem::remove_all(dir_);
    }

    std::string WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::string Arg(const std::string& value) { return "x" + value; }
    static CYmEngine& Exports() { return *EntryPointsEngine(); }
    static std::string Error() { return error_ym(); }

    // Lets `blocks` more blocks play and waits until their callbacks have returned.
    void PlayBlocks(uint32_t blocks) {
        const uint64_t target = device_.HandBacks() + blocks;
        device_.Release(blocks);
        ASSERT_TRUE(device_.WaitForHandBacks(target));
    }

    // The song rendered offline, block by block, as the library plays it after init_ym(setting):
    // loop on, Rewind, FillBuffer again and again. `between` runs before block `at`.
    std::vector<int16_t> RenderOffline(const std::string& path, int setting, size_t blocks,
                                       size_t at = SIZE_MAX,
                                       const std::function<void(CYmEngine&)>& between = {}) {
        CYmEngine engine;
        ApplySetting(engine, setting);
        engine.SetLoop(1);
        EXPECT_TRUE(engine.LoadFile(path));
        engine.Rewind();
        std::vector<int16_t> pcm;
        for (size_t block = 0; block < blocks; ++block) {
            if (block == at) between(engine);
            const uint32_t values = engine.FillBuffer(engine.Buffer1.get());
            pcm.insert(pcm.end(), engine.Buffer1.get(), engine.Buffer1.get() + values);
        }
        return pcm;
    }

    TestWaveOut device_{TestWaveOut::Pace::kManual};
    TestWaveOut instant_{TestWaveOut::Pace::kInstant};  // for the tests that select it
    std::filesystem::path dir_;
    std::string song_;
    std::string steady_;
};

TEST_F(EntryPoints, InitAppliesTheOutputSetting) {
    struct Case {
        const char* text;
        uint16_t rate;
        uint8_t oversampling;
    };
    for (const Case c :
         {Case{"x3", 44100, 1}, Case{"x0", 11025, 0}, Case{"x1", 22050, 0}, Case{"x2", 44100, 0},
          Case{"x7", 44100, 1}, Case{"x-1", 44100, 1}, Case{"93", 44100, 1}}) {
        ASSERT_EQ(init_ym(c.text), 1) << c.text;
        EXPECT_EQ(Error(), "");
        EXPECT_EQ(Exports().sequencer.SampleRate, c.rate) << c.text;
        EXPECT_EQ(Exports().Chip.Oversampled(), c.oversampling != 0) << c.text;
    }
}

TEST_F(EntryPoints, InitWithNoValueFailsAndMakesNoPlayer) {
    for (const char* text : {"x", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(init_ym(text), 0);
        EXPECT_EQ(Error(), "'' is not a valid integer value");
        EXPECT_EQ(EntryPointsEngine(), nullptr);
    }
    EXPECT_EQ(stop_ym(), 0);
    EXPECT_EQ(Error(), kNoPlayer);
}

TEST_F(EntryPoints, CallsWithoutAPlayerFailAndDoNothing) {
    const std::function<int()> calls[] = {
        [] { return stop_ym(); },
        [this] { return play_ym(Arg(song_).c_str()); },
        [] { return mode_ym("x3"); },
        [] { return volume_ym("x9"); },
    };
    for (int round = 0; round < 2; ++round) {  // before init_ym, then after free_ym
        for (const auto& call : calls) {
            EXPECT_EQ(call(), 0);
            EXPECT_EQ(Error(), kNoPlayer);
        }
        ASSERT_EQ(init_ym("x3"), 1);
        ASSERT_EQ(free_ym(), 1);
    }
    EXPECT_EQ(device_.Calls(Op::kOpen), 0u);
}

TEST_F(EntryPoints, FreeTwiceSucceedsTwice) {
    ASSERT_EQ(init_ym("x3"), 1);
    EXPECT_EQ(free_ym(), 1);
    EXPECT_EQ(EntryPointsEngine(), nullptr);
    EXPECT_EQ(free_ym(), 1);
    EXPECT_EQ(Error(), "");
}

TEST_F(EntryPoints, VolumeIsClampedAndABadNumberChangesNothing) {
    ASSERT_EQ(init_ym("x3"), 1);
    struct Case {
        const char* text;
        uint8_t volume;
    };
    for (const Case c : {Case{"x300", 255}, Case{"x-5", 0}, Case{"x$80", 128}, Case{"x0x20", 32}}) {
        EXPECT_EQ(volume_ym(c.text), 1) << c.text;
        EXPECT_EQ(Exports().Volume, c.volume) << c.text;
    }
    EXPECT_EQ(volume_ym("x12z"), 0);
    EXPECT_EQ(Error(), "'12z' is not a valid integer value");
    EXPECT_EQ(Exports().Volume, 32);
}

TEST_F(EntryPoints, ModeOutOfRangeAsTheFirstCallAppliesPresetZero) {
    ASSERT_EQ(init_ym("x3"), 1);
    ASSERT_EQ(mode_ym("x0"), 1);
    EXPECT_EQ(Exports().StereoMode, 0);
    EXPECT_EQ(Exports().PanAR, 255);  // preset 0: every voice at full level on both sides
    EXPECT_EQ(Exports().PanCL, 255);
}

TEST_F(EntryPoints, ModeOutOfRangeReappliesTheLastValidChoice) {
    ASSERT_EQ(init_ym("x3"), 1);
    ASSERT_EQ(mode_ym("x3"), 1);  // preset 2: A left, B right, C centre
    EXPECT_EQ(Exports().StereoMode, 2);
    Exports().PanAL = 1;  // disturbed behind the library's back
    ASSERT_EQ(mode_ym("x9"), 1);
    EXPECT_EQ(Exports().StereoMode, 2);
    EXPECT_EQ(Exports().PanAL, 255);
    EXPECT_EQ(Exports().PanBR, 255);
    EXPECT_EQ(Exports().PanCL, 170);
    EXPECT_EQ(mode_ym("xnine"), 0);
    EXPECT_EQ(Error(), "'nine' is not a valid integer value");
}

TEST_F(EntryPoints, ModeEightKeepsThePlacementAndRebuildsTheTables) {
    ASSERT_EQ(init_ym("x3"), 1);
    Exports().PanAL = 0;  // a placement no preset has
    ASSERT_EQ(mode_ym("x8"), 1);
    EXPECT_EQ(Exports().StereoMode, 7);
    EXPECT_EQ(Exports().PanAL, 0);
    // Rebuilt from the kept levels: voice A no longer reaches the left side at all.
    EXPECT_EQ(Exports().Tables.Published().entry[kALeft][31], 0);
    EXPECT_GT(Exports().Tables.Published().entry[kARight][31], 0);
}

// A song that does not load is not the host's failure: play_ym succeeds and plays nothing,
// whatever kept the file from loading, also while another song plays (which stops).
TEST_F(EntryPoints, ASongThatDoesNotLoadPlaysNothingAndPlayStillSucceeds) {
    std::vector<uint8_t> hostileMethod = HostSongArchive();
    std::memcpy(&hostileMethod[2],
                "-l\x1b"
                "c-",
                5);  // ESC c resets a terminal
    uint8_t sum = 0;
    for (size_t i = 2; i < 2u + hostileMethod[0]; ++i)
        sum = static_cast<uint8_t>(sum + hostileMethod[i]);
    hostileMethod[1] = sum;  // a sound level-0 header in every other respect
    std::filesystem::create_directory(dir_ / "songs.lzh");
    const std::string text(300, 'a');
    const struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"a missing file", song_ + ".missing"},
        {"an empty file", WriteFile("empty.lzh", {})},
        {"a 10-byte file", WriteFile("ten.lzh", {'-', 'l', 'h', '5', '-', 0, 1, 2, 3, 4})},
        {"a directory", (dir_ / "songs.lzh").string()},
        {"a text file", WriteFile("text.lzh", std::vector<uint8_t>(text.begin(), text.end()))},
        {"an archive of an unknown method", WriteFile("method\x1b[2J.lzh", hostileMethod)},
    };
    ASSERT_EQ(init_ym("x3"), 1);
    for (const Case& c : cases) {
        EXPECT_EQ(play_ym(Arg(c.path).c_str()), 1) << c.what;
        EXPECT_EQ(Error(), "") << c.what;
        EXPECT_FALSE(Exports().Playing.load()) << c.what;
        EXPECT_EQ(Exports().Loaded, 0) << c.what;
        EXPECT_EQ(stop_ym(), 1) << c.what;
    }
    EXPECT_EQ(device_.Calls(Op::kOpen), 0u);

    ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
    ASSERT_TRUE(Exports().Playing.load());
    for (const Case& c : cases) {
        ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
        EXPECT_EQ(play_ym(Arg(c.path).c_str()), 1) << c.what << " during playback";
        EXPECT_EQ(Error(), "") << c.what << " during playback";
        EXPECT_FALSE(Exports().Playing.load()) << c.what << " during playback";
    }
    EXPECT_EQ(device_.OpenStreamCount(), 0u);
}

TEST_F(EntryPoints, APlayedSongReachesTheDeviceAsTheOfflineRenderLoopingAtEachSetting) {
    for (int setting : {3, 0}) {
        ASSERT_EQ(init_ym(Arg(std::to_string(setting)).c_str()), 1);
        const size_t before = device_.Recorded().size();
        ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
        EXPECT_TRUE(Exports().Playing.load());
        EXPECT_EQ(Exports().sequencer.Loop, 1);
        // At 11025 Hz the 150-frame song (3 s, 66150 values) loops inside the third block.
        PlayBlocks(4);
        ASSERT_EQ(stop_ym(), 1);
        const std::vector<int16_t> all = device_.Recorded();
        const std::vector<int16_t> heard(all.begin() + static_cast<std::ptrdiff_t>(before),
                                         all.end());
        ASSERT_EQ(heard.size(), 4 * kBlockValues);
        EXPECT_TRUE(heard == RenderOffline(song_, setting, 4)) << "setting " << setting;
    }
}

TEST_F(EntryPoints, ModeAndVolumeDuringPlaybackTakeEffectAtTheNextRefill) {
    ASSERT_EQ(init_ym("x3"), 1);
    ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);  // both blocks rendered with the defaults
    ASSERT_EQ(mode_ym("x3"), 1);
    ASSERT_EQ(volume_ym("x$80"), 1);
    PlayBlocks(3);  // the third is the first refill
    ASSERT_EQ(stop_ym(), 1);
    const std::vector<int16_t> expected = RenderOffline(song_, 3, 3, 2, [](CYmEngine& e) {
        e.SetStereoMode(2);
        e.SetVolume(128);
    });
    EXPECT_TRUE(device_.Recorded() == expected);
}

TEST_F(EntryPoints, StopThenPlayStartsTheSongOver) {
    ASSERT_EQ(init_ym("x1"), 1);
    ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
    PlayBlocks(1);
    ASSERT_EQ(stop_ym(), 1);
    EXPECT_EQ(stop_ym(), 1);  // a second stop does nothing
    ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
    PlayBlocks(2);
    ASSERT_EQ(stop_ym(), 1);
    const std::vector<int16_t> once = RenderOffline(song_, 1, 2);
    std::vector<int16_t> expected(once.begin(), once.begin() + kBlockValues);
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_TRUE(device_.Recorded() == expected);
    EXPECT_EQ(device_.Calls(Op::kOpen), 2u);
    EXPECT_EQ(device_.Calls(Op::kClose), 2u);
}

TEST_F(EntryPoints, PlayDuringPlaybackStopsTheCurrentSongBeforeLoadingTheNext) {
    ASSERT_EQ(init_ym("x3"), 1);
    ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
    PlayBlocks(1);
    ASSERT_EQ(play_ym(Arg(steady_).c_str()), 1);
    EXPECT_EQ(device_.Calls(Op::kReset), 1u);
    EXPECT_EQ(device_.Calls(Op::kClose), 1u);
    EXPECT_EQ(device_.Calls(Op::kOpen), 2u);
    PlayBlocks(2);
    ASSERT_EQ(stop_ym(), 1);
    const std::vector<int16_t> all = device_.Recorded();
    ASSERT_EQ(all.size(), 3 * kBlockValues);
    const std::vector<int16_t> first(all.begin(), all.begin() + kBlockValues);
    const std::vector<int16_t> second(all.begin() + kBlockValues, all.end());
    EXPECT_TRUE(first == RenderOffline(song_, 3, 1));
    EXPECT_TRUE(second == RenderOffline(steady_, 3, 2));
}

// Past the song's end the device's thread reads the loop flag at every frame, so a second
// play_ym may set the flag only once the first song has stopped. The host here learns how far
// the device has got without synchronising with it (a relaxed read), as a host that sleeps
// does: ThreadSanitizer then sees every read of the flag that the device made meanwhile, and
// reports a write that is not ordered after them.
TEST_F(EntryPoints, PlayDuringPlaybackSetsTheLoopFlagOnlyOnceTheSongHasStopped) {
    SetEntryPointsWaveDevice(&instant_);
    ASSERT_EQ(init_ym("x0"), 1);  // 11025 Hz: the 3 s song ends inside the third block
    ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
    // Once the device hands back the second block, it has filled the third (its first refill).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Exports().BytesPlayed.load(std::memory_order_relaxed) < 2 * CYmEngine::kBlockBytes) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
    EXPECT_EQ(Exports().sequencer.Loop, 1);
    EXPECT_TRUE(Exports().Playing.load());
    ASSERT_EQ(free_ym(), 1);
    EXPECT_EQ(instant_.Calls(Op::kClose), 2u);
}

TEST_F(EntryPoints, ASecondInitStopsAndDestroysTheFirstPlayer) {
    ASSERT_EQ(init_ym("x3"), 1);
    ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
    PlayBlocks(1);
    ASSERT_EQ(init_ym("x0"), 1);
    EXPECT_EQ(device_.Calls(Op::kClose), 1u);
    EXPECT_EQ(device_.OpenStreamCount(), 0u);
    EXPECT_NE(EntryPointsEngine(), nullptr);
    EXPECT_EQ(Exports().sequencer.SampleRate, 11025);
    EXPECT_FALSE(Exports().Playing.load());
}

// One chip for the whole process: its noise generator runs on across songs and players, so a
// new player does not restart the sequence (a render from a fresh chip would).
TEST_F(EntryPoints, TheNoiseSequenceRunsOnAcrossPlayers) {
    ASSERT_EQ(init_ym("x3"), 1);
    YmChip* const chip = &Exports().Chip;
    ASSERT_EQ(chip->NoiseState(), 0u);
    ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
    PlayBlocks(1);
    ASSERT_EQ(stop_ym(), 1);
    const uint32_t drawnSoFar = chip->NoiseState();
    EXPECT_NE(drawnSoFar, 0u);  // the generator runs also while no voice hears it
    ASSERT_EQ(init_ym("x0"), 1);
    EXPECT_EQ(&Exports().Chip, chip);
    EXPECT_EQ(Exports().Chip.NoiseState(), drawnSoFar);
    ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
    PlayBlocks(1);
    EXPECT_NE(Exports().Chip.NoiseState(), drawnSoFar);
}

TEST_F(EntryPoints, DeviceFailuresCrossAsResultZeroWithTheMessage) {
    ASSERT_EQ(init_ym("x3"), 1);
    device_.FailCall(Op::kOpen, 0, 5);
    EXPECT_EQ(play_ym(Arg(song_).c_str()), 0);
    EXPECT_EQ(Error(), "[WaveOutOpen]\r\ntest device error 5");
    EXPECT_FALSE(Exports().Playing.load());
    EXPECT_EQ(stop_ym(), 1);
    EXPECT_EQ(Error(), "");  // cleared by the call that succeeded

    ASSERT_EQ(play_ym(Arg(song_).c_str()), 1);
    device_.FailCall(Op::kClose, 0, 6);
    EXPECT_EQ(free_ym(), 0);
    EXPECT_EQ(Error(), "[WaveOutClose(Stop)]\r\ntest device error 6");
    // The player stays after a failed free_ym; the next free_ym destroys it.
    EXPECT_NE(EntryPointsEngine(), nullptr);
    device_.Abandon();
    EXPECT_EQ(free_ym(), 1);
    EXPECT_EQ(EntryPointsEngine(), nullptr);
}

}  // namespace
