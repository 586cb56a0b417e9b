// Text from files as the command shows and writes it, read back by programs this project did
// not write: info's JSON by Python's json module, the tags of every format by ffprobe, the
// names a batch gives its files by the file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "tests/support/cli_run.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;
namespace fs = std::filesystem;

namespace {

std::string WriteSong(const std::string& path, const std::string& title,
                      const std::string& author) {
    YmSongFile song = ComposedSong(YmVersion::Ym6, 50, 4);
    song.title = title;
    song.author = author;
    song.comment = "";
    WriteFile(path, PackLhaArchive(BuildYmFile(song), "song.ym"));
    return path;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The title as stored in UTF-8 and in Latin-1 (0xE9 é, 0xD1 Ñ, 0xFA ú), and what both read as.
const std::string kUtf8Title =
    "Caf\xc3\xa9 \xe2\x80\x93 \xc3\x91"
    "and\xc3\xba";  // Café – Ñandú
const std::string kLatin1Title =
    "Caf\xe9 \xd1"
    "and\xfa";
const std::string kLatin1TitleRead =
    "Caf\xc3\xa9 \xc3\x91"
    "and\xc3\xba";                         // Café Ñandú
const std::string kAuthor = "Zo\xc3\xab";  // Zoë, UTF-8

// Defect: info --json wrote a file name's byte 0x9B raw into the JSON, which is then no UTF-8
// and Python's json refuses it. The byte is escaped (as the text \x9b) and the JSON parses, alone
// and in the array a directory gives.
TEST(CliText, JsonOfAFileNamedWithByte0x9bParses) {
    const std::string dir = TestDir();
    fs::create_directories(dir + "songs");
    const std::string song = WriteSong(dir + "songs/tune\x9b.lzh", kUtf8Title, kAuthor);
    const std::string read =
        " | python3 -c 'import json, sys; d = json.load(sys.stdin); d = d if isinstance(d, list) "
        "else [d]; "
        "print(d[0][\"file\"]); print(d[0][\"title\"])'";
    for (const std::string& what : {song, dir + "songs"}) {
        const RunResult r =
            RunShell(std::string(PLINKBOX_CLI) + " info --json '" + what + "'" + read);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, dir + "songs/tune\\x9b.lzh\n" + kUtf8Title + "\n");
    }
}

// ffprobe's reading of a file's tags: lower-case key -> value (format and stream tags alike).
std::map<std::string, std::string> Tags(const std::string& file) {
    const RunResult r = RunShell(
        "ffprobe -v error -show_entries format_tags=title,artist:stream_tags=title,artist "
        "-of default=noprint_wrappers=1 " +
        file);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> tags;
    size_t from = 0;
    for (size_t end; (end = r.out.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = r.out.substr(from, end - from);
        const size_t eq = line.find('=');
        if (line.rfind("TAG:", 0) != 0 || eq == std::string::npos) continue;
        std::string key = line.substr(4, eq - 4);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        tags[key] = line.substr(eq + 1);
    }
    return tags;
}

// Defect: a title written in UTF-8 came out double-encoded ("CafÃ©...") in info, tags and
// batch names. A UTF-8 title and a Latin-1 one both come out right everywhere.
TEST(CliText, Utf8AndLatin1TitlesComeOutRightInInfoTagsAndNames) {
    const std::string dir = TestDir();
    fs::create_directories(dir + "songs");
    const std::string utf8 = WriteSong(dir + "songs/utf8.lzh", kUtf8Title, kAuthor);
    const std::string latin1 = WriteSong(dir + "songs/latin1.lzh", kLatin1Title, kAuthor);

    const RunResult info = RunPlinkbox("info " + utf8 + " " + latin1);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(Contains(info.out, "title: " + kUtf8Title + "\nauthor: " + kAuthor + "\n"))
        << info.out;
    EXPECT_TRUE(Contains(info.out, "title: " + kLatin1TitleRead + "\nauthor: " + kAuthor + "\n"))
        << info.out;

    for (const char* format : {"wav", "flac", "ogg", "mp3"}) {
        SCOPED_TRACE(format);
        const std::string out = dir + format + "/";
        const RunResult batch =
            RunPlinkbox("render " + dir + "songs -o " + out +
                        " --name '{title}' --seconds 0.2 -q --format " + format);
        ASSERT_EQ(batch.status, 0) << batch.err;
        const std::string ext = std::string(".") + format;
        EXPECT_EQ(Listing(out),
                  (std::vector<std::string>{kLatin1TitleRead + ext, kUtf8Title + ext}));
        for (const std::string& title : {kUtf8Title, kLatin1TitleRead}) {
            const std::map<std::string, std::string> tags = Tags("'" + out + title + ext + "'");
            EXPECT_EQ(tags.count("title") ? tags.at("title") : "(none)", title);
            EXPECT_EQ(tags.count("artist") ? tags.at("artist") : "(none)", kAuthor);
        }
    }
}

}  // namespace
