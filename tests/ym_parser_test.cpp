// The YM parser: every version, the song fields, digidrum levels, texts, loop rules and each
// class of refused song; then CYmEngine's loading of a parsed song (2 MHz, 50 Hz, the frame
// player bound) and what a refused one leaves. Songs are built in code.
#include "loader/ym_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "chip/ym_chip.h"
#include "engine/ym_engine.h"
#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "sequencer/sequencer.h"
#include "tests/support/lh5_streams.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

// Packs the YM bytes into an LHA archive whose only member is "song.ym" and loads that archive
// through the engine under the given name. The name, not the member, is what the engine puts in
// front of its failure messages, as RefusedSongs checks with "bad.lzh: ".
bool Load(CYmEngine& e, const std::vector<uint8_t>& ym, const std::string& name = "song.lzh") {
    return e.LoadMemory(PackLhaArchive(ym, "song.ym"), name);
}

// Parses the raw bytes directly, with no archive and no engine. A refusal fails the running test
// with the parser's message, and the song as it stood before the refusal is still returned.
YmSong ParsedBytes(const std::vector<uint8_t>& ym) {
    YmSong song;
    LoadStatus status;
    EXPECT_TRUE(ParseYmSong(ym, "song.ym", song, status)) << status.message;
    return song;
}

// The minimal valid "YM5!" file, byte by byte (numbers big-endian).
std::vector<uint8_t> MinimalYm5() {
    // Register data is interleaved, so each of the 16 rows holds one register for both frames.
    // Register r is 2r+1 in frame 0 and 2r+2 in frame 1: register 0 is 1 and 2, and register 15 is
    // 31 and 32.
    return {
        'Y',
        'M',
        '5',
        '!',  //  0 identifier
        'L',
        'e',
        'O',
        'n',
        'A',
        'r',
        'D',
        '!',  //  4 check text
        0x00,
        0x00,
        0x00,
        0x02,  // 12 FrameTotal 2
        0x00,
        0x00,
        0x00,
        0x01,  // 16 Attributes: interleaved, unsigned drums
        0x00,
        0x01,  // 20 DrumTotal 1
        0x00,
        0x1E,
        0x84,
        0x80,  // 22 MasterClock 2000000
        0x00,
        0x32,  // 26 PlayerRate 50
        0x00,
        0x00,
        0x00,
        0x01,  // 28 LoopStart 1
        0x00,
        0x02,  // 32 ExtraSize 2
        0xAA,
        0xBB,  // 34 extra data
        0x00,
        0x00,
        0x00,
        0x03,
        0x00,
        0x80,
        0xFF,  // 36 digidrum: size 3, samples at 40
        'T',
        0,
        'A',
        0,
        'C',
        0,  // 43 title, author, comment
        // 49 register data, 16 rows of 2 frames
        1,
        2,
        3,
        4,
        5,
        6,
        7,
        8,
        9,
        10,
        11,
        12,
        13,
        14,
        15,
        16,
        17,
        18,
        19,
        20,
        21,
        22,
        23,
        24,
        25,
        26,
        27,
        28,
        29,
        30,
        31,
        32,
    };
}

// 34 header bytes, 2 extra bytes, a 4-byte drum size with 3 samples, and "T\0A\0C\0": 34 + 2 + 7 +
// 6 = 49.
constexpr uint32_t kMinimalFrameData = 49;

