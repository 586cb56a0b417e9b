// The song loader: LHA archives of every method and header level and raw YM files, told apart by
// content; damaged archives (CRC, invalid stream, cut short) refused, or kept as far as they go
// with ignoreCrc; file-system failures as results; the level-1 extended-header chain bounded.
#include "loader/song_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "engine/ym_engine.h"
#include "loader/byte_order.h"
#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "tests/support/lh5_streams.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

constexpr LhaMethod kMethods[] = {LhaMethod::Lh0, LhaMethod::Lh5, LhaMethod::Lh6, LhaMethod::Lh7};
constexpr const char* kMethodNames[] = {"-lh0-", "-lh5-", "-lh6-", "-lh7-"};

struct Result {
    bool ok = false;
    LoadedSong loaded;
    LoadStatus status;
};

Result Load(const std::vector<uint8_t>& bytes, bool ignoreCrc = false,
            const std::string& name = "song.lzh") {
    Result r;
    LoadOptions options;
    options.ignoreCrc = ignoreCrc;
    r.ok = LoadSongBytes(bytes, name, options, r.loaded, r.status);
    return r;
}

std::vector<uint8_t> Bytes(const YmSong& song) {
    return std::vector<uint8_t>(song.bytes().begin(), song.bytes().end());
}

// Two songs are the same when every fact and every byte is; digidrums compare by place and size.
void ExpectSameSong(const YmSong& a, const YmSong& b, const std::string& what) {
    EXPECT_EQ(a.version, b.version) << what;
    EXPECT_EQ(Bytes(a), Bytes(b)) << what;
    EXPECT_EQ(a.frameData, b.frameData) << what;
    EXPECT_EQ(a.frameCount, b.frameCount) << what;
    EXPECT_EQ(a.loopFrame, b.loopFrame) << what;
    EXPECT_EQ(a.interleaved, b.interleaved) << what;
    EXPECT_EQ(a.attributes, b.attributes) << what;
    ASSERT_EQ(a.drums.size(), b.drums.size()) << what;
    for (size_t d = 0; d < a.drums.size(); ++d) {
        EXPECT_EQ(a.drums[d].DrumSize, b.drums[d].DrumSize) << what;
        EXPECT_EQ(a.drums[d].DrumData - a.bytes().data(), b.drums[d].DrumData - b.bytes().data())
            << what;
    }
    EXPECT_EQ(a.title, b.title) << what;
    EXPECT_EQ(a.author, b.author) << what;
    EXPECT_EQ(a.comment, b.comment) << what;
    EXPECT_EQ(a.masterClock, b.masterClock) << what;
    EXPECT_EQ(a.playerRate, b.playerRate) << what;
}

size_t DataStart(const std::vector<uint8_t>& level0) {
    return size_t{level0[0]} + 2;
}

