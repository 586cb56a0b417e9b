// The output whatever the calling thread has done with its floating-point unit: the x87
// precision control at 24, 53 and 64 bits and each rounding mode, set on the x87 and in the SSE
// control register alike (a MinGW or Delphi host starts at 64 bits, a thread CreateThread makes
// at 53; a host may change the rounding mode). Under each setting: the locked renders of the
// YM5/YM6 songs, whose effect clocks run on doubles, through the player API and through
// CYmEngine, seeks into them, the seven exports playing to the test device (the first blocks
// rendered on the calling thread, the refills on the device's), and songs whose effect timers
// run at the extremes the registers allow, which must render and seek with work bounded by the
// audio asked for. Every library call must also leave the caller's setting as it found it.
//
// make test builds this twice: in the plain build and in build-x87, where every double of the
// library and of this test goes through the x87 (-mfpmath=387). There the locked bytes come out
// only if the library computes in the precision and rounding it sets for itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/ym_engine.h"
#include "lib/entry_points.h"
#include "loader/ym_parser.h"
#include "loader/ym_writer.h"
#include "plinkbox/player.hpp"
#include "plinkbox/plinkbox.h"
#include "tests/support/render_lock.h"
#include "tests/support/test_songs.h"
#include "tests/support/test_wave_out.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

#if defined(__i386__) || defined(__x86_64__)
#define PLINKBOX_TEST_X86 1
// The control words as a host sets them. x87: exception masks in bits 0-5, the precision control
// in bits 8-9 (0: 24 bits, 2: 53, 3: 64), the rounding control in bits 10-11 (0 to nearest,
// 1 down, 2 up, 3 toward zero). MXCSR: exception masks in bits 7-12, rounding in bits 13-14
// (numbered as the x87's).
uint16_t X87Control() {
    uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}
void SetX87Control(uint16_t word) {
    asm volatile("fldcw %0" : : "m"(word));
}
uint32_t SseControl() {
    uint32_t word;
    asm volatile("stmxcsr %0" : "=m"(word));
    return word;
}
void SetSseControl(uint32_t word) {
    asm volatile("ldmxcsr %0" : : "m"(word));
}
#else
#define PLINKBOX_TEST_X86 0
#endif

struct FpuSetting {
    const char* name;
    int precisionBits;  // 0: as the thread started
    int rounding;       // 0 nearest, 1 down, 2 up, 3 toward zero
};

void PrintTo(const FpuSetting& s, std::ostream* os) {
    *os << s.name;
}

constexpr FpuSetting kSettings[] = {
    {"AsStarted", 0, 0},
    {"Precision24Nearest", 24, 0},
    {"Precision24Down", 24, 1},
    {"Precision24Up", 24, 2},
    {"Precision24TowardZero", 24, 3},
    {"Precision53Nearest", 53, 0},
    {"Precision53Down", 53, 1},
    {"Precision53Up", 53, 2},
    {"Precision53TowardZero", 53, 3},
    {"Precision64Nearest", 64, 0},
    {"Precision64Down", 64, 1},
    {"Precision64Up", 64, 2},
    {"Precision64TowardZero", 64, 3},
};

// The songs whose effect clocks decide the output (the composed YM5/YM6 songs carry few effects;
// these carry them on every frame).
constexpr const char* kSongs[] = {"demo", "ym5-fx", "ym6-fx", "ym6-frames"};

uint32_t RateOf(uint8_t code) {
    return code == 0 ? 11025 : code == 1 ? 22050 : 44100;
}

// round(ms * rate / 1000), halves to even, as a seek counts pairs.
size_t PairsAt(int64_t ms, uint32_t rate) {
    const uint64_t x = static_cast<uint64_t>(ms) * rate;
    uint64_t pairs = x / 1000;
    if (x % 1000 > 500 || (x % 1000 == 500 && (pairs & 1))) ++pairs;
    return pairs;
}

// What every case renders, composed once, before any setting is changed: the composer's own
// floating point (drum shapes) must not follow the setting under test.
struct Songs {
    std::map<std::string, std::vector<uint8_t>> archive;
    std::vector<uint8_t> extreme[2];  // YM5, YM6
};

