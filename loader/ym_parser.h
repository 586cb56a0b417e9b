// The YM parser: the bytes of a YM file -> a YmSong value (loader/ym_song.h).
//
//   YmSong song;
//   LoadStatus status;
//   if (!ParseYmSong(std::move(bytes), "song.ym", song, status)) puts(status.message.c_str());
//
// Versions "YM2!", "YM3!", "YM3b", "YM5!" and "YM6!" are read; the identifier is compared as four
// exact bytes. Before anything is kept, the song is checked against its own size: the header, the
// extra data, every digidrum, the three texts and FrameCount frames of register data must lie
// inside the file. A refused song leaves `song` unchanged and says why in `status`
// (TruncatedSong, or UnknownVersion for an identifier that is none of the five; messages name
// the file as `name` gives it). A loop frame at or past the last frame, or negative as int32,
// becomes 0. Digidrum samples are converted to the 4-bit chip level whose output is nearest
// (unsigned or signed 8-bit by attribute bit 1; left alone with bit 2), in the bytes themselves.
//
// Pure functions of their input: no state, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/load_status.h"
#include "loader/ym_song.h"

namespace plinkbox {

bool ParseYmSong(std::vector<uint8_t> bytes, const std::string& name, YmSong& song,
                 LoadStatus& status);

}  // namespace plinkbox