TEST(YmParser, MinimalYm5Fixture) {
    const std::vector<uint8_t> ym = MinimalYm5();
    ASSERT_EQ(ym.size(), 81u);
    const YmSong song = ParsedBytes(ym);
    EXPECT_EQ(song.version, YmVersion::Ym5);
    EXPECT_EQ(song.frameCount, 2u);
    EXPECT_EQ(song.frameData, kMinimalFrameData);
    EXPECT_EQ(song.loopFrame, 1u);
    EXPECT_EQ(song.masterClock, 2000000u);
    EXPECT_EQ(song.playerRate, 50);
    EXPECT_EQ(song.title, "T");
    EXPECT_EQ(song.author, "A");
    EXPECT_EQ(song.comment, "C");
    const std::span<const uint8_t> data = song.bytes();
    ASSERT_EQ(data.size(), 81u);
    // Only the 34 header bytes are compared. From byte 40 on the drum samples are converted in
    // place, so the parsed bytes differ from the file there.
    EXPECT_TRUE(std::equal(ym.begin(), ym.begin() + 34, data.begin()));
    ASSERT_EQ(song.drums.size(), 1u);
    EXPECT_EQ(song.drums[0].DrumSize, 3);
    // The drum points into the song's own bytes, at the first sample after its 4-byte size, rather
    // than into a separate buffer.
    EXPECT_EQ(song.drums[0].DrumData, data.data() + 40);
    EXPECT_EQ(std::vector<uint8_t>(song.drums[0].DrumData, song.drums[0].DrumData + 3),
              (std::vector<uint8_t>{0, 13, 15}));  // unsigned 0, 128, 255
    // Byte 49 + 31 is the last byte of the file: register 15 of frame 1.
    EXPECT_EQ(data[kMinimalFrameData + 31], 32);   // register data untouched
}

// Frame f, register r is set to 2r+1+f, which the builder writes out as the fixture's interleaved
// rows. The drum is given as raw unsigned samples. The 2000000 Hz clock, the 50 Hz rate and the
// interleaved, unsigned attributes come from the YmSongFile defaults, since the build must equal
// the fixture byte for byte.
TEST(YmWriter, BuildsTheMinimalFixture) {
    YmSongFile song;
    song.version = YmVersion::Ym5;
    song.frames.resize(2);
    for (int r = 0; r < 16; ++r) {
        song.frames[0][r] = static_cast<uint8_t>(2 * r + 1);
        song.frames[1][r] = static_cast<uint8_t>(2 * r + 2);
    }
    song.loopFrame = 1;
    song.extraData = {0xAA, 0xBB};
    song.drums = {{0x00, 0x80, 0xFF}};
    song.title = "T";
    song.author = "A";
    song.comment = "C";
    EXPECT_EQ(BuildYmFile(song), MinimalYm5());
}

// Each version through the builder: frame count, where the register data starts, the fill
// procedure, and the register bytes where the players will look for them.
TEST(YmParser, EveryVersionAndLayout) {
    // expectedLoop is 0 for YM2 and YM3, which are read with loop frame 0. The other versions keep
    // the composed song's loop frame of 25.
    struct Case {
        YmVersion version;
        bool interleaved;
        uint32_t expectedLoop;
    };
    const Case cases[] = {
        {YmVersion::Ym2, true, 0},   {YmVersion::Ym3, true, 0},   {YmVersion::Ym3b, true, 25},
        {YmVersion::Ym5, true, 25},  {YmVersion::Ym5, false, 25}, {YmVersion::Ym6, true, 25},
        {YmVersion::Ym6, false, 25},
    };
    for (const Case& c : cases) {
        YmSongFile file = ComposedSong(c.version, 100);  // loop frame 100 / 4 = 25
        file.interleaved = c.interleaved;
        const std::string what =
            std::string(YmIdentifier(c.version)) + (c.interleaved ? " i" : " f");
        const YmSong song = ParsedBytes(BuildYmFile(file));
        const bool ym56 = c.version == YmVersion::Ym5 || c.version == YmVersion::Ym6;
        EXPECT_EQ(song.version, c.version) << what;
        // Only YM5 and YM6 can be non-interleaved; the other versions always read as interleaved.
        EXPECT_EQ(song.interleaved, !ym56 || c.interleaved) << what;
        EXPECT_EQ(song.frameCount, 100u) << what;
        EXPECT_EQ(song.loopFrame, c.expectedLoop) << what;
        // Header, two drums with their sizes, texts with their zero bytes.
        const size_t expectedData = ym56 ? 34 + (4 + 400) + (4 + 200) + file.title.size() +
                                               file.author.size() + file.comment.size() + 3
                                         : 4;
        EXPECT_EQ(song.frameData, expectedData) << what;
        // Register 7 of frame 57 where the version keeps it.
        const size_t at = ym56 && !c.interleaved ? song.frameData + 16 * 57 + 7
                                                 : song.frameData + 7 * song.frameCount + 57;
        EXPECT_EQ(song.bytes()[at], file.frames[57][7]) << what;
        if (ym56) {
            EXPECT_EQ(song.comment, "built in code") << what;
            ASSERT_EQ(song.drums.size(), 2u) << what;
            // The second drum's samples start 404 bytes after the first's: the first drum's 400
            // samples plus the second drum's 4-byte size.
            EXPECT_EQ(song.drums[1].DrumData, song.drums[0].DrumData + 404) << what;
        }
    }
}