const Songs& TheSongs() {
    static const Songs songs = [] {
        Songs s;
        for (const char* name : kSongs) s.archive[name] = LockSongArchive(name);
        s.extreme[0] = BuildYmFile(ExtremeTimersSong(YmVersion::Ym5, 48));
        s.extreme[1] = BuildYmFile(ExtremeTimersSong(YmVersion::Ym6, 48));
        return s;
    }();
    return songs;
}

class FpuState : public ::testing::TestWithParam<FpuSetting> {
  protected:
    void SetUp() override {
        TheSongs();
#if PLINKBOX_TEST_X86
        x87_ = X87Control();
        sse_ = SseControl();
        const FpuSetting& s = GetParam();
        if (s.precisionBits != 0) {
            const uint16_t precision = s.precisionBits == 24 ? 0 : s.precisionBits == 53 ? 2 : 3;
            SetX87Control(
                static_cast<uint16_t>((x87_ & ~0x0F00u) | precision << 8 | s.rounding << 10));
            SetSseControl((sse_ & ~0x6000u) | static_cast<uint32_t>(s.rounding) << 13);
        }
        set87_ = X87Control();
        setSse_ = SseControl();
#else
        GTEST_SKIP() << "the FPU settings of a host are set here on x86 only";
#endif
    }
    void TearDown() override {
#if PLINKBOX_TEST_X86
        SetX87Control(x87_);
        SetSseControl(sse_);
#endif
    }

    // The caller's setting, as the library must leave it after every call.
    void ExpectSettingKept(const std::string& after) {
#if PLINKBOX_TEST_X86
        EXPECT_EQ(X87Control(), set87_) << "x87 control word after " << after;
        EXPECT_EQ(SseControl() & ~0x3Fu, setSse_ & ~0x3Fu)
            << "MXCSR after " << after;  // flags aside
#else
        static_cast<void>(after);
#endif
    }

    // A whole render through the player API, in blocks of 4096 pairs.
    std::vector<int16_t> RenderAll(Player& p, size_t most = SIZE_MAX) {
        std::vector<int16_t> pcm, block(2 * 4096);
        while (pcm.size() / 2 < most) {
            const size_t pairs =
                p.render(block.data(), std::min<size_t>(4096, most - pcm.size() / 2));
            if (pairs == 0) break;
            pcm.insert(pcm.end(), block.begin(),
                       block.begin() + 2 * static_cast<std::ptrdiff_t>(pairs));
        }
        ExpectSettingKept("render");
        return pcm;
    }

    // Seeks to each target within the render `whole` and checks the next second against it.
    void ExpectSeeksLand(const std::vector<uint8_t>& archive, int rate, bool oversampled,
                         const std::vector<int16_t>& whole, const std::string& what) {
        for (const int64_t ms : {1234, 5555, 10000, 33333}) {
            const size_t at = PairsAt(ms, static_cast<uint32_t>(rate));
            if (2 * at >= whole.size()) continue;
            Player p;
            ASSERT_EQ(p.set_sample_rate(rate), Player::kOk);
            ASSERT_EQ(p.set_quality(oversampled), Player::kOk);
            ASSERT_EQ(p.load(archive.data(), archive.size()), Player::kOk);
            ASSERT_EQ(p.seek_ms(ms), Player::kOk);
            ExpectSettingKept("seek_ms");
            const std::vector<int16_t> next = RenderAll(p, static_cast<size_t>(rate));
            const size_t values = std::min(next.size(), whole.size() - 2 * at);
            ASSERT_EQ(next.size(), values) << what << " from " << ms << " ms";
            EXPECT_TRUE(std::equal(next.begin(), next.end(),
                                   whole.begin() + 2 * static_cast<std::ptrdiff_t>(at)))
                << what << " from " << ms << " ms";
        }
    }

    uint16_t x87_ = 0, set87_ = 0;
    uint32_t sse_ = 0, setSse_ = 0;
};

std::string Describe(const char* song, uint32_t rate, bool oversampled) {
    return std::string(song) + " at " + std::to_string(rate) +
           (oversampled ? " Hz oversampled" : " Hz direct");
}

