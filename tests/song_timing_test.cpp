// Every song at its own chip clock and frame rate: the pitch a header's clock gives a tone, the
// length a header's frame rate gives a song, exact seeks and block-size invariance at a timing
// other than 2 MHz / 50 Hz, the timing set over the song's, and CYmEngine (the seven exported
// functions) playing every song at 2 MHz and 50 Hz whatever its header says.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "loader/lha_packer.h"
#include "loader/ym_parser.h"
#include "loader/ym_writer.h"
#include "tests/support/player_drive.h"
#include "tests/support/render_lock.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

YmSong Parsed(const YmSongFile& file) {
    YmSong song;
    LoadStatus status;
    EXPECT_TRUE(ParseYmSong(BuildYmFile(file), "timing.ym", song, status)) << status.message;
    return song;
}

// The frequency of the left channel's square wave, from its rising crossings of its mean over
// the pairs given: (crossings - 1) cycles between the first crossing and the last.
double MeasuredHz(const std::vector<int16_t>& pcm, uint32_t rate) {
    const size_t pairs = pcm.size() / 2;
    double mean = 0;
    for (size_t i = 0; i < pairs; ++i) mean += pcm[2 * i];
    mean /= static_cast<double>(pairs);
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = 1; i < pairs; ++i) {
        if (pcm[2 * (i - 1)] < mean && pcm[2 * i] >= mean) {
            if (crossings++ == 0) first = i;
            last = i;
        }
    }
    if (crossings < 2) return 0;
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

struct PitchCase {
    uint32_t songClock;  // what the header records
    uint32_t setClock;   // SetClock's argument; 0: the song's
    uint32_t heardClock;
};

class TonePitch : public ::testing::TestWithParam<PitchCase> {};

