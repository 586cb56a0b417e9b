// The command's parts that need no process to check: time values, the DC blocker, the live
// line, file names from templates, song lists and output paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/cli_common.h"
#include "cli/dc_blocker.h"
#include "cli/live_line.h"
#include "cli/output_file.h"
#include "cli/piano_roll.h"
#include "cli/progress.h"
#include "cli/song_list.h"
#include "tests/support/cli_run.h"

using namespace plinkbox::cli;
namespace fs = std::filesystem;

namespace {

TEST(CliTime, SecondsOrMinutesAndSeconds) {
    struct Case {
        const char* text;
        int64_t ms;  // -1: refused
    };
    for (const Case& c : std::vector<Case>{{"90", 90000},        {"12.5", 12500},     {".25", 250},
                                           {"1:30", 90000},       {"1:05.250", 65250}, {"1:02:03", 3723000},
                                           {"0:00.0005", 1},      {"0.0004", 0},       {"2:60", -1},
                                           {"1.5:00", -1},        {"1:2:3:4", -1},     {"", -1},
                                           {"-1", -1},            {"1e3", -1},         {"5 ", -1},
                                           {":30", -1},           {".", -1}}) {
        int64_t ms = -1;
        const bool ok = ParseTime(c.text, ms);
        EXPECT_EQ(ok, c.ms >= 0) << c.text;
        if (ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
    EXPECT_EQ(FormatTime(65250, true), "1:05.250");
    EXPECT_EQ(FormatTime(3723000), "1:02:03");
}

// A first-order high-pass: its corner (1 - a) * rate / (2 pi) stays at or below 10 Hz at
// every rate, a constant input comes out as silence, and a tone well above the corner passes.
TEST(CliDcBlocker, RemovesTheOffsetAndKeepsTheTone) {
    for (uint32_t rate : {8000u, 11025u, 44100u, 48000u, 96000u}) {
        DcBlocker dc(rate);
        const double a = dc.Coefficient() / double(1 << 30);
        EXPECT_LE((1 - a) * rate / (2 * M_PI), 10.0) << rate;
        // 8000 at rest, then 2 s of a 440 Hz square wave between 8000 and 16000.
        std::vector<int16_t> pcm(2 * static_cast<size_t>(2 * rate));
        const size_t period = rate / 440;
        for (size_t i = 0; i < pcm.size() / 2; ++i) {
            const int16_t v = i < rate / 10 ? 8000 : (i / (period / 2)) % 2 ? 16000 : 8000;
            pcm[2 * i] = pcm[2 * i + 1] = v;
        }
        dc.Process(pcm.data(), pcm.size() / 2);
        EXPECT_EQ(pcm[0], 0);
        EXPECT_EQ(pcm[2 * (rate / 10) - 2], 0);  // a constant level is silence from the start
        double sum = 0, peak = 0;
        for (size_t i = pcm.size() / 2; i < pcm.size(); ++i) {  // the last second, settled
            sum += pcm[i];
            peak = std::max(peak, std::abs(double(pcm[i])));
        }
        EXPECT_LT(std::abs(sum / (pcm.size() / 2)), 40) << rate;
        EXPECT_NEAR(peak, 4000, 200) << rate;  // the square wave, centred: +-4000
    }
}

TEST(CliDcBlocker, ProcessingInBlocksEqualsProcessingAtOnce) {
    std::vector<int16_t> pcm(2 * 10000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 7919) % 30000);
    std::vector<int16_t> whole = pcm, blocks = pcm;
    DcBlocker one(44100), many(44100);
    one.Process(whole.data(), 10000);
    for (size_t at = 0; at < 10000; at += 333) many.Process(blocks.data() + 2 * at, std::min<size_t>(333, 10000 - at));
    EXPECT_EQ(whole, blocks);
}

TEST(CliLiveLine, PositionInTheSongAndThePass) {
    // 100 frames (2 s), looping from frame 50 (1 s): each further pass lasts 1 s.
    struct Case {
        uint64_t pairs;
        int64_t pass, ms;
    };
    for (const Case& c : std::vector<Case>{{0, 1, 0}, {44100, 1, 1000}, {88199, 1, 1999}, {88200, 2, 1000},
                                           {88200 + 22050, 2, 1500}, {88200 + 44100, 3, 1000}, {88200 + 441000, 12, 1000}}) {
        const SongPosition p = PositionInSong(c.pairs, 44100, 100, 50);
        EXPECT_EQ(p.pass, c.pass) << c.pairs;
        EXPECT_EQ(p.ms, c.ms) << c.pairs;
    }
}

TEST(CliLiveLine, FitsTheWidthAndShowsMetersWhenThereIsRoom) {
    LiveState s;
    s.title = "Plinkbox Overture - The Plinkbox team, with a very long title indeed";
    s.index = 3;
    s.count = 12;
    s.frames = 100;
    s.loopFrame = 50;
    s.pairs = 88200 + 44100 + 100;  // third pass
    s.mute = 2;
    s.levels[0] = 15;
    s.levels[2] = 16;
    for (int width : {20, 40, 80, 120, 200}) {
        const std::string line = LiveLine(s, width);
        EXPECT_LE(line.size(), static_cast<size_t>(width - 1)) << line;
    }
    const std::string wide = LiveLine(s, 200);
    EXPECT_NE(wide.find("3/12 Plinkbox Overture"), std::string::npos) << wide;
    EXPECT_NE(wide.find("0:01 / 0:02 loop 3  vol 255 abc mute b"), std::string::npos) << wide;
    EXPECT_NE(wide.find("A ########  B   muted   C ~~~~~~~~"), std::string::npos) << wide;
    const std::string narrow = LiveLine(s, 60);
    EXPECT_EQ(narrow.find("A #"), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("loop 3"), std::string::npos) << narrow;
}

TEST(CliProgress, LinesFitTheWidthAndCountCharactersNotBytes) {
    // Half of a 2-minute song at 44100 Hz: 50 %, 1:00 of 2:00.
    const uint64_t total = 120 * 44100;
    const std::string ascii = "Plinkbox Overture";   // 17 characters
    const std::string accented = "Pl\u00EFnkb\u00F6x \u00D6v\u00EBrt\u00FCr\u00E9";  // 17 characters, 23 bytes
    ASSERT_EQ(ColumnsOf(accented), 17);
    for (const std::string& label : {ascii, accented}) {
        for (int width : {20, 40, 60, 80, 200}) {
            const std::string line = ProgressLine(label, total / 2, total, 44100, width);
            EXPECT_LE(ColumnsOf(line), width - 1) << width << ": " << line;
            // A character is never cut in half.
            EXPECT_EQ(CutToColumns(line, 1000), line);
        }
        // With room, the whole label, a bar of 30 columns half full, and the numbers.
        const std::string wide = ProgressLine(label, total / 2, total, 44100, 200);
        EXPECT_EQ(wide, label + " [" + std::string(15, '#') + std::string(15, '-') + "]  50%  1:00 / 2:00");
    }
    // Where the bar has to shrink, the accented label leaves it as many columns as the plain one.
    const std::string plain = ProgressLine(ascii, 0, total, 44100, 60);
    const std::string other = ProgressLine(accented, 0, total, 44100, 60);
    EXPECT_EQ(ColumnsOf(plain), ColumnsOf(other));
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '-'), std::count(other.begin(), other.end(), '-'));
}