// YM3 has no frame count field. The count is the bytes after the 4-byte identifier divided by 14,
// rounded down, so 13 trailing bytes give 1413 / 14 = 100 frames.
TEST(YmParser, Ym3FrameCountIgnoresBytesLeftOver) {
    YmSongFile file = ComposedSong(YmVersion::Ym3, 100);
    for (size_t extra : {size_t{0}, size_t{13}}) {
        file.trailer.assign(extra, 0x55);
        const std::vector<uint8_t> ym = BuildYmFile(file);
        ASSERT_EQ(ym.size(), 4 + 14 * 100 + extra);
        const YmSong song = ParsedBytes(ym);
        EXPECT_EQ(song.frameCount, 100u);
        EXPECT_EQ(song.frameData, 4u);
        EXPECT_EQ(song.loopFrame, 0u);
    }
}

// A loop frame at or past the 100 frames reads as 0, including values with the top bit set; 99 is
// kept. A YM3b file is the identifier, 14 bytes per frame and a 4-byte loop frame at the end, so 8
// + 1400 bytes.
TEST(YmParser, LoopFrames) {
    struct Case {
        YmVersion version;
        uint32_t loop;
        uint32_t expected;
    };
    const Case cases[] = {
        {YmVersion::Ym3b, 10, 10},        {YmVersion::Ym3b, 0xFFFFFFFF, 0},
        {YmVersion::Ym3b, 99, 99},        {YmVersion::Ym3b, 100, 0},
        {YmVersion::Ym3b, 0x7FFFFFFF, 0}, {YmVersion::Ym5, 0xFFFFFFFF, 0},
        {YmVersion::Ym5, 100, 0},         {YmVersion::Ym6, 0x80000000, 0},
        {YmVersion::Ym6, 42, 42},
    };
    for (const Case& c : cases) {
        YmSongFile file = ComposedSong(c.version, 100);
        file.loopFrame = c.loop;
        const std::vector<uint8_t> ym = BuildYmFile(file);
        if (c.version == YmVersion::Ym3b) {
            ASSERT_EQ(ym.size(), 8 + 14 * 100u);
        }
        EXPECT_EQ(ParsedBytes(ym).loopFrame, c.expected)
            << YmIdentifier(c.version) << " loop " << c.loop;
    }
}

// The extra data moves the title to 34 + 6 = 40. Only the comment is trimmed, but each text still
// takes its full stored length plus its zero byte: 8 + 5 + 11.
TEST(YmParser, ExtraDataIsSkippedBeforeTheTitle) {
    YmSongFile file;
    file.frames.resize(1);
    file.extraData.assign(6, 0xEE);
    file.title = "Title  ";  // trailing spaces stay
    file.author = " Au ";
    file.comment = "  hello \r\n";
    const YmSong song = ParsedBytes(BuildYmFile(file));
    EXPECT_EQ(song.bytes()[40], 'T');  // the title starts at 34 + 6
    EXPECT_EQ(song.title, "Title  ");
    EXPECT_EQ(song.author, " Au ");
    EXPECT_EQ(song.comment, "hello");
    EXPECT_EQ(song.frameData, 40u + 8 + 5 + 11);
}

// Empty texts take 1 byte each. The comment still takes its 4 stored characters plus a zero, 5
// bytes, though it trims to nothing.
TEST(YmParser, EmptyTextsTakeOneByteEach) {
    YmSongFile file;
    file.frames.resize(3);
    file.comment = " \t\r\n";  // trims to nothing
    const YmSong song = ParsedBytes(BuildYmFile(file));
    EXPECT_EQ(song.frameData, 34u + 1 + 1 + 5);
    EXPECT_EQ(song.title, "");
    EXPECT_EQ(song.comment, "");
}

