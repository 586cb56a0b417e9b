// The C player API as a C program uses it: results and messages, song information, rendering
// that equals the locked renders, seeking, settings, and the null pointers it tolerates.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "plinkbox/player.hpp"
#include "plinkbox/plinkbox_player.h"
#include "tests/support/render_lock.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

struct Handle {
    plinkbox_player* p = plinkbox_create();
    ~Handle() { plinkbox_destroy(p); }
};

YmSongFile TextSong() {
    YmSongFile song = ComposedSong(YmVersion::Ym6, 120, 9);
    song.title = "Api title";
    song.author = "Api author";
    song.comment = "Api comment";
    song.loopFrame = 30;
    return song;
}

std::vector<int16_t> RenderAll(plinkbox_player* p, size_t most = SIZE_MAX) {
    std::vector<int16_t> pcm;
    std::vector<short> block(2 * 3000);
    while (pcm.size() / 2 < most) {
        const size_t n =
            plinkbox_render(p, block.data(), std::min<size_t>(3000, most - pcm.size() / 2));
        if (n == 0) break;
        pcm.insert(pcm.end(), block.begin(), block.begin() + 2 * n);
    }
    return pcm;
}

TEST(PlayerApi, LoadsFromMemoryAndTellsAboutTheSong) {
    Handle h;
    const std::vector<uint8_t> archive = PackLhaArchive(BuildYmFile(TextSong()), "api.ym");
    ASSERT_EQ(plinkbox_load(h.p, archive.data(), archive.size()), PLINKBOX_OK);
    EXPECT_STREQ(plinkbox_error(h.p), "");
    EXPECT_STREQ(plinkbox_meta(h.p, "format"), "YM6!");
    EXPECT_STREQ(plinkbox_meta(h.p, "title"), "Api title");
    EXPECT_STREQ(plinkbox_meta(h.p, "author"), "Api author");
    EXPECT_STREQ(plinkbox_meta(h.p, "comment"), "Api comment");
    EXPECT_STREQ(plinkbox_meta(h.p, "container"), "lha");
    EXPECT_STREQ(plinkbox_meta(h.p, "method"), "-lh5-");
    EXPECT_STREQ(plinkbox_meta(h.p, "no such key"), "");
    EXPECT_EQ(plinkbox_frames(h.p), 120);
    EXPECT_EQ(plinkbox_loop_frame(h.p), 30);
    EXPECT_EQ(plinkbox_duration_ms(h.p), 2400);  // 120 frames at 50 per second
    unsigned char regs[14];
    ASSERT_EQ(plinkbox_registers(h.p, regs), PLINKBOX_OK);
    for (unsigned char r : regs) EXPECT_EQ(r, 0);  // the chip at rest before the first frame
    short pair[2];
    ASSERT_EQ(plinkbox_render(h.p, pair, 1), 1u);
    ASSERT_EQ(plinkbox_registers(h.p, regs), PLINKBOX_OK);
    const YmSongFile::Frame first = TextSong().frames[0];
    EXPECT_EQ(regs[0], first[0]);  // frame 0's tone period reached the chip
    EXPECT_EQ(regs[2], first[2]);

    const std::vector<uint8_t> raw = BuildYmFile(ComposedSong(YmVersion::Ym3, 40));
    ASSERT_EQ(plinkbox_load(h.p, raw.data(), raw.size()), PLINKBOX_OK);
    EXPECT_STREQ(plinkbox_meta(h.p, "format"), "YM3!");
    EXPECT_STREQ(plinkbox_meta(h.p, "container"), "raw");
    EXPECT_STREQ(plinkbox_meta(h.p, "method"), "");
    EXPECT_STREQ(plinkbox_meta(h.p, "title"), "");
}

