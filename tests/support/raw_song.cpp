/*
 * Turns a hand-laid RawSong into YM file bytes, packs them as an LHA archive named "raw.ym", and
 * loads that archive on an engine. RawSongArchive and Install both go through RawSongFile, so the
 * bytes Install returns are the file inside the archive the engine loaded.
 */
#include "tests/support/raw_song.h"

#include <stdexcept>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"

namespace plinkbox::testing {

Frame QuietFrame() {
    Frame f{};
    f[7] = 0x3F;
    f[13] = 0xFF;
    return f;
}

std::vector<uint8_t> RawSongFile(const RawSong& song) {
    YmSongFile file;
    // A YM3 song that loops at a frame other than 0 is written as YM3b (Ym3 with loopFrame 0 stays
    // Ym3), since only YM3b carries a loop frame.
    file.version =
        song.version == YmVersion::Ym3 && song.loopFrame != 0 ? YmVersion::Ym3b : song.version;
    file.frames = song.frames;
    file.loopFrame = song.loopFrame;
    file.interleaved = song.interleaved;
    file.drums = song.drums;
    file.drums4Bit = true;  // the samples are chip levels already
    return BuildYmFile(file);
}

std::vector<uint8_t> RawSongArchive(const RawSong& song) {
    return PackLhaArchive(RawSongFile(song), "raw.ym");
}

std::vector<uint8_t> Install(CYmEngine& e, const RawSong& song) {
    std::vector<uint8_t> bytes = RawSongFile(song);
    if (!e.LoadMemory(PackLhaArchive(bytes, "raw.ym"), "raw.lzh"))
        throw std::runtime_error("raw song refused: " + e.LoadResult.message);
    // Rewinding after the load makes playback start at frame 0.
    e.Rewind();
    return bytes;
}

}  // namespace plinkbox::testing