// The tone of period P sounds at clock / (16 P) Hz, the clock the header records (Amstrad CPC,
// ZX Spectrum, Atari ST) or the one set; to 0.1 % over one second, in both qualities (which are
// one where a sample is shorter than a chip tick, as at 100 kHz).
TEST_P(TonePitch, IsTheClockOver16P) {
    const PitchCase& c = GetParam();
    constexpr int kPeriod = 284;  // 440.1 Hz at 2 MHz
    const YmSong song = Parsed(ToneSong(c.songClock, 50, kPeriod, 100));
    for (bool oversampled : {true, false}) {
        Engine p;
        p.SetOversampled(oversampled);
        ASSERT_TRUE(p.SetClock(c.setClock));
        p.Load(song);
        EXPECT_EQ(p.Clock(), c.heardClock);
        const std::vector<int16_t> pcm = Drain(p, 44100);
        const double expected = c.heardClock / (16.0 * kPeriod);
        EXPECT_NEAR(MeasuredHz(pcm, 44100), expected, expected * 0.001)
            << (oversampled ? "hq" : "direct");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, TonePitch,
    ::testing::Values(PitchCase{1000000, 0, 1000000}, PitchCase{1773400, 0, 1773400},
                      PitchCase{2000000, 0, 2000000}, PitchCase{1773400, 2000000, 2000000},
                      PitchCase{4000000, 0, 2000000}, PitchCase{999999, 0, 2000000},
                      PitchCase{1000000, 3500000, 3500000}, PitchCase{1000000, 100000, 100000}),
    [](const auto& info) {
        return "Song" + std::to_string(info.param.songClock) + "Set" +
               std::to_string(info.param.setClock);
    });

// The song's frame rate: 60 frames last a second, and the duration is frames / 60 s rounded to
// the millisecond; a rate out of 10..1000 Hz, and every YM3!, plays at 50.
TEST(SongTiming, TheFrameRateTheSongRecordsSetsItsLength) {
    struct Case {
        YmVersion version;
        uint16_t rate;
        uint32_t frameRate;  // millihertz in use
        int64_t durationMs;  // of 125 frames
    };
    for (const Case& c :
         {Case{YmVersion::Ym5, 60, 60000, 2083}, Case{YmVersion::Ym6, 1000, 1000000, 125},
          Case{YmVersion::Ym5, 10, 10000, 12500}, Case{YmVersion::Ym5, 9, 50000, 2500},
          Case{YmVersion::Ym6, 1001, 50000, 2500}, Case{YmVersion::Ym3, 60, 50000, 2500}}) {
        YmSongFile file = ToneSong(2000000, c.rate, 100, 125);
        file.version = c.version;
        Engine p;
        p.Load(Parsed(file));
        EXPECT_EQ(p.FrameRate(), c.frameRate) << c.rate;
        EXPECT_EQ(p.DurationMs(), c.durationMs) << c.rate;
        // Played once, the song ends after its frames: 125 / 60 s is 91875 pairs at 44100 Hz.
        const uint64_t pairs = Drain(p).size() / 2;
        const uint64_t expected = (uint64_t{125} * 44100 * 1000 + c.frameRate / 2) / c.frameRate;
        EXPECT_NEAR(static_cast<double>(pairs), static_cast<double>(expected), 1.0) << c.rate;
    }
}

// A song with effects on every frame, recorded on a ZX Spectrum at 60 Hz.
YmSong SpectrumEffectsSong() {
    YmSongFile file = EffectsSong(YmVersion::Ym6, 150, 7);
    file.masterClock = 1773400;
    file.playerRate = 60;
    file.loopFrame = 40;
    return Parsed(file);
}

// Seeking at this timing lands exactly where the render from the start is, at two rates and in
// both qualities, looped or not; and how the render is cut into blocks changes nothing.
TEST(SongTiming, SeeksAndBlocksAreExactAtASongsOwnTiming) {
    const YmSong song = SpectrumEffectsSong();
    for (const PlayerSettings& s :
         {PlayerSettings{44100, true, false}, PlayerSettings{48000, false, false},
          PlayerSettings{48000, true, true}, PlayerSettings{44100, false, true}}) {
        const size_t total =
            s.loop ? size_t{s.rate} * 4 : SIZE_MAX;  // 4 s: past the end (2.5 s) and looping
        const std::vector<int16_t> whole = Solo(song, s, total);
        Engine p;
        Apply(p, s);
        p.Load(song);
        ASSERT_EQ(p.Clock(), 1773400u);
        ASSERT_EQ(p.FrameRate(), 60000u);
        for (int64_t ms : {int64_t{0}, int64_t{17}, int64_t{1000}, int64_t{1234}, int64_t{2499},
                           int64_t{3100}}) {
            p.SeekMs(ms);
            const uint64_t dropped = (static_cast<uint64_t>(ms) * s.rate + 500) / 1000;
            ASSERT_EQ(p.Position(), std::min<uint64_t>(dropped, whole.size() / 2)) << ms;
            const std::vector<int16_t> rest = Drain(p, total - std::min<uint64_t>(total, dropped));
            ASSERT_TRUE(rest == std::vector<int16_t>(
                                    whole.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                        2 * dropped, uint64_t{whole.size()})),
                                    whole.end()))
                << s.rate << (s.oversampled ? " hq" : " direct") << " from " << ms;
        }
        for (size_t block : {size_t{1}, size_t{733}, size_t{100000}}) {
            Engine b;
            Apply(b, s);
            b.Load(song);
            ASSERT_TRUE(Drain(b, total, block) == whole) << "blocks of " << block;
        }
    }
}

// A change of timing goes on from the same point of the song, as an exact seek there would: a
// new clock at the same pair, a new frame rate at the same frame (the time scaled by old / new).
TEST(SongTiming, AChangeOfTimingIsASeekToTheSamePointOfTheSong) {
    const YmSong song = SpectrumEffectsSong();
    Engine changed;
    changed.Load(song);
    Drain(changed, 30000);
    ASSERT_TRUE(changed.SetClock(2000000));
    EXPECT_EQ(changed.Position(), 30000u);
    Engine fresh;
    ASSERT_TRUE(fresh.SetClock(2000000));
    fresh.Load(song);
    fresh.Seek(30000);
    ASSERT_TRUE(Drain(changed, 20000) == Drain(fresh, 20000));

    ASSERT_TRUE(changed.SetFrameRate(50000));  // 50000 pairs at 60 Hz are 60000 at 50 Hz
    EXPECT_EQ(changed.Position(), 60000u);
    EXPECT_EQ(changed.DurationMs(), 3000);  // 150 frames at 50 Hz
    ASSERT_TRUE(fresh.SetFrameRate(50000));
    fresh.Seek(60000);
    ASSERT_TRUE(Drain(changed) == Drain(fresh));

    // Back to the song's own: 0.
    ASSERT_TRUE(changed.SetClock(0));
    ASSERT_TRUE(changed.SetFrameRate(0));
    EXPECT_EQ(changed.Clock(), 1773400u);
    EXPECT_EQ(changed.FrameRate(), 60000u);
    EXPECT_EQ(changed.DurationMs(), 2500);
}