// Defect: one string per player, so a printf of the title and the author (the README's example)
// read freed memory. Texts longer than any short-string buffer, held together; and texts come
// decoded: the title stored in UTF-8 as it is, the author stored in Latin-1 (0xE9, 0xF1) as
// UTF-8.
TEST(PlayerApi, TextsOfDifferentKeysStayValidTogetherAndComeAsUtf8) {
    Handle h;
    YmSongFile song = TextSong();
    song.title =
        "A title long enough to live on the heap: Caf\xc3\xa9 \xe2\x80\x93 \xc3\x91"
        "and\xc3\xba";
    song.author =
        "An author long enough to live on the heap: Jos\xe9 Pe\xf1"
        "a";
    const std::vector<uint8_t> archive = PackLhaArchive(BuildYmFile(song), "api.ym");
    ASSERT_EQ(plinkbox_load(h.p, archive.data(), archive.size()), PLINKBOX_OK);
    const char* title = plinkbox_meta(h.p, "title");
    const char* author = plinkbox_meta(h.p, "author");
    const char* comment = plinkbox_meta(h.p, "comment");
    const char* format = plinkbox_meta(h.p, "format");
    EXPECT_STREQ(title, song.title.c_str());
    EXPECT_STREQ(author,
                 "An author long enough to live on the heap: Jos\xc3\xa9 Pe\xc3\xb1"
                 "a");
    EXPECT_STREQ(comment, "Api comment");
    EXPECT_STREQ(format, "YM6!");
    EXPECT_STREQ(plinkbox_meta(h.p, "title"), song.title.c_str());  // asked again: the others stay
    EXPECT_STREQ(author,
                 "An author long enough to live on the heap: Jos\xc3\xa9 Pe\xc3\xb1"
                 "a");
}

TEST(PlayerApi, EachLoadFailureHasItsCodeAndKeepsThePreviousSong) {
    const std::vector<uint8_t> ym = BuildYmFile(ComposedSong(YmVersion::Ym3b, 50));
    const std::vector<uint8_t> archive = PackLhaArchive(ym, "song.ym");
    auto patched = [&](size_t at, const std::vector<uint8_t>& bytes) {
        return Patched(archive, at, bytes);
    };
    std::vector<uint8_t> badCrc = archive;
    badCrc[size_t{archive[0]} + 2 - 2] ^= 0x01;  // the level-0 header's stored CRC
    const std::string text = "not a song\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int code;
        const char* words;  // in the message
    };
    const Case cases[] = {
        {"empty", {}, PLINKBOX_ERROR_NOT_AN_ARCHIVE, "empty"},
        {"text", {text.begin(), text.end()}, PLINKBOX_ERROR_NOT_AN_ARCHIVE, "neither"},
        {"method", patched(2, {'-', 'l', 'h', '4', '-'}), PLINKBOX_ERROR_METHOD, "-lh4-"},
        {"size", patched(11, {0, 0, 0, 0}), PLINKBOX_ERROR_SIZE, "unpacked size 0"},
        {"damaged", patched(21, {200}), PLINKBOX_ERROR_DAMAGED, "damaged"},
        {"crc", badCrc, PLINKBOX_ERROR_CRC, "archive is damaged"},
        {"version", {'Y', 'M', '4', '!', 0, 0, 0, 0}, PLINKBOX_ERROR_UNKNOWN_VERSION, "YM4!"},
        {"truncated", {ym.begin(), ym.begin() + 7}, PLINKBOX_ERROR_TRUNCATED, "loop frame"},
    };
    Handle h;
    const std::vector<uint8_t> good = PackLhaArchive(BuildYmFile(TextSong()), "api.ym");
    ASSERT_EQ(plinkbox_load(h.p, good.data(), good.size()), PLINKBOX_OK);
    for (const Case& c : cases) {
        EXPECT_EQ(plinkbox_load(h.p, c.bytes.data(), c.bytes.size()), c.code) << c.what;
        EXPECT_NE(std::string(plinkbox_error(h.p)).find(c.words), std::string::npos)
            << c.what << ": " << plinkbox_error(h.p);
        EXPECT_EQ(plinkbox_frames(h.p), 120) << c.what;  // the song loaded before stays
        EXPECT_STREQ(plinkbox_meta(h.p, "title"), "Api title") << c.what;
    }
    const std::string dir = ::testing::TempDir() + "plinkbox-api-dir";
    std::filesystem::create_directories(dir);
    for (const std::string& path : {dir + "/missing.lzh", dir}) {
        EXPECT_EQ(plinkbox_load_file(h.p, path.c_str()), PLINKBOX_ERROR_IO) << path;
        EXPECT_EQ(std::string(plinkbox_error(h.p)).rfind(path, 0), 0u) << plinkbox_error(h.p);
    }
    std::filesystem::remove_all(dir);
    // A success clears the message.
    ASSERT_EQ(plinkbox_set_volume(h.p, 100), PLINKBOX_OK);
    EXPECT_STREQ(plinkbox_error(h.p), "");
}

