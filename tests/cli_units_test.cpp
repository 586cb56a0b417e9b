// The command's parts that need no process to check: time values, the DC blocker, the live
// line, file names from templates, song lists and output paths.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/cli_common.h"
#include "cli/dc_blocker.h"
#include "cli/gain.h"
#include "cli/live_line.h"
#include "cli/output_file.h"
#include "cli/piano_roll.h"
#include "cli/progress.h"
#include "cli/song_list.h"
#include "loader/song_loader.h"
#include "loader/ym_parser.h"
#include "loader/ym_writer.h"
#include "tests/support/cli_run.h"
#include "tests/support/test_songs.h"

using namespace plinkbox::cli;
namespace fs = std::filesystem;

namespace {

TEST(CliTime, SecondsOrMinutesAndSeconds) {
    struct Case {
        const char* text;
        int64_t ms;  // -1: refused
    };
    for (const Case& c : std::vector<Case>{{"90", 90000},
                                           {"12.5", 12500},
                                           {".25", 250},
                                           {"1:30", 90000},
                                           {"1:05.250", 65250},
                                           {"1:02:03", 3723000},
                                           {"0:00.0005", 1},
                                           {"0.0004", 0},
                                           {"2:60", -1},
                                           {"1.5:00", -1},
                                           {"1:2:3:4", -1},
                                           {"", -1},
                                           {"-1", -1},
                                           {"1e3", -1},
                                           {"5 ", -1},
                                           {":30", -1},
                                           {".", -1}}) {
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
    for (size_t at = 0; at < 10000; at += 333)
        many.Process(blocks.data() + 2 * at, std::min<size_t>(333, 10000 - at));
    EXPECT_EQ(whole, blocks);
}

TEST(CliLiveLine, PositionInTheSongAndThePass) {
    // 100 frames (2 s), looping from frame 50 (1 s): each further pass lasts 1 s.
    struct Case {
        uint64_t pairs;
        int64_t pass, ms;
    };
    for (const Case& c : std::vector<Case>{{0, 1, 0},
                                           {44100, 1, 1000},
                                           {88199, 1, 1999},
                                           {88200, 2, 1000},
                                           {88200 + 22050, 2, 1500},
                                           {88200 + 44100, 3, 1000},
                                           {88200 + 441000, 12, 1000}}) {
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
    EXPECT_EQ(wide.find("MHz"), std::string::npos) << wide;
    // A song at another clock and frame rate: the clock shown, the times at 60 frames a second
    // (100 frames are 1.667 s; 2.0 s in is the second pass, 50 + 20 frames into the song).
    s.clock = 1773400;
    s.frameRate = 60000;
    s.pairs = 88200;
    const std::string spectrum = LiveLine(s, 200);
    EXPECT_NE(spectrum.find("0:01 / 0:01 loop 2  vol 255 abc  1.7734 MHz mute b"),
              std::string::npos)
        << spectrum;
    EXPECT_EQ(PositionInSong(88200, 44100, 100, 50, 60000).ms,
              1166);  // 833 ms, then 333 ms into the loop
}

TEST(CliProgress, LinesFitTheWidthAndCountCharactersNotBytes) {
    // Half of a 2-minute song at 44100 Hz: 50 %, 1:00 of 2:00.
    const uint64_t total = 120 * 44100;
    const std::string ascii = "Plinkbox Overture";  // 17 characters
    const std::string accented =
        "Pl\u00EFnkb\u00F6x \u00D6v\u00EBrt\u00FCr\u00E9";  // 17 characters, 23 bytes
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
        EXPECT_EQ(wide, label + " [" + std::string(15, '#') + std::string(15, '-') +
                            "]  50%  1:00 / 2:00");
    }
    // Where the bar has to shrink, the accented label leaves it as many columns as the plain one.
    const std::string plain = ProgressLine(ascii, 0, total, 44100, 60);
    const std::string other = ProgressLine(accented, 0, total, 44100, 60);
    EXPECT_EQ(ColumnsOf(plain), ColumnsOf(other));
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '-'),
              std::count(other.begin(), other.end(), '-'));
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
             {"{title}",
              "Caf\xc3\xa9 \xe2\x80\x93 \xc3\x91"
              "and\xc3\xba",
              "",
              "Caf\xc3\xa9 \xe2\x80\x93 \xc3\x91"
              "and\xc3\xba"},
             {"{title}",
              "a\xc2\x9b"
              "2J\xc2\x85"
              "b",
              "", "a_2J_b"},
         }) {
        EXPECT_EQ(NameFromTemplate(c.pattern, c.title, c.author, "song", 7), c.expected)
            << c.pattern << " " << c.title;
    }
    // A stem is a file's name: Latin-1 bytes are read as song texts are.
    EXPECT_EQ(NameFromTemplate("{stem}", "", "", "caf\xe9 \x9b", 1), "caf\xc3\xa9 _");
    // Long names are cut to 200 bytes at a character's start: after "x", 99 of 150 two-byte
    // letters.
    std::string longTitle;
    for (int i = 0; i < 150; ++i) longTitle += "\xc3\xa9";
    EXPECT_EQ(NameFromTemplate("x{title}", longTitle, "", "song", 1),
              "x" + longTitle.substr(0, 198));
    // {n} with zeros to the width asked for; braces that hold no field name stay as they are.
    EXPECT_EQ(NameFromTemplate("{n}-{stem} {x y} {}", "", "", "song", 7, 3), "007-song {x y} {}");
    EXPECT_EQ(NameFromTemplate("{n}", "", "", "song", 1234, 2), "1234");
    std::string error;
    EXPECT_TRUE(CheckNameTemplate("{n} {title} {author} {stem} {x y} {", error));
    EXPECT_FALSE(CheckNameTemplate("{title} {Title}", error));
    EXPECT_EQ(error,
              "--name: unknown field {Title} (the fields are {title}, {author}, {stem} and {n})");
}