TEST(CliNames, TemplatesGiveSafeFileNames) {
    struct Case {
        const char* pattern;
        const char* title;
        const char* author;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {"{stem}", "T", "A", "song"},
             {"{author} - {title}", "Title", "Author", "Author - Title"},
             {"{author} - {title}", "", "", "unknown - song"},
             {"{n}. {title}", "a/b\\c:d*e?f\"g<h>i|j", "", "7. a_b_c_d_e_f_g_h_i_j"},
             {"{title}", "..hidden. ", "", "_.hidden"},
             {"{title}", "tab\there", "", "tab_here"},
             {"{title}", "   ", "", "song"},
             // Texts come decoded (UTF-8): letters stay, C1 controls (U+009B is CSI) do not.
             {"{title}", "Caf\xc3\xa9 \xe2\x80\x93 \xc3\x91" "and\xc3\xba", "", "Caf\xc3\xa9 \xe2\x80\x93 \xc3\x91" "and\xc3\xba"},
             {"{title}", "a\xc2\x9b" "2J\xc2\x85" "b", "", "a_2J_b"},
         }) {
        EXPECT_EQ(NameFromTemplate(c.pattern, c.title, c.author, "song", 7), c.expected) << c.pattern << " " << c.title;
    }
    // A stem is a file's name: Latin-1 bytes are read as song texts are.
    EXPECT_EQ(NameFromTemplate("{stem}", "", "", "caf\xe9 \x9b", 1), "caf\xc3\xa9 _");
    // Long names are cut to 200 bytes at a character's start: after "x", 99 of 150 two-byte letters.
    std::string longTitle;
    for (int i = 0; i < 150; ++i) longTitle += "\xc3\xa9";
    EXPECT_EQ(NameFromTemplate("x{title}", longTitle, "", "song", 1), "x" + longTitle.substr(0, 198));
}