bool Chosen(const char* song, bool loop) {
    if (loop) return false;
    for (const char* s : kSongs) {
        if (std::string(s) == song) return true;
    }
    return false;
}

TEST_P(FpuState, LockedRendersAndSeeksThroughThePlayerApi) {
    struct Job {
        const char* song;
        int rate;
        bool oversampled;
        size_t values;
        uint64_t hash;
    };
    std::vector<Job> jobs;
    for (const LockedRender& l : LockedRenders()) {
        if (Chosen(l.song, l.loop))
            jobs.push_back(
                {l.song, static_cast<int>(RateOf(l.rateCode)), l.oversampled, l.values, l.hash});
    }
    for (const RateLockedRender& l : RateLockedRenders()) {
        if (Chosen(l.song, l.loop))
            jobs.push_back({l.song, static_cast<int>(l.rate), l.oversampled, l.values, l.hash});
    }
    ASSERT_EQ(jobs.size(), std::size(kSongs) * 6 * 2);
    for (const Job& job : jobs) {
        const std::string what =
            Describe(job.song, static_cast<uint32_t>(job.rate), job.oversampled);
        const std::vector<uint8_t>& archive = TheSongs().archive.at(job.song);
        Player p;
        ASSERT_EQ(p.set_sample_rate(job.rate), Player::kOk);
        ASSERT_EQ(p.set_quality(job.oversampled), Player::kOk);
        ASSERT_EQ(p.load(archive.data(), archive.size()), Player::kOk);
        const std::vector<int16_t> pcm = RenderAll(p);
        EXPECT_EQ(pcm.size(), job.values) << what;
        EXPECT_EQ(Fnv1a(pcm), job.hash) << what;
        ExpectSeeksLand(archive, job.rate, job.oversampled, pcm, what);
    }
}

TEST_P(FpuState, LockedRendersThroughCYmEngine) {
    for (const LockedRender& l : LockedRenders()) {
        if (!Chosen(l.song, l.loop)) continue;
        const std::vector<int16_t> pcm =
            RenderThroughEngine(TheSongs().archive.at(l.song), l.rateCode, l.oversampled, false);
        ExpectSettingKept("CYmEngine's fills");
        EXPECT_EQ(pcm.size(), l.values) << Describe(l.song, RateOf(l.rateCode), l.oversampled);
        EXPECT_EQ(Fnv1a(pcm), l.hash) << Describe(l.song, RateOf(l.rateCode), l.oversampled);
    }
}

// The seven exports playing to the test device: play_ym renders the first two blocks on this
// thread, the device's thread (which starts with this thread's FPU setting) the refills. What
// reaches the device is the locked looped render.
TEST_P(FpuState, TheSevenExportsPlayTheLockedRender) {
    TestWaveOut device(TestWaveOut::Pace::kManual);
    char pattern[] = "/tmp/plinkbox-fpu-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    // However the test ends: no player, the platform's device again, no files.
    struct CleanUp {
        std::filesystem::path dir;
        ~CleanUp() {
            free_ym();
            SetEntryPointsWaveDevice(nullptr);
            std::filesystem::remove_all(dir);
        }
    } cleanUp{dir};
    SetEntryPointsWaveDevice(&device);
    const std::string song = (dir / "demo.lzh").string();
    const std::vector<uint8_t>& archive = TheSongs().archive.at("demo");
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()),
               static_cast<std::streamsize>(archive.size()));
    constexpr uint32_t kBlocks = 6;
    for (const char* setting : {"x0", "x3"}) {
        ReturnEntryPointsToLoadState();  // the process chip at rest, as a fresh library has it
        const size_t before = device.Recorded().size();
        ASSERT_EQ(init_ym(setting), 1);
        ASSERT_EQ(play_ym(("x" + song).c_str()), 1) << error_ym();
        ExpectSettingKept("play_ym");
        const uint64_t target = device.HandBacks() + kBlocks;
        device.Release(kBlocks);
        ASSERT_TRUE(device.WaitForHandBacks(target));
        ASSERT_EQ(stop_ym(), 1);
        ASSERT_EQ(free_ym(), 1);
        const std::vector<int16_t> all = device.Recorded();
        const std::vector<int16_t> heard(all.begin() + static_cast<std::ptrdiff_t>(before),
                                         all.end());
        const uint8_t code = setting[1] == '0' ? 0 : 2;
        const bool oversampled = setting[1] == '3';
        const std::vector<int16_t> whole = RenderThroughEngine(archive, code, oversampled, true);
        const LockedRender* lock = FindLockedRender("demo", code, oversampled, true);
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(Fnv1a(whole), lock->hash) << "the offline render " << setting;
        ASSERT_EQ(heard.size(), kBlocks * CYmEngine::kBlockValues) << setting;
        EXPECT_TRUE(std::equal(heard.begin(), heard.end(), whole.begin())) << setting;
    }
}