std::string Hex(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

// ---- Every container -------------------------------------------------------------------------

TEST(SongLoader, RawYmFilesLoadAsTheirArchivesOfEveryMethodDo) {
    struct Case {
        YmVersion version;
        bool interleaved;
    };
    const Case cases[] = {{YmVersion::Ym2, true}, {YmVersion::Ym3, true},  {YmVersion::Ym3b, true},
                          {YmVersion::Ym5, true}, {YmVersion::Ym5, false}, {YmVersion::Ym6, true}};
    for (const Case& c : cases) {
        YmSongFile file = ComposedSong(c.version, 300);
        file.interleaved = c.interleaved;
        const std::vector<uint8_t> ym = BuildYmFile(file);
        const std::string what =
            std::string(YmIdentifier(c.version)) + (c.interleaved ? " i" : " f");

        const Result raw = Load(ym, false, "song.ym");
        ASSERT_TRUE(raw.ok) << what << ": " << raw.status.message;
        EXPECT_FALSE(raw.loaded.fromArchive) << what;
        EXPECT_FALSE(raw.loaded.damaged) << what;
        const YmSong& song = raw.loaded.song;
        EXPECT_EQ(song.version, c.version) << what;
        EXPECT_EQ(song.frameCount, 300u) << what;
        EXPECT_EQ(song.loopFrame,
                  c.version == YmVersion::Ym2 || c.version == YmVersion::Ym3 ? 0u : 75u)
            << what;
        EXPECT_EQ(song.interleaved, c.interleaved) << what;
        EXPECT_EQ(song.frames()(123, 7), file.frames[123][7]) << what;

        for (size_t m = 0; m < std::size(kMethods); ++m) {
            const std::string how = what + " " + kMethodNames[m];
            const Result packed = Load(PackLhaArchive(ym, "song.ym", kDefaultLhaTime, kMethods[m]));
            ASSERT_TRUE(packed.ok) << how << ": " << packed.status.message;
            EXPECT_TRUE(packed.loaded.fromArchive) << how;
            EXPECT_FALSE(packed.loaded.damaged) << how;
            ExpectSameSong(packed.loaded.song, song, how);
            const ArchiveFacts& facts = packed.loaded.archive;
            EXPECT_EQ(facts.method, kMethodNames[m]) << how;
            EXPECT_EQ(facts.headerLevel, 0) << how;
            EXPECT_EQ(facts.memberName, "song.ym") << how;
            EXPECT_EQ(facts.unpackedSize, ym.size()) << how;
            EXPECT_TRUE(facts.hasCrc) << how;
            EXPECT_EQ(facts.storedCrc, LhaCrc16(ym)) << how;
            EXPECT_EQ(facts.computedCrc, LhaCrc16(ym)) << how;
        }
    }
}

TEST(SongLoader, HeaderLevelsOneAndTwoGiveTheSameSongAndTheirNames) {
    const std::vector<uint8_t> ym = BuildYmFile(ComposedSong(YmVersion::Ym6, 200));
    const std::vector<uint8_t> level0 =
        PackLhaArchive(ym, "tune.ym", kDefaultLhaTime, LhaMethod::Lh6);
    const Result reference = Load(level0);
    ASSERT_TRUE(reference.ok) << reference.status.message;
    const std::vector<uint8_t> unixPerms = {0x50, 0xA4, 0x81};
    for (int level : {1, 2}) {
        const Result r = Load(Rewrapped(level0, level, {unixPerms}));
        ASSERT_TRUE(r.ok) << level << ": " << r.status.message;
        ExpectSameSong(r.loaded.song, reference.loaded.song, "level " + std::to_string(level));
        EXPECT_EQ(r.loaded.archive.headerLevel, level);
        EXPECT_EQ(r.loaded.archive.memberName, "tune.ym");
        EXPECT_EQ(r.loaded.archive.packedSize, reference.loaded.archive.packedSize);
        EXPECT_EQ(r.loaded.archive.storedCrc, LhaCrc16(ym));
    }
}

// ---- Damaged archives ------------------------------------------------------------------------

// A bit flipped in the packed data near its end: the stream still decodes (into other register
// values), only the CRC tells.
std::vector<uint8_t> FlippedDataBit(const std::vector<uint8_t>& archive) {
    for (size_t at = archive.size() - 8; at > DataStart(archive); --at) {
        std::vector<uint8_t> bad = archive;
        bad[at] ^= 0x10;
        if (Load(bad).status.failure == LoadFailure::CrcMismatch && Load(bad, true).ok) return bad;
    }
    ADD_FAILURE() << "no byte of the packed data flips into a valid stream";
    return archive;
}

TEST(SongLoader, CrcMismatchIsRefusedAsDamagedUnlessIgnored) {
    const std::vector<uint8_t> ym = BuildYmFile(ComposedSong(YmVersion::Ym5, 400));
    const std::vector<uint8_t> archive = PackLhaArchive(ym, "song.ym");
    std::vector<uint8_t> badCrc = archive;
    badCrc[DataStart(archive) - 2] ^= 0x01;  // the stored CRC's low byte
    const Result flippedCrc = Load(badCrc, true);
    EXPECT_EQ(flippedCrc.loaded.archive.computedCrc, LhaCrc16(ym));
    EXPECT_EQ(flippedCrc.loaded.archive.storedCrc, LhaCrc16(ym) ^ 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"stored CRC flipped", badCrc},
                          {"packed data flipped", FlippedDataBit(archive)}};
    for (const Case& c : cases) {
        const Result ignored = Load(c.bytes, true);
        ASSERT_TRUE(ignored.ok) << c.what << ": " << ignored.status.message;
        EXPECT_TRUE(ignored.loaded.damaged) << c.what;
        const ArchiveFacts& facts = ignored.loaded.archive;
        EXPECT_NE(facts.storedCrc, facts.computedCrc) << c.what;
        EXPECT_EQ(ignored.loaded.song.frameCount, 400u) << c.what;

        Result r;
        const Result first = Load(ym);  // a song loaded before stays as it was
        r.loaded = first.loaded;
        LoadOptions strict;
        EXPECT_FALSE(LoadSongBytes(c.bytes, "bad.lzh", strict, r.loaded, r.status)) << c.what;
        EXPECT_EQ(r.status.failure, LoadFailure::CrcMismatch) << c.what;
        EXPECT_EQ(r.status.message, "bad.lzh: archive is damaged (CRC-16 0x" +
                                        Hex(facts.computedCrc) + ", expected 0x" +
                                        Hex(facts.storedCrc) + ")");
        EXPECT_EQ(r.loaded.song.data, first.loaded.song.data) << c.what;

        // The exported play_ym's loader does not hold the CRC against a song, but records it.
        CYmEngine e;
        EXPECT_TRUE(e.LoadMemory(c.bytes, "bad.lzh")) << c.what << ": " << e.LoadResult.message;
        EXPECT_EQ(e.Loaded, 1) << c.what;
        ASSERT_NE(e.Song(), nullptr) << c.what;
        const ArchiveFacts& archive = e.Song()->archive;
        EXPECT_EQ(archive.storedCrc, ignored.loaded.archive.storedCrc) << c.what;
        EXPECT_EQ(archive.computedCrc, ignored.loaded.archive.computedCrc) << c.what;
        EXPECT_EQ(archive.method, "-lh5-") << c.what;
    }
}