// In a directory, files are songs by their first bytes (an LHA member header, a YM file's
// identifier), whatever their names; named ones are songs whatever they hold.
TEST(CliSongList, DirectoriesSortedRecursivelyAndPlaylistsRelativeToThemselves) {
    const std::string dir = plinkbox::testing::TestDir();
    fs::create_directories(dir + "album/disc 2");
    const std::string lha("\x20\x00-lh5-", 7), ym = "YM3!";
    for (const auto& [name, bytes] : {std::pair<const char*, std::string>{"album/b.lzh", lha},
                                      {"album/a.lzh", ym},
                                      {"album/disc 2/c", lha},
                                      {"album/README.lzh", "read me"},
                                      {"album/d.ym", "YM"},
                                      {"album/e.ym", "Y"},
                                      {"album/empty.ym", ""},
                                      {"x.txt", "x"}}) {
        plinkbox::testing::WriteFile(dir + name, bytes);
    }
    plinkbox::testing::WriteFile(
        dir + "album/list.m3u",
        std::string("\xEF\xBB\xBF# songs\r\nb.lzh\r\n../x.txt\r\nmissing.lzh\r\n"));
    const SongList list = ExpandSongs({dir + "album", dir + "album/list.m3u", dir + "x.txt", "-"});
    EXPECT_EQ(list.songs, (std::vector<std::string>{dir + "album/a.lzh", dir + "album/b.lzh",
                                                    dir + "album/d.ym", dir + "album/disc 2/c",
                                                    dir + "album/b.lzh", dir + "album/../x.txt",
                                                    dir + "x.txt", "-"}));
    EXPECT_EQ(list.problems,
              std::vector<std::string>{dir + "album/missing.lzh: no such file or directory"});
    EXPECT_EQ(list.skipped, 4u);  // README.lzh, e.ym, empty.ym, list.m3u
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

// --gain's factor, worked out in integer steps of a tenth of a decibel, is 10^(dB/20) within
// 2e-7 over the whole range (a full-scale sample within 0.007 of a step of its exact value),
// and 0 dB is 1 exactly.
TEST(CliGain, FactorIsTenToTheDbOverTwenty) {
    for (int tenths = kMinGainTenths; tenths <= kMaxGainTenths; ++tenths) {
        EXPECT_NEAR(Gain(tenths).Factor() / double(1 << 30), std::pow(10.0, tenths / 200.0), 2e-7)
            << tenths;
    }
    EXPECT_EQ(Gain(0).Factor(), 1 << 30);
    int16_t samples[] = {-32768, -1, 0, 1, 16384, 32767};
    Gain(-60).Process(samples, 6);  // -6 dB: 10^(-6/20) = 0.50119, then to the nearest whole
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 6),
              (std::vector<int16_t>{-16423, -1, 0, 1, 8211, 16422}));
}