// The effect timers at their extremes: rendered whole and sought into, at the ends of the rate
// range and at a rate whose frame is no whole number of samples, in both modes. However the
// timers fall, the effect clock must get through a frame in a bounded number of passes: a timer
// fires at most 2,500,000 / 4 / 50 = 12,500 times a frame (its shortest period is 4 counts of the
// 2.5 MHz timer clock), one more for its phase; an event takes at most two passes (a period that
// is not a whole double can leave the timer one bit short of it, and the next pass covers that
// bit); the frame boundary two. So at most 4 x 12,501 + 2 passes a frame for the two slots, and
// at most one planned grant (256 passes) again each time a block cuts one.
TEST_P(FpuState, ExtremeTimersRenderAndSeekWithBoundedWork) {
    constexpr uint64_t kPassesPerFrame = 4 * 12501 + 2;
    constexpr size_t kBlock = 4096;
    for (int v = 0; v < 2; ++v) {
        YmSong song;
        LoadStatus status;
        ASSERT_TRUE(ParseYmSong(TheSongs().extreme[v], "extreme.ym", song, status))
            << status.message;
        const uint32_t frames = song.frameCount;
        for (const uint32_t rate : {8000u, 31337u, 96000u}) {
            for (const bool oversampled : {false, true}) {
                const std::string what = Describe(v ? "YM6" : "YM5", rate, oversampled);
                Engine p;
                ASSERT_TRUE(p.SetSampleRate(rate));
                p.SetOversampled(oversampled);
                p.Load(song);
                std::vector<int16_t> whole, block(2 * kBlock);
                uint64_t blocks = 0;
                while (const size_t pairs = p.Render(block.data(), kBlock)) {
                    whole.insert(whole.end(), block.begin(),
                                 block.begin() + 2 * static_cast<std::ptrdiff_t>(pairs));
                    ++blocks;
                }
                ExpectSettingKept("rendering " + what);
                // Played once, the last frame ends at its first event.
                EXPECT_GE(whole.size(), 2 * (size_t{frames - 1} * rate / 50 - 1)) << what;
                EXPECT_LE(p.EffectPasses(), (frames + 1) * kPassesPerFrame + blocks * 256) << what;
                for (const int64_t ms : {7, 333, 640, 901}) {
                    Engine s;
                    ASSERT_TRUE(s.SetSampleRate(rate));
                    s.SetOversampled(oversampled);
                    s.Load(song);
                    const uint64_t start = s.EffectPasses();
                    s.SeekMs(ms);
                    EXPECT_LE(s.EffectPasses() - start, (ms / 20 + 2) * kPassesPerFrame)
                        << what << " to " << ms;
                    const size_t at = PairsAt(ms, rate);
                    ASSERT_LT(2 * at, whole.size()) << what << " to " << ms;
                    const size_t want = std::min<size_t>(1000, whole.size() / 2 - at);
                    ASSERT_EQ(s.Render(block.data(), 1000), want) << what << " from " << ms;
                    EXPECT_TRUE(std::equal(block.begin(),
                                           block.begin() + 2 * static_cast<std::ptrdiff_t>(want),
                                           whole.begin() + 2 * static_cast<std::ptrdiff_t>(at)))
                        << what << " from " << ms << " ms";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, FpuState, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