// What a damaged member keeps with ignoreCrc: the first bytes of the song as it was, then zeros.
// Returns how many bytes were kept (the first that differs from the song).
size_t KeptPrefix(const std::vector<uint8_t>& got, const std::vector<uint8_t>& song) {
    const size_t kept = static_cast<size_t>(
        std::mismatch(got.begin(), got.end(), song.begin()).first - got.begin());
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(kept), got.end(),
                            [](uint8_t b) { return b == 0; }));
    return kept;
}

TEST(SongLoader, CutShortArchivesAreDamagedAndKeepWhatCameBefore) {
    YmSongFile file = ComposedSong(YmVersion::Ym6, 2000);
    file.interleaved = false;  // so a prefix of the song is its first frames, whole
    const std::vector<uint8_t> ym = BuildYmFile(file);
    const std::vector<uint8_t> converted = Bytes(Load(ym).loaded.song);  // digidrums as levels
    for (size_t m = 0; m < std::size(kMethods); ++m) {
        const std::vector<uint8_t> archive =
            PackLhaArchive(ym, "song.ym", kDefaultLhaTime, kMethods[m]);
        const size_t packed = archive.size() - 1 - DataStart(archive);
        std::vector<uint8_t> cut(
            archive.begin(), archive.begin() + static_cast<long>(DataStart(archive) + packed / 2));
        const Result r = Load(cut);
        EXPECT_FALSE(r.ok) << kMethodNames[m];
        EXPECT_EQ(r.status.failure, LoadFailure::DamagedStream) << kMethodNames[m];
        EXPECT_EQ(r.status.message,
                  "song.lzh: archive is damaged (cut short: " + std::to_string(packed / 2) +
                      " of " + std::to_string(packed) + " packed bytes present)");

        const Result kept = Load(cut, true);
        ASSERT_TRUE(kept.ok) << kMethodNames[m] << ": " << kept.status.message;
        EXPECT_TRUE(kept.loaded.damaged);
        const size_t prefix = KeptPrefix(Bytes(kept.loaded.song), converted);
        EXPECT_GT(prefix, ym.size() / 4) << kMethodNames[m];
        EXPECT_LT(prefix, ym.size()) << kMethodNames[m];
        if (kMethods[m] == LhaMethod::Lh0) {
            std::vector<uint8_t> expected(converted.begin(),
                                          converted.begin() + static_cast<long>(packed / 2));
            expected.resize(ym.size(), 0);
            EXPECT_EQ(Bytes(kept.loaded.song), expected);
        }
    }
    // A header claiming more than the stream holds: the stream runs out where the song ends.
    std::vector<uint8_t> claims = PackLhaArchive(ym, "song.ym");
    StoreLe32(&claims[11], static_cast<uint32_t>(ym.size() + 1000));
    const Result r = Load(claims);
    EXPECT_EQ(r.status.failure, LoadFailure::DamagedStream);
    EXPECT_EQ(r.status.message, "song.lzh: archive is damaged (the packed data runs out after " +
                                    std::to_string(ym.size()) + " of " +
                                    std::to_string(ym.size() + 1000) + " bytes)");
    // Cut inside the member header: nothing to keep.
    const std::vector<uint8_t> archive = PackLhaArchive(ym, "song.ym");
    for (size_t length : {size_t{10}, size_t{25}}) {
        const Result r =
            Load(std::vector<uint8_t>(archive.begin(), archive.begin() + static_cast<long>(length)),
                 true);
        EXPECT_FALSE(r.ok) << length;
        EXPECT_EQ(r.status.failure, LoadFailure::DamagedStream) << length;
        EXPECT_NE(r.status.message.find("archive is damaged"), std::string::npos)
            << r.status.message;
    }
}

