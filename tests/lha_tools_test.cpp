// The packer and the decoder against two independent LHA implementations, run as commands:
// jlha (writes level-0, 1 and 2 headers) and lhasa (checks CRC-16 and header checksum).
// Also the packer's own promises: valid header fields, CRC-16, and round trips.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "engine/ym_engine.h"
#include "loader/byte_order.h"
#include "loader/lha_packer.h"
#include "loader/song_loader.h"
#include "tests/support/lh5_streams.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

struct Song {
    std::string what;
    std::vector<uint8_t> bytes;
    bool music;  // a real song: counts for the size comparison
};

std::vector<Song> TestSongs() {
    std::vector<Song> songs;
    songs.push_back({"YM3! 3000 frames", BuildYmFile(ComposedSong(YmVersion::Ym3, 3000, 1)), true});
    songs.push_back(
        {"YM3b 1500 frames", BuildYmFile(ComposedSong(YmVersion::Ym3b, 1500, 2)), true});
    songs.push_back(
        {"YM5! interleaved 3000 frames", BuildYmFile(ComposedSong(YmVersion::Ym5, 3000, 3)), true});
    YmSongFile frameByFrame = ComposedSong(YmVersion::Ym6, 2500, 4);
    frameByFrame.interleaved = false;
    songs.push_back({"YM6! frame by frame 2500 frames", BuildYmFile(frameByFrame), true});
    std::vector<uint8_t> noise(20000);
    uint32_t x = 99;
    for (uint8_t& b : noise) {
        x = x * 1664525 + 1013904223;
        b = static_cast<uint8_t>(x >> 24);
    }
    songs.push_back({"20000 incompressible bytes", noise, false});
    songs.push_back({"one byte", {'Y'}, false});
    songs.push_back({"100000 equal bytes", std::vector<uint8_t>(100000, 7), false});
    return songs;
}

std::string Shell(const std::string& s) {
    return "'" + s + "'";
}