// The parser keeps the recorded clock and rate, even though the engine plays at 2 MHz and 50 Hz
// whatever the header says.
TEST(YmParser, HeaderClockAndRateAreKept) {
    YmSongFile file;
    file.version = YmVersion::Ym6;
    file.frames.resize(10);
    file.masterClock = 1773400;
    file.playerRate = 60;
    const YmSong song = ParsedBytes(BuildYmFile(file));
    EXPECT_EQ(song.masterClock, 1773400u);
    EXPECT_EQ(song.playerRate, 60);
}

// Levels by the thresholds of the chip's level curve: v from 0 gives 0, 1 gives 1, 2 gives 2,
// 3, 4, 6, 10, 14, 20, 29, 42, 60, 86, 121, 169 and 227 start levels 3 to 15.
int ThresholdLevel(int v) {
    // Returns the highest k whose threshold is at most v. For example, 128 lies between 121 and
    // 169 and gives 13, 255 gives 15, and 5 gives 4.
    static const int thresholds[] = {0, 1, 2, 3, 4, 6, 10, 14, 20, 29, 42, 60, 86, 121, 169, 227};
    int level = 0;
    for (int k = 0; k < 16; ++k)
        if (v >= thresholds[k]) level = k;
    return level;
}

// Unsigned samples go straight through the thresholds. Signed samples are read as int8 plus 128,
// so byte 0x00 becomes 128 and level 13. 4-bit samples are kept unchanged and take precedence over
// the signed flag. The second drum holds every byte value, 0 to 255, so each mapping is checked in
// full.
TEST(YmParser, DigidrumConversion) {
    std::vector<uint8_t> every(256);
    for (int i = 0; i < 256; ++i) every[i] = static_cast<uint8_t>(i);
    struct Case {
        const char* what;
        bool isSigned, is4Bit;
        std::function<uint8_t(int byte)> expected;
    };
    const Case cases[] = {
        {"unsigned", false, false, [](int b) { return static_cast<uint8_t>(ThresholdLevel(b)); }},
        {"signed", true, false,
         [](int b) { return static_cast<uint8_t>(ThresholdLevel(static_cast<int8_t>(b) + 128)); }},
        {"4-bit", false, true, [](int b) { return static_cast<uint8_t>(b); }},
        {"4-bit wins over signed", true, true, [](int b) { return static_cast<uint8_t>(b); }},
    };
    for (const Case& c : cases) {
        YmSongFile song;
        song.frames.resize(1);
        song.signedDrums = c.isSigned;
        song.drums4Bit = c.is4Bit;
        song.drums = {{0x00, 0x80, 0xFF}, every};
        const YmSong parsed = ParsedBytes(BuildYmFile(song));
        const std::vector<DrumEntry>& drums = parsed.drums;
        ASSERT_EQ(drums.size(), 2u);
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(drums[1].DrumData[b], c.expected(b)) << c.what << " byte " << b;
        // The figures for 0, 128, 255 as bytes: unsigned 0/13/15; signed -128, 0, 127 are the
        // bytes 0x80, 0x00, 0x7F.
        if (!c.is4Bit && !c.isSigned) {
            // The three-sample drum is checked only in the unsigned case.
            EXPECT_EQ(std::vector<uint8_t>(drums[0].DrumData, drums[0].DrumData + 3),
                      (std::vector<uint8_t>{0, 13, 15}));
        }
    }
    // For these bytes, XOR with 0x80 equals the int8 value plus 128.
    EXPECT_EQ(ThresholdLevel(0x80 ^ 0x80), 0);   // signed -128
    EXPECT_EQ(ThresholdLevel(0x00 ^ 0x80), 13);  // signed 0
    EXPECT_EQ(ThresholdLevel(0x7F ^ 0x80), 15);  // signed 127
}

