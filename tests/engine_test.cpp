// The players behind the player API: independence, seeking, rates, muting and settings.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/stereo_volume.h"
#include "loader/lha_packer.h"
#include "loader/ym_parser.h"
#include "loader/ym_writer.h"
#include "tests/support/player_drive.h"
#include "tests/support/render_lock.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

using Settings = PlayerSettings;

YmSong Composed(YmVersion version, uint32_t frames, uint32_t seed = 3) {
    return ComposedYmSong(version, frames, seed);
}

// ---- Independence -----------------------------------------------------------------------------

TEST(SongPlayers, AnIdlePlayerChangesNothing) {
    const YmSong song = Composed(YmVersion::Ym6, 200);
    const std::vector<int16_t> before = Solo(song, {});
    Engine a;
    a.Load(song);
    std::vector<int16_t> first = Drain(a, 20000);
    {
        Engine idle;  // made, set and loaded between two renders of `a`
        idle.SetSampleRate(8000);
        idle.SetOversampled(false);
        idle.SetVolume(0);
        idle.SetMute(7);
        idle.Load(Composed(YmVersion::Ym3, 10));
    }
    const std::vector<int16_t> rest = Drain(a);
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_TRUE(first == before);
}

// ---- Seeking ----------------------------------------------------------------------------------

struct SeekCase {
    const char* what;
    Settings settings;
};

void PrintTo(const SeekCase& c, std::ostream* os) {
    *os << c.what;
}

class Seeking : public ::testing::TestWithParam<SeekCase> {};

// round(ms * rate / 1000), halves to even (at 11025 Hz, 20 ms is 220.5 pairs: 220).
uint64_t RoundedPairs(int64_t ms, uint32_t rate) {
    const uint64_t x = static_cast<uint64_t>(ms) * rate;
    const uint64_t q = x / 1000, r = x % 1000;
    return q + (r > 500 || (r == 500 && q % 2 == 1) ? 1 : 0);
}

// seek(T) then render gives exactly the render from the start with round(T * rate / 1000)
// pairs dropped, the whole rest of it, for each of `targets` in turn on one player; a looped
// song is rendered to `loopedPairs` pairs (by default, once through and two seconds more).
// `remembered` adds up the frames the seeks took from what they had learnt of the song.
void ExpectSeeksExact(const YmSong& song, const Settings& s, const std::vector<int64_t>& targets,
                      const char* what, size_t loopedPairs = 0, uint64_t* remembered = nullptr) {
    if (loopedPairs == 0) loopedPairs = size_t{song.frameCount} * s.rate / 50 + 2 * s.rate;
    const size_t total = s.loop ? loopedPairs : SIZE_MAX;
    const std::vector<int16_t> whole = Solo(song, s, total);
    Engine p;
    Apply(p, s);
    p.Load(song);
    for (int64_t ms : targets) {
        p.SeekMs(ms);
        if (remembered != nullptr) *remembered += p.SeekFramesRemembered();
        const uint64_t dropped = RoundedPairs(ms, s.rate);
        ASSERT_EQ(p.Position(), std::min<uint64_t>(dropped, whole.size() / 2))
            << what << " at " << ms;
        const std::vector<int16_t> rest = Drain(p, total - std::min<size_t>(total, dropped));
        const std::vector<int16_t> expected(
            whole.begin() +
                static_cast<std::ptrdiff_t>(std::min(2 * dropped, uint64_t{whole.size()})),
            whole.end());
        ASSERT_EQ(rest.size(), expected.size()) << what << " at " << ms;
        ASSERT_TRUE(rest == expected) << what << " at " << ms;
    }
}

// At the start, inside frames, on a frame boundary, across the loop, past the end.
TEST_P(Seeking, ResumesExactlyWhereTheRenderFromTheStartIs) {
    const Settings& s = GetParam().settings;
    // The last three keep both effect slots busy (SID voice, Sinus SID, Sync Buzzer, drums),
    // whose passes a skip takes in bulk up to the one where it stops.
    for (const YmSong& song :
         {Composed(YmVersion::Ym6, 250, 4), Composed(YmVersion::Ym3b, 250, 5),
          SongOfArchive(LockSongArchive("demo")), SongOfArchive(LockSongArchive("ym5-fx")),
          SongOfArchive(LockSongArchive("ym6-fx"))}) {
        const int64_t songMs = int64_t{song.frameCount} * 20;
        ExpectSeeksExact(song, s, {0, 1, 20, 333, songMs / 2, songMs - 7, songMs + 1500, 0},
                         GetParam().what);
    }
}