// The picture's texts never cover one another and lie inside it, whatever its width: the demo
// song (every effect, a title that does not fit 400 pixels) whole and in part.
TEST(CliView, TextsNeitherOverlapNorLeaveThePicture) {
    plinkbox::LoadedSong loaded;
    plinkbox::LoadStatus status;
    ASSERT_TRUE(
        plinkbox::LoadSongFile(PLINKBOX_SOURCE_DIR "/examples/overture.lzh", {}, loaded, status))
        << status.message;
    const std::string dir = plinkbox::testing::TestDir();
    struct Case {
        int width;
        uint32_t start, frames;
    };
    for (const Case& c : std::vector<Case>{{400, 0, 0},
                                           {400, 0, 1000},
                                           {400, 2000, 0},
                                           {1600, 0, 0},
                                           {1600, 1000, 1000},
                                           {16000, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " from " + std::to_string(c.start));
        RollOptions options;
        options.width = c.width;
        options.startFrame = c.start;
        options.frames = c.frames;
        options.title = RollTitle(loaded.song, "overture.lzh");
        const std::string png = dir + "roll.png";
        const int fd = open(png.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string error;
        std::vector<TextBox> texts;
        ASSERT_TRUE(DrawPianoRoll(loaded.song, options, fd, png, error, &texts)) << error;
        close(fd);
        cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
        const double width = cairo_image_surface_get_width(image),
                     height = cairo_image_surface_get_height(image);
        cairo_surface_destroy(image);
        EXPECT_EQ(width, c.width);
        ASSERT_GT(texts.size(), 20u);
        EXPECT_EQ(texts[0].text.rfind("Plinkbox Overture", 0), 0u) << texts[0].text;
        size_t times = 0, effects = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            const TextBox& a = texts[i];
            EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= width && a.bottom <= height)
                << a.text << " at " << a.left;
            for (size_t j = i + 1; j < texts.size(); ++j) {
                const TextBox& b = texts[j];
                EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom &&
                             b.top < a.bottom)
                    << "'" << a.text << "' at " << a.left << "," << a.top << " and '" << b.text
                    << "' at " << b.left << "," << b.top;
            }
            times += a.text.find(':') != std::string::npos && a.top > height - 40;
            effects += a.text == "Drum" || a.text == "SID" || a.text == "Sinus SID" ||
                       a.text == "Sync Buzzer";
        }
        EXPECT_GE(times, 3u);  // a time axis that can be read
        EXPECT_GE(effects, 1u);
    }
}

// The times follow the frame rate: 600 frames from frame 120 at 60 Hz are 0:02 to 0:12.
TEST(CliView, TimesAreAtTheFrameRate) {
    plinkbox::YmSong song;
    plinkbox::LoadStatus status;
    ASSERT_TRUE(plinkbox::ParseYmSong(
        plinkbox::BuildYmFile(plinkbox::testing::ComposedSong(plinkbox::YmVersion::Ym5, 800, 3)),
        "song.ym", song, status));
    const std::string png = plinkbox::testing::TestDir() + "roll.png";
    for (const auto& [frameRate, span] : {std::pair{60000u, std::string("0:02.000 - 0:12.000")},
                                          std::pair{50000u, std::string("0:02.400 - 0:14.400")}}) {
        RollOptions options;
        options.startFrame = 120;
        options.frames = 600;
        options.frameRate = frameRate;
        const int fd = open(png.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string error;
        std::vector<TextBox> texts;
        ASSERT_TRUE(DrawPianoRoll(song, options, fd, png, error, &texts)) << error;
        close(fd);
        ASSERT_GT(texts.size(), 1u);
        EXPECT_NE(texts[1].text.find(span), std::string::npos) << texts[1].text;
    }
}

TEST(CliView, TheTitleIsTheSongsOrTheFilesNameWithoutItsDirectory) {
    plinkbox::YmSong song;
    EXPECT_EQ(RollTitle(song, "/music/collection/tune.lzh"), "tune.lzh");
    song.author = "Someone";
    EXPECT_EQ(RollTitle(song, "tune.lzh"), "tune.lzh - Someone");
    song.title = "A Tune";
    EXPECT_EQ(RollTitle(song, "/music/tune.lzh"), "A Tune - Someone");
}

TEST(CliView, PitchesAndNoteNames) {
    EXPECT_NEAR(PitchOfPeriod(284), 69.0, 0.01);  // 2 MHz / 16 / 284 = 440.1 Hz: A4
    EXPECT_NEAR(PitchOfPeriod(568), 57.0, 0.01);  // an octave lower
    EXPECT_EQ(PitchOfPeriod(0), PitchOfPeriod(1));
    // At a ZX Spectrum's clock 12 * log2(1773400 / 2000000) = 2.08 semitones lower; an Amstrad
    // CPC's 1 MHz an octave.
    EXPECT_NEAR(PitchOfPeriod(284, 1773400), 66.92, 0.01);
    EXPECT_NEAR(PitchOfPeriod(284, 1000000), 57.0, 0.01);
    EXPECT_EQ(NoteName(60), "C4");
    EXPECT_EQ(NoteName(69), "A4");
    EXPECT_EQ(NoteName(61), "C#4");
    EXPECT_EQ(NoteName(11), "B-1");
}

}  // namespace