// One broken field per case, on the minimal fixture: the song is refused and nothing of the
// song loaded before it can play.
TEST(YmParser, RefusedSongs) {
    // Each case first loads a valid YM6 song, so the checks show that a refusal also drops that
    // earlier song. Afterwards Loaded is 0, SongData is null, Drums is empty and Song() is null.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> breakIt;
        LoadFailure failure;
    };
    const Case cases[] = {
        {"3 bytes",
         [](auto& y) {
             y = {'Y', 'M', '3'};
         },
         LoadFailure::TruncatedSong},
        {"YM3b of 7 bytes", [](auto& y) { y = {'Y', 'M', '3', 'b', 0, 0, 0}; },
         LoadFailure::TruncatedSong},
        {"YM3! without a whole frame",
         [](auto& y) {
             // 4 + 13 bytes: one byte short of a single 14-byte YM3 frame.
             y.assign(4 + 13, 0);
             y[0] = 'Y';
             y[1] = 'M';
             y[2] = '3';
             y[3] = '!';
         },
         LoadFailure::TruncatedSong},
        {"YM5! of 33 bytes", [](auto& y) { y.resize(33); }, LoadFailure::TruncatedSong},
        {"ExtraSize past the end",
         [](auto& y) {
             // An ExtraSize of 0xFFFF runs far past the 81 bytes.
             y[32] = 0xFF;
             y[33] = 0xFF;
         },
         LoadFailure::TruncatedSong},
        {"digidrum past the end", [](auto& y) { y[37] = 0x01; }, LoadFailure::TruncatedSong},
        {"digidrum size past the end",
         [](auto& y) {
             // With DrumTotal 2, the second drum's 4-byte size would start right after the first
             // drum's samples. Cutting the file to 45 bytes leaves no room for that size field.
             y[21] = 2;
             y.resize(45);
         },
         LoadFailure::TruncatedSong},
        {"comment without its zero", [](auto& y) { y.resize(48); }, LoadFailure::TruncatedSong},
        {"FrameTotal one too many", [](auto& y) { y[15] = 3; }, LoadFailure::TruncatedSong},
        {"FrameTotal 0", [](auto& y) { y[15] = 0; }, LoadFailure::TruncatedSong},
        {"YM4!", [](auto& y) { y[2] = '4'; }, LoadFailure::UnknownVersion},
        {"ym5! in lower case",
         [](auto& y) {
             // Identifiers are matched case for case, so "ym5!" counts as an unknown version.
             y[0] = 'y';
             y[1] = 'm';
         },
         LoadFailure::UnknownVersion},
    };
    for (const Case& c : cases) {
        CYmEngine e;
        ASSERT_TRUE(Load(e, BuildYmFile(ComposedSong(YmVersion::Ym6, 50))));
        std::vector<uint8_t> ym = MinimalYm5();
        c.breakIt(ym);
        EXPECT_FALSE(Load(e, ym, "bad.lzh")) << c.what;
        EXPECT_EQ(e.LoadResult.failure, c.failure) << c.what;
        // rfind from position 0 tests that the message begins with the archive name and a colon.
        EXPECT_EQ(e.LoadResult.message.rfind("bad.lzh: ", 0), 0u) << e.LoadResult.message;
        EXPECT_EQ(e.Loaded, 0) << c.what;
        EXPECT_EQ(e.sequencer.SongData, nullptr) << c.what;
        EXPECT_TRUE(e.sequencer.Drums.empty()) << c.what;
        EXPECT_EQ(e.Song(), nullptr) << c.what;
    }
}

TEST(YmParser, UnknownVersionIsNamedInTheMessage) {
    std::vector<uint8_t> ym = MinimalYm5();
    ym[2] = '4';
    CYmEngine e;
    EXPECT_FALSE(Load(e, ym));
    EXPECT_EQ(e.LoadResult.failure, LoadFailure::UnknownVersion);
    // The message quotes the four identifier bytes as read.
    EXPECT_EQ(e.LoadResult.message, "song.lzh: unknown YM version \"YM4!\"");
}