// Effects set at random, frame by frame: both slots, every kind, on any voice (both on one voice
// too), timers stopped and running from 3 to 8000 events a frame, drums that run out within a
// few events and drum numbers the song does not have; the seeks land anywhere in it.
TEST(SeekingThroughEffects, RandomEffectsOnEveryFrame) {
    std::mt19937 random(20261213);
    auto pick = [&](uint32_t n) { return static_cast<uint8_t>(random() % n); };
    for (YmVersion version : {YmVersion::Ym6, YmVersion::Ym5}) {
        YmSongFile file;
        file.version = version;
        file.loopFrame = 40;
        file.drums = {std::vector<uint8_t>(40, 0), std::vector<uint8_t>(3, 0)};
        for (auto& drum : file.drums) {
            for (uint8_t& sample : drum) sample = static_cast<uint8_t>(random());
        }
        for (int f = 0; f < 150; ++f) {
            YmSongFile::Frame r{};
            for (uint8_t& b : r) b = static_cast<uint8_t>(random());
            r[13] = pick(3) == 0 ? pick(16) : 0xFF;
            // Slot timers: predivisor 0 (stopped) to 7, counts from 20: periods from 8 ticks up.
            r[6] = static_cast<uint8_t>((r[6] & 0x1F) | pick(8) << 5);
            r[8] = static_cast<uint8_t>((r[8] & 0x1F) | pick(8) << 5);
            r[14] = static_cast<uint8_t>(20 + pick(236));
            r[15] = static_cast<uint8_t>(20 + pick(236));
            // Drum numbers 0..3 where a drum is named (2 and 3 are not in the song).
            for (int v = 8; v <= 10; ++v) {
                if (pick(2)) r[v] = static_cast<uint8_t>((r[v] & 0xE0) | pick(4));
            }
            file.frames.push_back(r);
        }
        YmSong song;
        LoadStatus status;
        ASSERT_TRUE(ParseYmSong(BuildYmFile(file), "random.ym", song, status)) << status.message;
        std::vector<int64_t> targets;
        for (int k = 0; k < 40; ++k) targets.push_back(random() % 3200);
        for (const Settings& s : {Settings{44100, true, false}, Settings{48000, false, true},
                                  Settings{22050, true, true}}) {
            ExpectSeeksExact(song, s, targets, version == YmVersion::Ym6 ? "YM6" : "YM5");
        }
    }
}

// A cycle of fourteen frames, four times: effect frames after frames that stop the slots (and
// so zero their timers), most of them on one timer, so that their passes fall at the same times
// while what they write differs - a five-sample drum on B that runs out early (the next frames
// give B the level 12 with tone and noise still off, which a drum still playing would ignore), a
// SID voice on A, a Sinus SID on C, a Sync Buzzer on A, a Sinus SID and a slightly slower SID
// voice both on C, a Sinus SID and a SID voice both on B at one rate; after each of the last two
// a frame whose stopped effect keeps the voice at the level they left, so that which of the two
// slots wrote last is heard.
constexpr int kCycle = 14;  // frames

YmSong EffectsOnOneTimerSong() {
    constexpr uint8_t kSid = 0, kDrum = 1, kSinus = 2, kBuzzer = 3;
    YmSongFile file;
    file.version = YmVersion::Ym6;
    file.drums4Bit = true;
    file.drums = {{15, 9, 6, 3, 1}};
    for (int f = 0; f < 56; ++f) {
        YmSongFile::Frame r{};
        r[7] = 0x3F;  // tone and noise off everywhere: voices sound at their levels
        r[13] = 0xFF;
        r[9] = 12;
        auto effect = [&](int which, uint8_t voice, uint8_t code, uint8_t parameter,
                          uint8_t count = 50) {
            r[which == 1 ? 1 : 3] = static_cast<uint8_t>(code << 6 | voice << 4);
            r[which == 1 ? 6 : 8] = 1 << 5;   // predivisor 4
            r[which == 1 ? 14 : 15] = count;  // 50: 12500 events a second
            r[7 + voice] = parameter;
        };
        switch (f % kCycle) {
            case 0:
                effect(2, 2, kDrum, 0);
                break;
            case 2:
                effect(1, 1, kSid, 9);
                break;
            case 4:
                effect(1, 3, kSinus, 13);
                break;
            case 6:
                effect(1, 1, kBuzzer, 0x1C);
                break;
            case 7:
                effect(2, 2, kSinus, 11, 0);
                break;  // timer stopped: slot 2 takes row 11
            case 8:
                // On the same voice, at two rates: the level left is the later event's.
                effect(2, 3, kSinus, 7);
                effect(1, 3, kSid, 5, 49);  // the register's value is effect 1's; effect 2 keeps 11
                break;
            case 9:
                effect(1, 3, kSid, 0, 0);
                break;  // timer stopped: C keeps the level left
            case 11:
                // On the same voice at one rate, both timers from 0 (frame 10 stopped both
                // slots): both fire in each pass, slot 2 after slot 1.
                effect(2, 2, kSinus, 15);
                effect(1, 2, kSid, 4);
                break;
            case 12:
                effect(1, 2, kSid, 0, 0);
                break;  // timer stopped: B keeps the level left
            default:
                break;
        }
        file.frames.push_back(r);
    }
    YmSong song;
    LoadStatus status;
    EXPECT_TRUE(ParseYmSong(BuildYmFile(file), "effects.ym", song, status)) << status.message;
    return song;
}