TEST(CliSongList, DirectoriesSortedRecursivelyAndPlaylistsRelativeToThemselves) {
    const std::string dir = plinkbox::testing::TestDir();
    fs::create_directories(dir + "album/disc 2");
    for (const char* f : {"album/b.lzh", "album/a.lzh", "album/disc 2/c.lzh", "album/list.m3u", "x.ym"}) {
        plinkbox::testing::WriteFile(dir + f, std::string("x"));
    }
    plinkbox::testing::WriteFile(dir + "album/list.m3u", std::string("\xEF\xBB\xBF# songs\r\nb.lzh\r\n../x.ym\r\nmissing.lzh\r\n"));
    const SongList list = ExpandSongs({dir + "album", dir + "album/list.m3u", dir + "x.ym"});
    EXPECT_EQ(list.songs, (std::vector<std::string>{dir + "album/a.lzh", dir + "album/b.lzh", dir + "album/disc 2/c.lzh",
                                                    dir + "album/b.lzh", dir + "album/../x.ym", dir + "x.ym"}));
    EXPECT_EQ(list.problems, std::vector<std::string>{dir + "album/missing.lzh: no such file or directory"});
}

TEST(CliOutputPath, TheSongItselfAndExistingFiles) {
    const std::string dir = plinkbox::testing::TestDir();
    plinkbox::testing::WriteFile(dir + "song.lzh", std::string("song"));
    fs::create_symlink(dir + "song.lzh", dir + "link");
    std::string error;
    EXPECT_FALSE(CheckOutputPath(dir + "link", {dir + "song.lzh"}, true, error));
    EXPECT_EQ(error, dir + "link: is the song " + dir + "song.lzh itself; choose another output");
    EXPECT_FALSE(CheckOutputPath(dir + "song.lzh", {dir + "other", dir + "link"}, true, error));
    EXPECT_FALSE(CheckOutputPath(dir + "link", {}, false, error));
    EXPECT_EQ(error, dir + "link: exists (--force replaces it)");
    EXPECT_TRUE(CheckOutputPath(dir + "link", {}, true, error));
    EXPECT_TRUE(CheckOutputPath(dir + "new.wav", {dir + "song.lzh"}, false, error));
    EXPECT_TRUE(CheckOutputPath("-", {dir + "song.lzh"}, false, error));

    // The file appears only on commit; abandoned, nothing is left.
    {
        OutputFile out;
        ASSERT_TRUE(out.Create(dir + "new.wav", false, error)) << error;
        ASSERT_TRUE(WriteAll(out.Descriptor(), "data", 4, "new.wav", error));
        EXPECT_FALSE(fs::exists(dir + "new.wav"));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    OutputFile out;
    ASSERT_TRUE(out.Create(dir + "new.wav", false, error));
    ASSERT_TRUE(WriteAll(out.Descriptor(), "data", 4, "new.wav", error));
    ASSERT_TRUE(out.Commit(error)) << error;
    EXPECT_EQ(plinkbox::testing::ReadFile(dir + "new.wav"), "data");
}

TEST(CliView, PitchesAndNoteNames) {
    EXPECT_NEAR(PitchOfPeriod(284), 69.0, 0.01);  // 2 MHz / 16 / 284 = 440.1 Hz: A4
    EXPECT_NEAR(PitchOfPeriod(568), 57.0, 0.01);  // an octave lower
    EXPECT_EQ(PitchOfPeriod(0), PitchOfPeriod(1));
    EXPECT_EQ(NoteName(60), "C4");
    EXPECT_EQ(NoteName(69), "A4");
    EXPECT_EQ(NoteName(61), "C#4");
    EXPECT_EQ(NoteName(11), "B-1");
}

}  // namespace