// The engine binds what the parser read and plays it at 2 MHz and 50 Hz, whatever the header
// records: every frame once (a frame is 20 ms), from the song's loop frame on when looping.
TEST(LoadFile, BindsTheSongAt2MHzAnd50Hz) {
    // Each song records a 1773400 Hz clock and a 60 Hz rate, and the engine still uses 2000000 and
    // 50 Hz. The duration is 100 frames times 20 ms = 2000 ms.
    struct Case {
        YmVersion version;
    };
    const Case cases[] = {{YmVersion::Ym3}, {YmVersion::Ym3b}, {YmVersion::Ym5}, {YmVersion::Ym6}};
    for (const Case& c : cases) {
        YmSongFile file = ComposedSong(c.version, 100);
        file.masterClock = 1773400;
        file.playerRate = 60;
        CYmEngine e;
        ASSERT_TRUE(Load(e, BuildYmFile(file))) << e.LoadResult.message;
        const YmSong& song = e.Song()->song;
        const char* what = YmIdentifier(c.version);
        EXPECT_EQ(e.Loaded, 1) << what;
        EXPECT_EQ(e.LoadResult.failure, LoadFailure::None) << what;
        EXPECT_EQ(e.sequencer.Version, c.version) << what;
        // The sequencer reads the parsed song's own bytes, at the same address and size.
        EXPECT_EQ(e.sequencer.SongData, song.bytes().data()) << what;
        EXPECT_EQ(e.sequencer.SongSize, song.bytes().size()) << what;
        EXPECT_EQ(e.sequencer.FrameData, song.frameData) << what;
        EXPECT_EQ(e.sequencer.FrameCount, 100u) << what;
        EXPECT_EQ(e.sequencer.LoopFrame, song.loopFrame) << what;
        EXPECT_EQ(e.sequencer.FramesToPlay, 100u) << what;
        EXPECT_EQ(e.sequencer.Drums.size(), song.drums.size()) << what;
        EXPECT_EQ(e.sequencer.ChipClock, 2000000u) << what;
        EXPECT_EQ(e.sequencer.FrameRate, 50000u) << what;
        EXPECT_EQ(e.DurationMs, 2000) << what;
    }
}

// A missing file after a successful load also clears the earlier song. The failure message is the
// path followed by ": no such file".
TEST(LoadFile, FailedUnpackAfterASuccessLeavesNothingLoaded) {
    TempDir dir;
    const std::string good = dir.Write(
        "good.lzh", PackLhaArchive(BuildYmFile(ComposedSong(YmVersion::Ym5, 60)), "g.ym"));
    CYmEngine e;
    ASSERT_TRUE(e.LoadFile(good));
    EXPECT_EQ(e.Song()->song.title, "Composed song 1");
    const std::string missing = dir.path() + "/missing.lzh";
    EXPECT_FALSE(e.LoadFile(missing));
    EXPECT_EQ(e.LoadResult.failure, LoadFailure::MissingFile);
    EXPECT_EQ(e.LoadResult.message, missing + ": no such file");
    EXPECT_EQ(e.Loaded, 0);
    EXPECT_EQ(e.Song(), nullptr);
}

// A loaded song renders: one fill writes a whole block (the song is longer than one).
TEST(LoadFile, LoadedSongsRenderABlock) {
    for (YmVersion v : {YmVersion::Ym3, YmVersion::Ym3b, YmVersion::Ym5, YmVersion::Ym6}) {
        CYmEngine e;
        ASSERT_TRUE(Load(e, BuildYmFile(ComposedSong(v, 300))));
        // The song is rewound before the first fill.
        e.Rewind();
        EXPECT_EQ(e.FillBuffer(e.Buffer1.get()), CYmEngine::kBlockValues) << YmIdentifier(v);
    }
}

// ---- The parser's song value ---------------------------------------------------------------

YmSong Parsed(const YmSongFile& file) {
    // Same as ParsedBytes, but the song is first built from a YmSongFile.
    YmSong song;
    LoadStatus status;
    EXPECT_TRUE(ParseYmSong(BuildYmFile(file), "song.ym", song, status)) << status.message;
    return song;
}