// A valid block holding the first `good` bytes of `ym`, then a block whose tables are invalid.
std::vector<uint8_t> ValidThenInvalid(const std::vector<uint8_t>& ym, size_t good) {
    FixedCodeStream first;
    for (size_t i = 0; i < good; ++i) first.Literal(ym[i]);
    BitWriter bits;
    first.Write(bits);
    bits.Put(16, 1);
    bits.Put(5, 20);  // a length-code table of 20 entries: there are 19
    return bits.Bytes();
}

TEST(SongLoader, InvalidStreamIsDamagedAndKeepsTheBlocksBeforeIt) {
    YmSongFile file = ComposedSong(YmVersion::Ym5, 100);
    file.drums.clear();  // the bytes kept are then the file's own
    const std::vector<uint8_t> ym = BuildYmFile(file);
    const size_t good = ym.size() / 2;
    const std::vector<uint8_t> archive =
        Level0Archive(ValidThenInvalid(ym, good), static_cast<uint32_t>(ym.size()), "song.ym", -1,
                      "-lh5-", LhaCrc16(ym));
    const Result r = Load(archive);
    EXPECT_EQ(r.status.failure, LoadFailure::DamagedStream);
    EXPECT_EQ(r.status.message, "song.lzh: archive is damaged (invalid -lh5- data after " +
                                    std::to_string(good) + " bytes)");
    const Result kept = Load(archive, true);
    ASSERT_TRUE(kept.ok) << kept.status.message;
    EXPECT_TRUE(kept.loaded.damaged);
    std::vector<uint8_t> expected(ym.begin(), ym.begin() + static_cast<long>(good));
    expected.resize(ym.size(), 0);
    EXPECT_EQ(Bytes(kept.loaded.song), expected);
    // Damage before the parser has a song to read: the damage is the failure.
    const Result early =
        Load(Level0Archive(ValidThenInvalid(ym, 10), static_cast<uint32_t>(ym.size())), true);
    EXPECT_EQ(early.status.failure, LoadFailure::DamagedStream);
    EXPECT_EQ(early.status.message,
              "song.lzh: archive is damaged (invalid -lh5- data after 10 bytes)");
}

// ---- Refusals --------------------------------------------------------------------------------