// Runs a command, returns its exit status and (in `output`) what it printed.
int RunCommand(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    const int status = pclose(pipe);
    if (output != nullptr) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> OurUnpack(const std::vector<uint8_t>& archive) {
    UnpackedMember member;
    LoadStatus status;
    if (!UnpackLhaMember(archive, "archive.lzh", EngineLoadOptions(), member, status)) {
        ADD_FAILURE() << status.message;
        return {};
    }
    return member.bytes;
}

// Archives jlha writes with header levels 0, 1 and 2 decode with our decoder to the bytes that
// lhasa extracts from them.
TEST(LhaTools, JlhaArchivesDecodeToWhatLhasaExtracts) {
    for (const Song& song : TestSongs()) {
        TempDir dir;
        dir.Write("song.ym", song.bytes);
        for (int level = 0; level <= 2; ++level) {
            const std::string n = std::to_string(level);
            const std::string archive = "j" + n + ".lzh";
            const std::string out = dir.path() + "/x" + n;
            std::string log;
            ASSERT_EQ(RunCommand("cd " + Shell(dir.path()) + " && jlha c" + std::to_string(level) +
                                     " " + archive + " song.ym",
                                 &log),
                      0)
                << log;
            const std::vector<uint8_t> bytes = ReadFileBytes(dir.path() + "/" + archive);
            ASSERT_GT(bytes.size(), 22u);
            EXPECT_EQ(bytes[20], level) << song.what;
            if (std::string(bytes.begin() + 2, bytes.begin() + 7) != "-lh5-") {
                // jlha stores what does not shrink (-lh0-); we refuse those by design.
                EXPECT_FALSE(song.music) << song.what << " stored by jlha";
                continue;
            }
            ASSERT_EQ(
                RunCommand("lhasa xqfw=" + Shell(out) + " " + Shell(dir.path() + "/" + archive),
                           &log),
                0)
                << log;
            const std::vector<uint8_t> extracted = ReadFileBytes(out + "/song.ym");
            EXPECT_EQ(extracted, song.bytes) << song.what << " level " << level;
            EXPECT_EQ(OurUnpack(bytes), extracted) << song.what << " level " << level;
        }
    }
}

// Our archives: lhasa finds the member (header checksum), checks its CRC-16 and extracts the
// original bytes; jlha extracts them too; and our decoder reads them back.
TEST(LhaTools, PackerArchivesAreReadByLhasaAndJlha) {
    for (const Song& song : TestSongs()) {
        TempDir dir;
        const std::vector<uint8_t> archive = PackLhaArchive(song.bytes, "song.ym");
        const std::string file = dir.Write("ours.lzh", archive);
        std::string log;
        EXPECT_EQ(RunCommand("lhasa t " + Shell(file), &log), 0) << song.what << ": " << log;
        EXPECT_NE(log.find("Tested"), std::string::npos) << song.what << ": " << log;
        ASSERT_EQ(RunCommand("lhasa xqfw=" + Shell(dir.path() + "/l") + " " + Shell(file), &log), 0)
            << log;
        EXPECT_EQ(ReadFileBytes(dir.path() + "/l/song.ym"), song.bytes) << song.what;
        ASSERT_EQ(RunCommand("jlha xqfw=" + Shell(dir.path() + "/j") + " " + Shell(file), &log), 0)
            << log;
        EXPECT_EQ(ReadFileBytes(dir.path() + "/j/song.ym"), song.bytes) << song.what;
        EXPECT_EQ(OurUnpack(archive), song.bytes) << song.what;
    }
}

TEST(LhaTools, PackerIsWithin3PercentOfJlha) {
    for (const Song& song : TestSongs()) {
        if (!song.music) continue;
        TempDir dir;
        dir.Write("song.ym", song.bytes);
        ASSERT_EQ(RunCommand("cd " + Shell(dir.path()) + " && jlha c0 j.lzh song.ym"), 0);
        const size_t theirs = ReadFileBytes(dir.path() + "/j.lzh").size();
        const size_t ours = PackLhaArchive(song.bytes, "song.ym").size();
        std::printf("%-34s %7zu bytes: ours %6zu, jlha %6zu (%+.2f %%)\n", song.what.c_str(),
                    song.bytes.size(), ours, theirs, 100.0 * (double(ours) / double(theirs) - 1));
        EXPECT_LE(ours * 100, theirs * 103) << song.what;
    }
}

// A "YM3!" file of 16 letters in random order (so that every method shrinks it) whose bytes
// repeat 40000 bytes back: only a 64 KiB window (-lh7-) reaches the repeats, a 32 KiB one
// (-lh6-) reaches those of the last part.
std::vector<uint8_t> FarRepeats() {
    std::vector<uint8_t> noise(40000);
    uint32_t x = 7;
    for (uint8_t& b : noise) {
        x = x * 1664525 + 1013904223;
        b = static_cast<uint8_t>('a' + (x >> 28));
    }
    std::vector<uint8_t> ym(4 + 2 * noise.size());
    std::copy_n("YM3!", 4, ym.begin());
    std::copy(noise.begin(), noise.end(), ym.begin() + 4);
    std::copy(noise.begin(), noise.end(), ym.begin() + 4 + static_cast<long>(noise.size()));
    for (size_t i = 40004; i < ym.size(); i += 1000) ym[i] ^= 0x5A;          // not a plain copy
    for (size_t i = 0; i < 20000; ++i) ym.push_back(ym[ym.size() - 20000]);  // 20000 back
    while ((ym.size() - 4) % 14 != 0) ym.push_back(0);
    return ym;
}

// What the LHA tools write with every method (-lh5-, -lh6-, -lh7-, and -lh0- stored) and header
// level loads through the song loader as exactly the bytes lhasa extracts, with the archive's
// facts read right.
TEST(LhaTools, EveryMethodAndLevelLoadsAsLhasaExtracts) {
    struct Data {
        const char* what;
        std::vector<uint8_t> ym;
    };
    const Data songs[] = {{"far repeats", FarRepeats()}};  // music at -lh5-: the test above
    struct Method {
        const char* option;
        const char* name;
    };
    const Method methods[] = {{"o5", "-lh5-"}, {"o6", "-lh6-"}, {"o7", "-lh7-"}, {"z", "-lh0-"}};
    for (const Data& song : songs) {
        TempDir dir;
        dir.Write("song.ym", song.ym);
        for (const Method& method : methods) {
            for (int level = 0; level <= 2; ++level) {
                const std::string what =
                    std::string(song.what) + " " + method.name + " level " + std::to_string(level);
                const std::string archive = dir.path() + "/a.lzh";
                std::remove(archive.c_str());
                std::string log;
                ASSERT_EQ(RunCommand("cd " + Shell(dir.path()) + " && jlha c" +
                                         std::to_string(level) + method.option + " a.lzh song.ym",
                                     &log),
                          0)
                    << log;
                const std::vector<uint8_t> bytes = ReadFileBytes(archive);
                ASSERT_GT(bytes.size(), 22u) << what;
                ASSERT_EQ(std::string(bytes.begin() + 2, bytes.begin() + 7), method.name) << what;
                ASSERT_EQ(bytes[20], level) << what;
                const std::string out = dir.path() + "/x";
                ASSERT_EQ(RunCommand("rm -rf " + Shell(out) + " && lhasa xqfw=" + Shell(out) + " " +
                                         Shell(archive),
                                     &log),
                          0)
                    << log;
                const std::vector<uint8_t> extracted = ReadFileBytes(out + "/song.ym");
                ASSERT_EQ(extracted, song.ym) << what;

                LoadedSong loaded;
                LoadStatus status;
                ASSERT_TRUE(LoadSongBytes(bytes, "a.lzh", {}, loaded, status))
                    << what << ": " << status.message;
                EXPECT_TRUE(std::equal(extracted.begin(), extracted.end(),
                                       loaded.song.bytes().begin(), loaded.song.bytes().end()))
                    << what;
                const ArchiveFacts& facts = loaded.archive;
                EXPECT_EQ(facts.method, method.name) << what;
                EXPECT_EQ(facts.headerLevel, level) << what;
                EXPECT_EQ(facts.memberName, "song.ym") << what;
                EXPECT_EQ(facts.unpackedSize, song.ym.size()) << what;
                EXPECT_TRUE(facts.hasCrc) << what;
                EXPECT_EQ(facts.storedCrc, facts.computedCrc) << what;
            }
        }
    }
}

// Our packer's -lh6-, -lh7- and -lh0- archives: lhasa checks and extracts them.
TEST(LhaTools, PackerArchivesOfEveryMethodAreReadByLhasa) {
    const std::vector<uint8_t> ym = FarRepeats();
    for (LhaMethod method : {LhaMethod::Lh0, LhaMethod::Lh6, LhaMethod::Lh7}) {
        TempDir dir;
        const std::vector<uint8_t> archive = PackLhaArchive(ym, "song.ym", kDefaultLhaTime, method);
        const std::string file = dir.Write("ours.lzh", archive);
        std::string log;
        EXPECT_EQ(RunCommand("lhasa t " + Shell(file), &log), 0) << log;
        ASSERT_EQ(RunCommand("lhasa xqfw=" + Shell(dir.path() + "/l") + " " + Shell(file), &log), 0)
            << log;
        EXPECT_EQ(ReadFileBytes(dir.path() + "/l/song.ym"), ym) << static_cast<int>(method);
    }
    // The wider windows reach the repeats 40000 bytes back.
    const size_t lh5 = PackLhaArchive(ym, "s", kDefaultLhaTime, LhaMethod::Lh5).size();
    const size_t lh7 = PackLhaArchive(ym, "s", kDefaultLhaTime, LhaMethod::Lh7).size();
    EXPECT_LT(lh7 + 15000, lh5);
}

// ---- The packer's header ---------------------------------------------------------------------

TEST(LhaPacker, Crc16CheckValue) {
    const std::string digits = "123456789";  // CRC-16/ARC of these is 0xBB3D
    EXPECT_EQ(LhaCrc16({reinterpret_cast<const uint8_t*>(digits.data()), digits.size()}), 0xBB3D);
}

TEST(LhaPacker, Level0HeaderFields) {
    const std::vector<uint8_t> song = BuildYmFile(ComposedSong(YmVersion::Ym3, 200));
    const std::string name = "twelve__.ym!";
    const std::vector<uint8_t> a = PackLhaArchive(song, name);
    ASSERT_EQ(a[0], 34);  // 22 + 12 name bytes
    uint8_t sum = 0;
    for (int i = 2; i < 36; ++i) sum = static_cast<uint8_t>(sum + a[i]);
    EXPECT_EQ(a[1], sum);
    EXPECT_EQ(std::string(a.begin() + 2, a.begin() + 7), "-lh5-");
    EXPECT_EQ(LoadLe32(&a[7]), a.size() - 36 - 1);  // data between the header and the end mark
    EXPECT_EQ(LoadLe32(&a[11]), song.size());
    EXPECT_EQ(a[20], 0);
    EXPECT_EQ(a[21], 12);
    EXPECT_EQ(std::string(a.begin() + 22, a.begin() + 34), name);
    EXPECT_EQ(LoadLe16(&a[34]), LhaCrc16(song));
    EXPECT_EQ(a.back(), 0);  // end of archive
}

TEST(LhaPacker, RoundTripsAtChunkSizes) {
    for (size_t size :
         {size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{16384}, size_t{300000}}) {
        // Text-like bytes with repeats near and far, so matches straddle the window edge.
        std::vector<uint8_t> data(size);
        uint32_t x = static_cast<uint32_t>(size);
        for (size_t i = 0; i < size; ++i) {
            x = x * 1103515245 + 12345;
            data[i] = (i >= 8192 && (x >> 20) % 4 == 0) ? data[i - 8192 + (x >> 28)]
                                                        : static_cast<uint8_t>('a' + (x >> 16) % 8);
        }
        EXPECT_EQ(OurUnpack(PackLhaArchive(data, "d")), data) << size;
    }
}

}  // namespace