// The layout is read once: frames() gives frame f's byte r wherever the file keeps it.
TEST(YmSong, FramesReadTheSameInEveryLayout) {
    struct Case {
        YmVersion version;
        bool interleaved;
        uint8_t width;
    };
    // Frames are 14 bytes wide for YM3 and 16 for YM5 and YM6. frames(f, r) hides whether the data
    // is interleaved.
    for (const Case c : {Case{YmVersion::Ym3, true, 14}, Case{YmVersion::Ym5, true, 16},
                         Case{YmVersion::Ym6, false, 16}}) {
        YmSongFile file = ComposedSong(c.version, 90);
        file.interleaved = c.interleaved;
        const YmSong song = Parsed(file);
        const YmFrameView frames = song.frames();
        EXPECT_EQ(song.interleaved, c.interleaved);
        ASSERT_EQ(frames.count, 90u);
        EXPECT_EQ(frames.width, c.width);
        EXPECT_EQ(frames.base, song.bytes().data() + song.frameData);
        for (uint32_t f = 0; f < 90; ++f)
            for (unsigned r = 0; r < c.width; ++r)
                ASSERT_EQ(frames(f, r), file.frames[f][r])
                    << YmIdentifier(c.version) << " frame " << f << " byte " << r;
    }
}

// Copies share one block of converted bytes. Once the original is gone, the copy holds the only
// reference, with a use count of 1, so drum pointers taken from the original still point at live,
// converted samples.
TEST(YmSong, CopiesShareTheConvertedBytes) {
    YmSongFile file = ComposedSong(YmVersion::Ym6, 20);
    file.drums = {{0x00, 0x80, 0xFF}};
    auto original = std::make_unique<YmSong>(Parsed(file));
    const YmSong copy = *original;
    const uint8_t* samples = original->drums[0].DrumData;
    original.reset();
    EXPECT_EQ(copy.drums[0].DrumData, samples);  // the same bytes, still alive
    EXPECT_EQ(std::vector<uint8_t>(samples, samples + 3), (std::vector<uint8_t>{0, 13, 15}));
    EXPECT_EQ(copy.data.use_count(), 1);
}

TEST(YmSong, VersionsAndWhatTheRecordingSays) {
    YmSongFile ym2;
    ym2.version = YmVersion::Ym2;
    ym2.frames.resize(5);
    const YmSong a = Parsed(ym2);
    // YM2 has no clock, rate or text fields, so those stay unset or empty.
    EXPECT_EQ(a.version, YmVersion::Ym2);  // handled as "YM3!", but still told apart
    EXPECT_FALSE(a.masterClock.has_value());
    EXPECT_FALSE(a.playerRate.has_value());
    EXPECT_EQ(a.title, "");

    YmSongFile ym5;
    ym5.frames.resize(5);
    ym5.masterClock = 1773400;
    ym5.playerRate = 60;
    ym5.signedDrums = true;
    ym5.comment = "  hi \r\n";
    const YmSong b = Parsed(ym5);
    EXPECT_EQ(b.version, YmVersion::Ym5);
    EXPECT_EQ(b.masterClock, 1773400u);
    EXPECT_EQ(b.playerRate, 60);
    // Setting signedDrums adds its attribute bit next to the interleaved bit.
    EXPECT_EQ(b.attributes, kAttrInterleaved | kAttrSignedDrums);
    EXPECT_EQ(b.comment, "hi");
}

TEST(YmSong, RefusalLeavesTheSongAsItWas) {
    YmSong song = Parsed(ComposedSong(YmVersion::Ym5, 10));
    const auto data = song.data;
    std::vector<uint8_t> bad = MinimalYm5();
    // Cut to 40 bytes, the drum's size field at offsets 36 to 39 still fits, but its 3 samples
    // from offset 40 on do not.
    bad.resize(40);
    LoadStatus status;
    EXPECT_FALSE(ParseYmSong(bad, "bad.ym", song, status));
    EXPECT_EQ(status.failure, LoadFailure::TruncatedSong);
    EXPECT_EQ(status.message,
              "bad.ym: digidrum runs past the end");  // its size fits, its 3 samples not
    // A refused parse leaves the output song untouched: the same shared data and the same frame
    // count.
    EXPECT_EQ(song.data, data);
    EXPECT_EQ(song.frameCount, 10u);
}

}  // namespace