// A seek meets frames whose passes fall at the times of a frame it has gone through (the same
// frame clock, timers and periods: the demo's timers restart with its notes, and a looped song
// comes round again), and takes their timing from what it learnt instead of running the passes
// again, writing what this frame's effects write. Four times round, to a moment inside each frame
// of the effects song's cycle and inside one frame of the demo, at three settings.
TEST(SeekingThroughEffects, FramesThatRepeatAreTakenFromWhatTheSeekLearnt) {
    const YmSong effects = EffectsOnOneTimerSong();
    const YmSong demo = SongOfArchive(LockSongArchive("demo"));
    for (const YmSong* song : {&effects, &demo}) {
        const int64_t loopMs = int64_t{song->frameCount - song->loopFrame} * 20;
        const int64_t fourth = int64_t{song->frameCount} * 20 + 3 * loopMs;
        // Inside one frame of each kind of the effects song; inside a frame of the demo.
        std::vector<int64_t> targets;
        for (int frame = 0; frame < (song == &effects ? kCycle : 1); ++frame)
            targets.push_back(fourth + frame * 20 + 7);
        for (const Settings& s : {Settings{44100, true, true}, Settings{44100, false, true},
                                  Settings{48000, false, true}}) {
            const size_t pairs = static_cast<size_t>((targets.back() + 1000) * s.rate / 1000);
            uint64_t remembered = 0;
            ExpectSeeksExact(*song, s, targets, song == &effects ? "effects" : "demo", pairs,
                             &remembered);
            EXPECT_GT(remembered, uint64_t{song->frameCount})
                << s.rate << (s.oversampled ? " oversampled" : " direct");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, Seeking,
                         ::testing::Values(SeekCase{"oversampled44100", {44100, true, false}},
                                           SeekCase{"direct44100", {44100, false, false}},
                                           SeekCase{"oversampled48000Looped", {48000, true, true}},
                                           SeekCase{"direct11025Looped", {11025, false, true}},
                                           SeekCase{"oversampled8000", {8000, true, false}},
                                           SeekCase{"direct96000Looped", {96000, false, true}}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(SongPlayers, ChangingTheRateOrQualityKeepsThePositionInTime) {
    const YmSong song = Composed(YmVersion::Ym6, 300);
    Engine p;
    p.Load(song);
    Drain(p, 44100 * 3);  // 3 s
    ASSERT_TRUE(p.SetSampleRate(48000));
    EXPECT_EQ(p.Position(), 48000u * 3);
    EXPECT_EQ(p.PositionMs(), 3000);
    p.SetOversampled(false);
    EXPECT_EQ(p.PositionMs(), 3000);
    // What follows is the 48000 Hz direct render from 3 s on.
    const std::vector<int16_t> rest = Drain(p);
    const std::vector<int16_t> whole = Solo(song, {48000, false});
    ASSERT_EQ(rest.size(), whole.size() - 2 * 48000 * 3);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + 2 * 48000 * 3));
}

// ---- Rates ------------------------------------------------------------------------------------

// A song of N frames played once: N * rate / 50 pairs in direct mode (every frame lasts the
// rounded rate / 50 samples), and in oversampled mode the samples that end within N * 5000
// chip ticks, sample n ending at tick floor(n * TickStep / 65536).
TEST(SongPlayers, AnyRateFromTheSameTimingFormulas) {
    const YmSong song = Composed(YmVersion::Ym3, 100);
    struct RateCase {
        uint32_t rate;
        uint32_t tickStep;  // round(8192 / rate * 2000000)
    };
    for (const RateCase c : {RateCase{8000, 2048000}, RateCase{48000, 341333},
                             RateCase{96000, 170667}, RateCase{32000, 512000}}) {
        Engine p;
        ASSERT_TRUE(p.SetSampleRate(c.rate));
        EXPECT_EQ(p.Chip().TickStep(), c.tickStep) << c.rate;
        p.SetOversampled(false);
        p.Load(song);
        EXPECT_EQ(Drain(p).size(), 2u * 100 * (c.rate / 50)) << c.rate;
        p.SetOversampled(true);
        p.Seek(0);
        const uint64_t ticks = 100 * 5000;
        const uint64_t samples = ((ticks + 1) * 65536 - 1) / c.tickStep;
        EXPECT_EQ(Drain(p).size(), 2 * samples) << c.rate;
    }
}

TEST(SongPlayers, SettingsOutOfRangeAreRefusedAndChangeNothing) {
    Engine p;
    EXPECT_FALSE(p.SetSampleRate(7999));
    EXPECT_FALSE(p.SetSampleRate(96001));
    EXPECT_EQ(p.SampleRate(), 44100u);
    EXPECT_TRUE(p.SetSampleRate(8000));
    EXPECT_TRUE(p.SetSampleRate(96000));
    EXPECT_FALSE(p.SetStereo(-1));
    EXPECT_FALSE(p.SetStereo(7));
    EXPECT_EQ(p.Stereo(), 1);
    EXPECT_FALSE(p.SetVolume(256));
    EXPECT_FALSE(p.SetVolume(-1));
    EXPECT_EQ(p.Volume(), 255);
    EXPECT_FALSE(p.SetMute(8));
    EXPECT_EQ(p.Mute(), 0);
    EXPECT_FALSE(p.SetSeparation(-1));
    EXPECT_FALSE(p.SetSeparation(101));
    EXPECT_EQ(p.Separation(), 100);
}

TEST(SongPlayers, NoSongRendersNothing) {
    Engine p;
    int16_t out[8] = {};
    EXPECT_EQ(p.Render(out, 4), 0u);
    p.SeekMs(1000);
    EXPECT_EQ(p.Position(), 0u);
    const YmSong song = Composed(YmVersion::Ym3, 10);
    p.Load(song);
    EXPECT_EQ(p.Render(out, 4), 4u);
    p.Unload();
    EXPECT_EQ(p.Render(out, 4), 0u);
}

// ---- Muting -----------------------------------------------------------------------------------

// In direct mode a sample is the plain sum of the three voices' table entries, so the voices
// rendered alone add up to the full render exactly; in oversampled mode each alone is the
// floor of its own average, so the sum may fall short by up to 2 per value.
TEST(SongPlayers, MutedVoicesAddUpToTheWholeSong) {
    const YmSong song = Composed(YmVersion::Ym6, 200);
    for (bool oversampled : {false, true}) {
        Settings s;
        s.oversampled = oversampled;
        const std::vector<int16_t> all = Solo(song, s);
        std::vector<int32_t> sum(all.size(), 0);
        for (int voice = 0; voice < 3; ++voice) {
            s.mute = 7 & ~(1 << voice);
            const std::vector<int16_t> alone = Solo(song, s);
            ASSERT_EQ(alone.size(), all.size());
            for (size_t i = 0; i < all.size(); ++i) sum[i] += alone[i];
        }
        for (size_t i = 0; i < all.size(); ++i) {
            if (oversampled) {
                ASSERT_GE(all[i] - sum[i], 0) << i;
                ASSERT_LE(all[i] - sum[i], 2) << i;
            } else {
                ASSERT_EQ(all[i], sum[i]) << i;
            }
        }
        s.mute = 7;
        for (int16_t v : Solo(song, s)) ASSERT_EQ(v, 0);
    }
}

// ---- Stereo separation ------------------------------------------------------------------------

// The songs and placements the separation is checked on: every version's layout, with effects,
// at both qualities, and the placements that put voices apart (0 has equal sides already).
struct SeparationCase {
    YmVersion version;
    int stereo;
    bool oversampled;
};

const SeparationCase kSeparationCases[] = {
    {YmVersion::Ym3, 1, true},  {YmVersion::Ym5, 2, false}, {YmVersion::Ym6, 4, true},
    {YmVersion::Ym6, 6, false}, {YmVersion::Ym6, 0, true},
};

YmSong SongOf(const SeparationCase& c) {
    return Composed(c.version, 150, static_cast<uint32_t>(c.stereo) + 5);
}

Settings SettingsOf(const SeparationCase& c) {
    Settings s;
    s.stereo = c.stereo;
    s.oversampled = c.oversampled;
    return s;
}

// What a side becomes at `percent`, worked out in floating point, apart from the player's
// integer arithmetic: (own (100 + p) + other (100 - p)) / 200 is exact in a double up to one
// rounding of the division, which cannot carry a value across a half (the numerator is whole,
// so a quotient is a half exactly or at least 1/200 from one), and nearbyint in the default
// rounding mode takes halves to even.
int16_t Narrowed(int own, int other, int percent) {
    const double exact = (own * (100.0 + percent) + other * (100.0 - percent)) / 200.0;
    return static_cast<int16_t>(std::nearbyint(exact));
}

// Full width is the render as the player has always made it: a player whose separation went
// elsewhere and back to 100 renders the untouched player's samples, byte for byte.
TEST(StereoSeparation, FullWidthIsTheRenderAsItWas) {
    for (const SeparationCase& c : kSeparationCases) {
        const YmSong song = SongOf(c);
        const Settings s = SettingsOf(c);
        const std::vector<int16_t> untouched = Solo(song, s);
        Engine p;
        Apply(p, s);
        p.Load(song);
        ASSERT_TRUE(p.SetSeparation(30));
        ASSERT_TRUE(p.SetSeparation(100));
        EXPECT_TRUE(Drain(p) == untouched) << int(c.version) << " preset " << c.stereo;
    }
}

// Each value at 0, 37 and 81 % against the full-width render of the same song and settings,
// pair by pair: at 0 both sides are the rounded mean, so L == R.
TEST(StereoSeparation, EachSideTakesTheOtherInProportion) {
    for (const SeparationCase& c : kSeparationCases) {
        const YmSong song = SongOf(c);
        Settings s = SettingsOf(c);
        const std::vector<int16_t> wide = Solo(song, s);
        ASSERT_FALSE(wide.empty());
        bool sidesDiffer = false;
        for (size_t i = 0; i < wide.size(); i += 2) sidesDiffer |= wide[i] != wide[i + 1];
        EXPECT_EQ(sidesDiffer, c.stereo != 0) << "preset " << c.stereo;
        for (int percent : {0, 37, 81}) {
            s.separation = percent;
            const std::vector<int16_t> narrow = Solo(song, s);
            ASSERT_EQ(narrow.size(), wide.size());
            for (size_t i = 0; i < wide.size(); i += 2) {
                ASSERT_EQ(narrow[i], Narrowed(wide[i], wide[i + 1], percent))
                    << percent << "% pair " << i / 2;
                ASSERT_EQ(narrow[i + 1], Narrowed(wide[i + 1], wide[i], percent))
                    << percent << "% pair " << i / 2;
                if (percent == 0) {
                    ASSERT_EQ(narrow[i], narrow[i + 1]) << "pair " << i / 2;
                }
            }
        }
    }
}

// The rounding at the edges of the range: halves go to the even neighbour on both sides of
// zero, and full scale stays in range.
TEST(StereoSeparation, HalvesRoundToEvenAndFullScaleStays) {
    struct Case {
        int own, other, percent, expected;
    };
    for (const Case& c : {Case{1, 0, 0, 0}, Case{3, 0, 0, 2}, Case{-1, 0, 0, 0}, Case{-3, 0, 0, -2},
                          Case{32767, -32768, 0, 0}, Case{32767, 32767, 50, 32767},
                          Case{-32768, -32768, 13, -32768}, Case{-32768, 32767, 100, -32768},
                          Case{2, 0, 50, 2}, Case{1, 2, 0, 2}, Case{-5, -6, 0, -6}}) {
        EXPECT_EQ(SeparatedSample(c.own, c.other, c.percent), c.expected)
            << c.own << " " << c.other << " " << c.percent;
        EXPECT_EQ(SeparatedSample(c.own, c.other, c.percent), Narrowed(c.own, c.other, c.percent));
    }
    // Every percentage over a grid of sample values that holds both ends of the range and odd
    // and even values on both sides of zero.
    for (int percent = 0; percent <= 100; ++percent) {
        for (int own = -32768; own <= 32767; own += 253) {
            for (int other : {-32768, -32767, -12345, -2, -1, 0, 1, 2, 777, 32766, 32767}) {
                ASSERT_EQ(SeparatedSample(own, other, percent), Narrowed(own, other, percent))
                    << own << " " << other << " " << percent;
                ASSERT_EQ(SeparatedSample(other, own, percent), Narrowed(other, own, percent))
                    << other << " " << own << " " << percent;
            }
        }
    }
}

}  // namespace