TEST(SongLoader, RefusedInputs) {
    const std::vector<uint8_t> ym = BuildYmFile(ComposedSong(YmVersion::Ym3b, 50));
    const std::vector<uint8_t> archive = PackLhaArchive(ym, "song.ym");
    auto patched = [&](size_t at, const std::vector<uint8_t>& bytes) {
        return Patched(archive, at, bytes);
    };
    const std::string text = "Just some text, not a song at all.\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        LoadFailure failure;
        std::string message;
    };
    const Case cases[] = {
        {"empty", {}, LoadFailure::NotAnArchive, "x: empty file"},
        {"text", std::vector<uint8_t>(text.begin(), text.end()), LoadFailure::NotAnArchive,
         "x: neither an LHA archive nor a YM file"},
        {"YM4!",
         {'Y', 'M', '4', '!', 0, 0, 0, 0},
         LoadFailure::UnknownVersion,
         "x: unknown YM version \"YM4!\""},
        {"raw YM3b cut in its frames", std::vector<uint8_t>(ym.begin(), ym.begin() + 7),
         LoadFailure::TruncatedSong, "x: no room for the loop frame"},
        {"-lh4-", patched(2, {'-', 'l', 'h', '4', '-'}), LoadFailure::UnsupportedMethod,
         "x: packed with -lh4-, only -lh0-, -lh5-, -lh6- and -lh7- are supported"},
        {"escape in the method", patched(2, {'-', 'l', 0x1B, 'c', '-'}),
         LoadFailure::UnsupportedMethod,
         "x: packed with -l\\x1bc-, only -lh0-, -lh5-, -lh6- and -lh7- are supported"},
        {"header level 3", patched(20, {3}), LoadFailure::NotAnArchive,
         "x: LHA header level 3 is not supported"},
        {"unpacked size 0", patched(11, {0, 0, 0, 0}), LoadFailure::UnpackedSizeRefused,
         "x: unpacked size 0 is outside 1..67108864"},
        {"unpacked size 64 MiB + 1", patched(11, {1, 0, 0, 4}), LoadFailure::UnpackedSizeRefused,
         "x: unpacked size 67108865 is outside 1..67108864"},
        {"name longer than the header", patched(21, {200}), LoadFailure::DamagedStream,
         "x: archive is damaged (the member header does not hold its own fields)"},
    };
    for (const Case& c : cases) {
        const Result r = Load(c.bytes, true, "x");
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.status.failure, c.failure) << c.what;
        EXPECT_EQ(r.status.message, c.message) << c.what;
        EXPECT_EQ(r.status.message.find('\x1b'), std::string::npos) << c.what;
    }
}

TEST(SongLoader, RawSongAbove64MiBIsRefused) {
    std::vector<uint8_t> big(size_t{64} << 20, 0);
    std::copy_n("YM3!", 4, big.begin());
    EXPECT_TRUE(Load(big).ok);  // 64 MiB exactly: 4793490 frames of silence
    big.push_back(0);
    const Result r = Load(big, false, "big.ym");
    EXPECT_EQ(r.status.failure, LoadFailure::UnpackedSizeRefused);
    EXPECT_EQ(r.status.message, "big.ym: size 67108865 is outside 1..67108864");
}

TEST(SongLoader, ControlCharactersInNamesAndMethodsAreEscapedEverywhere) {
    std::vector<uint8_t> archive =
        PackLhaArchive(BuildYmFile(ComposedSong(YmVersion::Ym3, 10)), "s");
    archive[4] = 0x1B;  // "-l\x1b5-"
    CYmEngine e;
    EXPECT_FALSE(e.LoadMemory(archive, "a\nb.lzh"));
    EXPECT_EQ(e.LoadResult.message, "a\\x0ab.lzh: packed with -l\\x1b5-, only -lh5- is supported");
    const Result r = Load(archive, false, "a\nb.lzh");
    EXPECT_EQ(r.status.message.rfind("a\\x0ab.lzh: packed with -l\\x1b5-, only", 0), 0u)
        << r.status.message;
}

// ---- Files -----------------------------------------------------------------------------------