TEST(PlayerApi, SettingsOutOfRangeAreBadArgumentsThatNameTheRange) {
    Handle h;
    struct Case {
        int (*set)(plinkbox_player*, int);
        int value;
        const char* range;
    };
    for (const Case& c :
         {Case{plinkbox_set_sample_rate, 7999, "8000..96000"},
          Case{plinkbox_set_sample_rate, 96001, "8000..96000"},
          Case{plinkbox_set_stereo, 7, "0..6"}, Case{plinkbox_set_stereo, -1, "0..6"},
          Case{plinkbox_set_volume, 256, "0..255"}, Case{plinkbox_set_mute, 8, "0..7"},
          Case{plinkbox_set_separation, 101, "0..100"},
          Case{plinkbox_set_separation, -1, "0..100"}}) {
        EXPECT_EQ(c.set(h.p, c.value), PLINKBOX_ERROR_BAD_ARGUMENT) << c.value;
        EXPECT_NE(std::string(plinkbox_error(h.p)).find(c.range), std::string::npos)
            << plinkbox_error(h.p);
    }
    EXPECT_EQ(plinkbox_separation(h.p), 100);
    ASSERT_EQ(plinkbox_set_separation(h.p, 0), PLINKBOX_OK);
    EXPECT_EQ(plinkbox_set_separation(h.p, 1000), PLINKBOX_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(plinkbox_separation(h.p), 0);
    EXPECT_EQ(plinkbox_separation(nullptr), 0);
    EXPECT_EQ(plinkbox_set_separation(nullptr, 50), PLINKBOX_ERROR_BAD_ARGUMENT);
    // The C++ class refuses alike and keeps the value it had.
    plinkbox::Player player;
    ASSERT_EQ(player.set_separation(55), plinkbox::Player::kOk);
    for (int bad : {-1, 101, INT_MIN, INT_MAX}) {
        EXPECT_EQ(player.set_separation(bad), PLINKBOX_ERROR_BAD_ARGUMENT) << bad;
        EXPECT_NE(player.error().find("0..100"), std::string::npos) << player.error();
        EXPECT_EQ(player.separation(), 55);
    }
    EXPECT_EQ(plinkbox_seek_ms(h.p, 100), PLINKBOX_ERROR_NO_SONG);
    const std::vector<uint8_t> raw = BuildYmFile(ComposedSong(YmVersion::Ym3, 40));
    ASSERT_EQ(plinkbox_load(h.p, raw.data(), raw.size()), PLINKBOX_OK);
    EXPECT_EQ(plinkbox_seek_ms(h.p, -1), PLINKBOX_ERROR_BAD_ARGUMENT);
}

// The timing: out of range is refused with the range named and nothing changed (the timing in
// use, the position, the duration); 0 and the ends of the ranges are taken.
TEST(PlayerApi, ClockAndFrameRateOutOfRangeAreRefusedAndChangeNothing) {
    Handle h;
    YmSongFile file = ComposedSong(YmVersion::Ym6, 120, 9);
    file.masterClock = 1773400;
    file.playerRate = 60;
    const std::vector<uint8_t> ym = BuildYmFile(file);
    ASSERT_EQ(plinkbox_load(h.p, ym.data(), ym.size()), PLINKBOX_OK);
    EXPECT_EQ(plinkbox_clock(h.p), 1773400);
    EXPECT_EQ(plinkbox_frame_rate(h.p), 60000);
    EXPECT_EQ(plinkbox_duration_ms(h.p), 2000);  // 120 frames at 60 per second
    ASSERT_EQ(plinkbox_seek_ms(h.p, 700), PLINKBOX_OK);
    struct Case {
        int (*set)(plinkbox_player*, long);
        long value;
        const char* range;
    };
    for (const Case& c : {Case{plinkbox_set_clock, 99999, "100000..4000000 Hz"},
                          Case{plinkbox_set_clock, 4000001, "100000..4000000 Hz"},
                          Case{plinkbox_set_clock, -1, "100000..4000000 Hz"},
                          Case{plinkbox_set_clock, LONG_MAX, "100000..4000000 Hz"},
                          Case{plinkbox_set_frame_rate, 999, "1000..1000000 mHz"},
                          Case{plinkbox_set_frame_rate, 1000001, "1000..1000000 mHz"},
                          Case{plinkbox_set_frame_rate, -50000, "1000..1000000 mHz"},
                          Case{plinkbox_set_frame_rate, LONG_MIN, "1000..1000000 mHz"}}) {
        EXPECT_EQ(c.set(h.p, c.value), PLINKBOX_ERROR_BAD_ARGUMENT) << c.value;
        EXPECT_NE(std::string(plinkbox_error(h.p)).find(c.range), std::string::npos)
            << plinkbox_error(h.p);
        EXPECT_EQ(plinkbox_clock(h.p), 1773400);
        EXPECT_EQ(plinkbox_frame_rate(h.p), 60000);
        EXPECT_EQ(plinkbox_position_ms(h.p), 700);
        EXPECT_EQ(plinkbox_duration_ms(h.p), 2000);
    }
    // The Pentagon's 48.828125 Hz, in whole millihertz; the duration follows at once, and the
    // position stays at the same frame (700 ms at 60 Hz is frame 42, 860 ms at 48.828 Hz).
    ASSERT_EQ(plinkbox_set_frame_rate(h.p, 48828), PLINKBOX_OK);
    EXPECT_STREQ(plinkbox_error(h.p), "");
    EXPECT_EQ(plinkbox_frame_rate(h.p), 48828);
    EXPECT_EQ(plinkbox_duration_ms(h.p), 2458);  // 120 / 48.828 s
    EXPECT_EQ(plinkbox_position_ms(h.p), 860);
    for (long hz : {100000L, 4000000L, 2000000L}) {
        ASSERT_EQ(plinkbox_set_clock(h.p, hz), PLINKBOX_OK) << hz;
        EXPECT_EQ(plinkbox_clock(h.p), hz);
        EXPECT_EQ(plinkbox_position_ms(h.p), 860);  // a clock keeps the time
    }
    for (long mhz : {1000L, 1000000L})
        ASSERT_EQ(plinkbox_set_frame_rate(h.p, mhz), PLINKBOX_OK) << mhz;
    // Set timing holds for the next song; 0 gives each song its own again.
    const std::vector<uint8_t> ym3 = BuildYmFile(ComposedSong(YmVersion::Ym3, 40));
    ASSERT_EQ(plinkbox_load(h.p, ym3.data(), ym3.size()), PLINKBOX_OK);
    EXPECT_EQ(plinkbox_clock(h.p), 2000000);
    EXPECT_EQ(plinkbox_frame_rate(h.p), 1000000);
    ASSERT_EQ(plinkbox_set_clock(h.p, 0), PLINKBOX_OK);
    ASSERT_EQ(plinkbox_set_frame_rate(h.p, 0), PLINKBOX_OK);
    EXPECT_EQ(plinkbox_frame_rate(h.p), 50000);  // a YM3! records none: 50 Hz
    EXPECT_EQ(plinkbox_duration_ms(h.p), 800);
    ASSERT_EQ(plinkbox_load(h.p, ym.data(), ym.size()), PLINKBOX_OK);
    EXPECT_EQ(plinkbox_clock(h.p), 1773400);
    EXPECT_EQ(plinkbox_set_clock(nullptr, 0), PLINKBOX_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(plinkbox_set_frame_rate(nullptr, 0), PLINKBOX_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(plinkbox_clock(nullptr), 0);
    EXPECT_EQ(plinkbox_frame_rate(nullptr), 0);
}

TEST(PlayerApi, NullPointersAreRefusedNotFollowed) {
    EXPECT_EQ(plinkbox_load(nullptr, "x", 1), PLINKBOX_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(plinkbox_load_file(nullptr, "x"), PLINKBOX_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(plinkbox_set_volume(nullptr, 3), PLINKBOX_ERROR_BAD_ARGUMENT);
    EXPECT_STREQ(plinkbox_error(nullptr), "");
    EXPECT_STREQ(plinkbox_meta(nullptr, "title"), "");
    EXPECT_EQ(plinkbox_render(nullptr, nullptr, 10), 0u);
    EXPECT_EQ(plinkbox_frames(nullptr), 0);
    EXPECT_EQ(plinkbox_registers(nullptr, nullptr), PLINKBOX_ERROR_BAD_ARGUMENT);
    plinkbox_destroy(nullptr);
    // With a player, each refusal leaves a message, and the next success clears it.
    Handle h;
    unsigned char regs[14];
    EXPECT_EQ(plinkbox_load(h.p, nullptr, 5), PLINKBOX_ERROR_BAD_ARGUMENT);
    EXPECT_STRNE(plinkbox_error(h.p), "");
    ASSERT_EQ(plinkbox_registers(h.p, regs), PLINKBOX_OK);
    EXPECT_STREQ(plinkbox_error(h.p), "");
    EXPECT_EQ(plinkbox_load_file(h.p, nullptr), PLINKBOX_ERROR_BAD_ARGUMENT);
    EXPECT_STREQ(plinkbox_error(h.p), "no file name");
    ASSERT_EQ(plinkbox_set_volume(h.p, 9), PLINKBOX_OK);
    EXPECT_STREQ(plinkbox_error(h.p), "");
    EXPECT_EQ(plinkbox_registers(h.p, nullptr), PLINKBOX_ERROR_BAD_ARGUMENT);
    EXPECT_STREQ(plinkbox_error(h.p), "no buffer for the registers");
    EXPECT_STREQ(plinkbox_meta(h.p, nullptr), "");
    short out[4];
    EXPECT_EQ(plinkbox_render(h.p, out, 2), 0u);  // no song
    EXPECT_EQ(plinkbox_position_ms(h.p), 0);
}

// A voice on the envelope is at the envelope's step, a fixed one at 2V + 1. Shape 13 rises
// 0..31 once and holds 31; with the longest period (65535) each of its steps lasts 65535 chip
// ticks of the 250,000 a second, so the rise takes 32 * 65535 / 250000 = 8.4 s and the level
// t seconds in is t * 250000 / 65535 - 1 (the shape starts one step below 0), give or take one.
TEST(PlayerApi, VoiceLevelsFollowTheEnvelope) {
    YmSongFile song;
    song.version = YmVersion::Ym3;
    YmSongFile::Frame frame{};
    frame[7] = 0x3F;                 // tones and noise off: only the levels matter
    frame[8] = 0x10;                 // A on the envelope
    frame[9] = 9;                    // B fixed at 9
    frame[10] = 0x10;                // C on the envelope
    frame[11] = frame[12] = 0xFF;    // envelope period 65535
    frame[13] = 0xFF;                // no shape write
    song.frames.assign(600, frame);  // 12 s
    song.frames[0][13] = 13;         // rise once, hold high
    const std::vector<uint8_t> ym = BuildYmFile(song);
    Handle h;
    ASSERT_EQ(plinkbox_load(h.p, ym.data(), ym.size()), PLINKBOX_OK);
    std::vector<short> pcm(2 * 44100);
    for (int second = 1; second <= 11; ++second) {
        ASSERT_EQ(plinkbox_render(h.p, pcm.data(), 44100), 44100u);
        unsigned char levels[3];
        ASSERT_EQ(plinkbox_voice_levels(h.p, levels), PLINKBOX_OK);
        const double rising = std::min(31.0, second * 250000.0 / 65535.0 - 1.0);
        EXPECT_NEAR(levels[0], rising, 1.0) << second << " s";
        EXPECT_EQ(levels[1], 2 * 9 + 1) << second << " s";
        EXPECT_EQ(levels[2], levels[0]) << second << " s";
    }
    unsigned char levels[3];
    ASSERT_EQ(plinkbox_voice_levels(h.p, levels), PLINKBOX_OK);
    EXPECT_EQ(levels[0], 31);  // held at the top after 8.4 s
    EXPECT_EQ(plinkbox_voice_levels(nullptr, levels), PLINKBOX_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(plinkbox_voice_levels(h.p, nullptr), PLINKBOX_ERROR_BAD_ARGUMENT);
}

// Full separation is the locked render: a player whose separation went to 0 and back to 100
// renders every lock song (played once, oversampled, 44100 Hz) exactly as locked; at 0 the same
// song has equal sides.
TEST(PlayerApi, FullSeparationRendersTheLockedRenders) {
    for (const std::string& name : LockSongNames()) {
        const std::vector<uint8_t> archive = LockSongArchive(name);
        Handle h;
        ASSERT_EQ(plinkbox_load(h.p, archive.data(), archive.size()), PLINKBOX_OK) << name;
        ASSERT_EQ(plinkbox_set_separation(h.p, 0), PLINKBOX_OK);
        const std::vector<int16_t> mono = RenderAll(h.p, 44100);
        for (size_t i = 0; i < mono.size(); i += 2)
            ASSERT_EQ(mono[i], mono[i + 1]) << name << " pair " << i / 2;
        ASSERT_EQ(plinkbox_set_separation(h.p, 100), PLINKBOX_OK);
        ASSERT_EQ(plinkbox_seek_ms(h.p, 0), PLINKBOX_OK);
        const std::vector<int16_t> pcm = RenderAll(h.p);
        const LockedRender* locked = FindLockedRender(name, 2, true, false);
        ASSERT_NE(locked, nullptr);
        EXPECT_EQ(pcm.size(), locked->values) << name;
        EXPECT_EQ(Fnv1a(pcm), locked->hash) << name;
    }
}

// The C API renders the locked renders: every lock song, rate code and mode, once and looped.
TEST(PlayerApi, RendersTheLockedRenders) {
    const uint32_t rates[3] = {11025, 22050, 44100};
    for (const std::string& name : LockSongNames()) {
        const std::vector<uint8_t> archive = LockSongArchive(name);
        for (uint8_t code = 0; code < 3; ++code) {
            for (bool oversampled : {false, true}) {
                for (bool loop : {false, true}) {
                    Handle h;
                    ASSERT_EQ(plinkbox_set_sample_rate(h.p, static_cast<int>(rates[code])),
                              PLINKBOX_OK);
                    ASSERT_EQ(plinkbox_set_quality(h.p, oversampled), PLINKBOX_OK);
                    ASSERT_EQ(plinkbox_set_loop(h.p, loop), PLINKBOX_OK);
                    ASSERT_EQ(plinkbox_load(h.p, archive.data(), archive.size()), PLINKBOX_OK)
                        << name;
                    const size_t most =
                        loop ? LoopedValues(static_cast<uint32_t>(plinkbox_frames(h.p)),
                                            rates[code]) /
                                   2
                             : SIZE_MAX;
                    const std::vector<int16_t> pcm = RenderAll(h.p, most);
                    const LockedRender* locked = FindLockedRender(name, code, oversampled, loop);
                    ASSERT_NE(locked, nullptr);
                    EXPECT_EQ(pcm.size(), locked->values) << name << " " << int(code);
                    EXPECT_EQ(Fnv1a(pcm), locked->hash)
                        << name << " " << int(code) << " " << oversampled << " " << loop;
                }
            }
        }
    }
}

TEST(PlayerApi, SeekAndPositionInMilliseconds) {
    Handle h;
    const std::vector<uint8_t> archive = PackLhaArchive(BuildYmFile(TextSong()), "api.ym");
    ASSERT_EQ(plinkbox_set_sample_rate(h.p, 48000), PLINKBOX_OK);
    ASSERT_EQ(plinkbox_load(h.p, archive.data(), archive.size()), PLINKBOX_OK);
    const std::vector<int16_t> whole = RenderAll(h.p);
    EXPECT_EQ(plinkbox_position_ms(h.p), 2400);
    ASSERT_EQ(plinkbox_seek_ms(h.p, 1234), PLINKBOX_OK);
    EXPECT_EQ(plinkbox_position_ms(h.p), 1234);
    const std::vector<int16_t> rest = RenderAll(h.p);
    const size_t dropped = 2 * size_t{1234} * 48000 / 1000;  // 59232 pairs, exactly
    ASSERT_EQ(rest.size(), whole.size() - dropped);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + static_cast<long>(dropped)));
}

// However far past the end, a seek leaves a song played once at its end: also where ms x rate
// passes 2^64 (2^62 ms x 44100 is a multiple of it) and at the largest position there is.
TEST(PlayerApi, SeekFarPastTheEndOfASongPlayedOnceEndsIt) {
    Handle h;
    const std::vector<uint8_t> raw = BuildYmFile(ComposedSong(YmVersion::Ym3, 40));
    ASSERT_EQ(plinkbox_load(h.p, raw.data(), raw.size()), PLINKBOX_OK);
    short pcm[2 * 64];
    for (int rate : {44100, 48000, 8000}) {
        ASSERT_EQ(plinkbox_set_sample_rate(h.p, rate), PLINKBOX_OK);
        for (long long ms : {801LL, 1LL << 40, (1LL << 62) + 500, LLONG_MAX}) {
            ASSERT_EQ(plinkbox_seek_ms(h.p, ms), PLINKBOX_OK);
            EXPECT_EQ(plinkbox_render(h.p, pcm, 64), 0u) << ms << " ms at " << rate << " Hz";
        }
    }
}

}  // namespace