TEST(SongTiming, TimingsOutOfRangeAreRefusedAndChangeNothing) {
    const YmSong song = SpectrumEffectsSong();
    Engine p;
    p.Load(song);
    Drain(p, 1000);
    for (uint32_t hz : {1u, 99999u, 4000001u, 0xFFFFFFFFu}) EXPECT_FALSE(p.SetClock(hz)) << hz;
    for (uint32_t mhz : {1u, 999u, 1000001u, 0xFFFFFFFFu}) EXPECT_FALSE(p.SetFrameRate(mhz)) << mhz;
    EXPECT_EQ(p.Clock(), 1773400u);
    EXPECT_EQ(p.FrameRate(), 60000u);
    EXPECT_EQ(p.Position(), 1000u);
    // The ends of the ranges are taken.
    for (uint32_t hz : {100000u, 4000000u}) EXPECT_TRUE(p.SetClock(hz)) << hz;
    for (uint32_t mhz : {1000u, 1000000u}) EXPECT_TRUE(p.SetFrameRate(mhz)) << mhz;
}

// The extremes of both ranges play a song with effects to its end without stopping short or
// running on: a frame of a second at 4 MHz holds over a million timer events a slot.
TEST(SongTiming, TheExtremesOfTheRangesPlayWhole) {
    YmSongFile file = ExtremeTimersSong(YmVersion::Ym6, 6);
    const YmSong song = Parsed(file);
    struct Case {
        uint32_t clock, frameRate, rate;
    };
    for (const Case& c : {Case{4000000, 1000, 8000}, Case{100000, 1000000, 96000},
                          Case{4000000, 1000000, 96000}, Case{100000, 1000, 8000}}) {
        for (bool oversampled : {true, false}) {
            Engine p;
            ASSERT_TRUE(p.SetSampleRate(c.rate));
            p.SetOversampled(oversampled);
            ASSERT_TRUE(p.SetClock(c.clock));
            ASSERT_TRUE(p.SetFrameRate(c.frameRate));
            p.Load(song);
            const uint64_t pairs = Drain(p).size() / 2;
            // The last frame may end at its first effect event; the others play whole.
            const double frame = c.rate * 1000.0 / c.frameRate;
            EXPECT_LE(pairs, static_cast<uint64_t>(6 * frame + 1)) << c.clock << " " << c.frameRate;
            EXPECT_GE(pairs, static_cast<uint64_t>(5 * frame - 1))
                << c.clock << " " << c.frameRate << (oversampled ? " hq" : " direct")
                << " finished " << p.Finished();
        }
    }
}

// The seven exported functions' engine plays a song at 2 MHz and 50 Hz whatever its header
// records: the Spectrum song renders as the same song recorded at 2 MHz and 50 Hz does; and a
// player set to 2 MHz and 50 Hz renders what the engine renders.
TEST(SongTiming, TheEngineAndAPlayerSetTo2MHzAnd50HzIgnoreTheHeader) {
    YmSongFile spectrum = EffectsSong(YmVersion::Ym6, 150, 7);
    spectrum.masterClock = 1773400;
    spectrum.playerRate = 60;
    YmSongFile st = spectrum;
    st.masterClock = 2000000;
    st.playerRate = 50;
    const std::vector<uint8_t> spectrumArchive =
        PackLhaArchive(BuildYmFile(spectrum), "spectrum.ym");
    const std::vector<uint8_t> stArchive = PackLhaArchive(BuildYmFile(st), "st.ym");
    for (bool oversampled : {true, false}) {
        const std::vector<int16_t> engine =
            RenderThroughEngine(spectrumArchive, 2, oversampled, false);
        ASSERT_TRUE(engine == RenderThroughEngine(stArchive, 2, oversampled, false));
        Engine p;
        p.SetOversampled(oversampled);
        ASSERT_TRUE(p.SetClock(2000000));
        ASSERT_TRUE(p.SetFrameRate(50000));
        p.Load(SongOfArchive(spectrumArchive));
        EXPECT_TRUE(Drain(p) == engine) << (oversampled ? "hq" : "direct");
        // At its own timing the song sounds otherwise.
        Engine own;
        own.SetOversampled(oversampled);
        own.Load(SongOfArchive(spectrumArchive));
        EXPECT_FALSE(Drain(own) == engine);
    }
}

}  // namespace
