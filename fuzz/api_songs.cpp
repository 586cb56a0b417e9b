#include "fuzz/api_songs.h"

#include <optional>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "tests/support/test_songs.h"

namespace plinkbox::fuzz {

namespace {

// Frames [from, to) of `song` in place of all of them.
void KeepFrames(YmSongFile& song, const std::vector<std::pair<size_t, size_t>>& ranges) {
    std::vector<YmSongFile::Frame> kept;
    for (const auto& [from, to] : ranges)
        kept.insert(kept.end(), song.frames.begin() + from, song.frames.begin() + to);
    song.frames = std::move(kept);
}

ApiSong Make(const YmSongFile& ym, std::string file, std::optional<LhaMethod> method,
             ApiSong expected) {
    ApiSong song = std::move(expected);
    song.file = std::move(file);
    song.bytes = BuildYmFile(ym);
    song.frames = static_cast<long long>(ym.frames.size());
    if (method) song.bytes = PackLhaArchive(song.bytes, "song.ym", kDefaultLhaTime, *method);
    song.container = method ? "lha" : "raw";
    return song;
}

std::vector<ApiSong> Compose() {
    using testing::ComposedSong;
    using testing::EffectsSong;
    const std::string composer = "Plinkbox tests";
    const std::string builtInCode = "built in code";  // "  built in code\r\n", trimmed
    std::vector<ApiSong> songs;

    songs.push_back(Make(ComposedSong(YmVersion::Ym2, 48, 1), "ym2.lzh", LhaMethod::Lh5,
                         {.format = "YM2!", .method = "-lh5-"}));
    songs.push_back(
        Make(ComposedSong(YmVersion::Ym3, 40, 2), "ym3.ym", std::nullopt, {.format = "YM3!"}));
    YmSongFile ym3b = ComposedSong(YmVersion::Ym3b, 36, 3);
    ym3b.loopFrame = 30;
    songs.push_back(Make(ym3b, "ym3b-lh0.lzh", LhaMethod::Lh0,
                         {.format = "YM3b", .method = "-lh0-", .loopFrame = 30}));

    // SID voices and digidrums on every frame.
    songs.push_back(Make(EffectsSong(YmVersion::Ym5, 60, 4), "ym5.lzh", LhaMethod::Lh5,
                         {.format = "YM5!",
                          .method = "-lh5-",
                          .title = "Composed song 4",
                          .author = composer,
                          .comment = builtInCode,
                          .loopFrame = 15}));
    // Each YM6 effect in turn (a SID voice, Sinus SID, Sync Buzzer: 48 frames each in the
    // full song, 20 of each kept), digidrums throughout.
    YmSongFile ym6 = EffectsSong(YmVersion::Ym6, 116, 5);
    KeepFrames(ym6, {{0, 20}, {48, 68}, {96, 116}});
    ym6.loopFrame = 20;
    songs.push_back(Make(ym6, "ym6.lzh", LhaMethod::Lh5,
                         {.format = "YM6!",
                          .method = "-lh5-",
                          .title = "Composed song 5",
                          .author = composer,
                          .comment = builtInCode,
                          .loopFrame = 20}));

    // Frame by frame, signed drums, texts that are Latin-1 (a title and comment that are no
    // UTF-8) and UTF-8 (the author), with control characters kept (a comment loses the blanks
    // and control characters around it); a loop frame past the end, which the loader makes 0.
    YmSongFile texts = ComposedSong(YmVersion::Ym6, 30, 6);
    texts.interleaved = false;
    texts.signedDrums = true;
    texts.title = "Caf\xe9\x1b[2J";
    texts.author =
        "\xc3\x91"
        "and\xc3\xba \xe2\x80\x93 \xc2\x9b";
    texts.comment = " \tline one\r\nline\ttwo\x7f\xa0\r\n";
    texts.loopFrame = 45;
    songs.push_back(Make(texts, "ym6-texts.ym", std::nullopt,
                         {.format = "YM6!",
                          .title = "Caf\xc3\xa9\x1b[2J",
                          .author = texts.author,
                          .comment = "line one\r\nline\ttwo\x7f\xc2\xa0"}));

    YmSongFile drums4 = ComposedSong(YmVersion::Ym5, 24, 7);
    drums4.drums4Bit = true;
    drums4.drums = {{1, 5, 9, 15}, {0, 15}};
    songs.push_back(Make(drums4, "ym5-lh6.lzh", LhaMethod::Lh6,
                         {.format = "YM5!",
                          .method = "-lh6-",
                          .title = "Composed song 7",
                          .author = composer,
                          .comment = builtInCode,
                          .loopFrame = 6}));
    songs.push_back(Make(EffectsSong(YmVersion::Ym6, 20, 8), "ym6-lh7.lzh", LhaMethod::Lh7,
                         {.format = "YM6!",
                          .method = "-lh7-",
                          .title = "Composed song 8",
                          .author = composer,
                          .comment = builtInCode,
                          .loopFrame = 5}));
    // One frame, whose effect timers run: a song played once ends at their first event.
    songs.push_back(Make(EffectsSong(YmVersion::Ym5, 1, 9), "one.ym", std::nullopt,
                         {.format = "YM5!",
                          .title = "Composed song 9",
                          .author = composer,
                          .comment = builtInCode}));
    songs.push_back(Make(testing::DenseSong(30), "dense.lzh", LhaMethod::Lh5,
                         {.format = "YM3!", .method = "-lh5-"}));
    return songs;
}

}  // namespace

const std::vector<ApiSong>& ApiSongs() {
    static const std::vector<ApiSong> songs = Compose();
    return songs;
}

}  // namespace plinkbox::fuzz