TEST(LoadSongFile, FileProblemsAreResultsWithOneLineEach) {
    TempDir dir;
    const std::string text = "Some text that is not a song.\n";
    const std::string song = dir.Write(
        "song.lzh", PackLhaArchive(BuildYmFile(ComposedSong(YmVersion::Ym5, 60)), "s.ym"));
    struct Case {
        std::string path;
        LoadFailure failure;
        std::string reason;
    };
    const Case cases[] = {
        {dir.path() + "/missing.lzh", LoadFailure::MissingFile, "no such file"},
        {dir.path() + "/no/such/dir/x.lzh", LoadFailure::MissingFile, "no such file"},
        {dir.Write("empty.lzh", {}), LoadFailure::NotAnArchive, "empty file"},
        {dir.Write("ten.lzh", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}),
         LoadFailure::NotAnArchive, "neither an LHA archive nor a YM file"},
        {dir.path() + "/", LoadFailure::ReadError, "is a directory"},
        {dir.Write("notes.txt", std::vector<uint8_t>(text.begin(), text.end())),
         LoadFailure::NotAnArchive, "neither an LHA archive nor a YM file"},
    };
    for (const Case& c : cases) {
        LoadedSong loaded;
        LoadStatus status;
        EXPECT_FALSE(LoadSongFile(c.path, {}, loaded, status)) << c.path;
        EXPECT_EQ(status.failure, c.failure) << c.path;
        EXPECT_EQ(status.message, c.path + ": " + c.reason);
    }
    LoadedSong loaded;
    LoadStatus status;
    ASSERT_TRUE(LoadSongFile(song, {}, loaded, status)) << status.message;
    EXPECT_TRUE(status.message.empty());
    EXPECT_EQ(loaded.song.title, "Composed song 1");
    EXPECT_EQ(loaded.archive.memberName, "s.ym");
}

// ---- The level-1 extended-header chain -------------------------------------------------------

class CountingInput final : public ArchiveInput {
  public:
    explicit CountingInput(std::span<const uint8_t> bytes) : inner_(bytes) {}
    void Seek(uint64_t offset) override {
        ++seeks;
        inner_.Seek(offset);
    }
    size_t Read(uint8_t* to, size_t count) override {
        ++reads;
        return inner_.Read(to, count);
    }
    int seeks = 0, reads = 0;

  private:
    MemoryInput inner_;
};

TEST(LhaHeader, Level1ChainIsBoundedAndReadWithoutSeekingPerLink) {
    const std::vector<uint8_t> ym = BuildYmFile(ComposedSong(YmVersion::Ym3, 40));
    const std::vector<uint8_t> level0 = PackLhaArchive(ym, "song.ym");
    const std::vector<uint8_t> tiny = {0x3F};  // a 3-byte link: type and the next size
    auto chain = [&](size_t links) {
        return Rewrapped(level0, 1, std::vector<std::vector<uint8_t>>(links, tiny));
    };

    const std::vector<uint8_t> longest = chain(kMaxLhaExtendedHeaders);
    EXPECT_TRUE(Load(longest).ok) << Load(longest).status.message;
    CYmEngine e;
    EXPECT_TRUE(e.LoadMemory(longest, "ok.lzh")) << e.LoadResult.message;

    // One link more, or hundreds of thousands: refused as damaged, reading the chain forward as far
    // as the bound and no farther.
    for (size_t links : {size_t{kMaxLhaExtendedHeaders + 1}, size_t{300000}}) {
        const std::vector<uint8_t> hostile = chain(links);
        CountingInput input(hostile);
        LhaMember member;
        LoadStatus status;
        EXPECT_EQ(ReadLhaHeader(input, "x.lzh", kAcceptAllLha, member, status),
                  LhaHeaderResult::Refused);
        EXPECT_EQ(status.failure, LoadFailure::DamagedStream);
        EXPECT_EQ(status.message, "x.lzh: archive is damaged (more than 64 extended headers)");
        EXPECT_LE(input.seeks, 1) << links;
        EXPECT_LE(input.reads, kMaxLhaExtendedHeaders + 2) << links;
        EXPECT_EQ(Load(hostile).status.failure, LoadFailure::DamagedStream) << links;
        EXPECT_FALSE(e.LoadMemory(hostile, "x.lzh")) << links;
        EXPECT_EQ(e.LoadResult.failure, LoadFailure::DamagedStream) << links;
    }

    // A chain larger than the packed size that is said to hold it.
    std::vector<uint8_t> overfull = chain(10);
    StoreLe32(&overfull[7], 20);
    const Result r = Load(overfull);
    EXPECT_EQ(r.status.failure, LoadFailure::DamagedStream);
    EXPECT_EQ(r.status.message,
              "song.lzh: archive is damaged (extended headers larger than the packed size)");
}

}  // namespace
