// Why a song did not load.
//
// CYmEngine::LoadFile keeps its boolean result; after it returns false, the engine's LoadStatus
// says which step refused the file and carries a one-line text for the user that names the file
// ("song.lzh: packed with -lh6-, only -lh5- is supported"). The decruncher fills the archive
// classes, the parser the song classes. Files that cannot be opened or read are not a status but
// a plinkbox::Error (engine/error.h), as are other input/output failures.
#pragma once

#include <cstdint>
#include <string>

namespace plinkbox {

enum class LoadFailure : uint8_t {
    None,                 // loaded
    MissingFile,          // no file of that name
    NotAnArchive,         // no LHA member header we can read (includes header levels above 2)
    UnsupportedMethod,    // an LHA member packed with anything but -lh5-
    UnpackedSizeRefused,  // unpacked size 0, negative as int32, or above 64 MiB
    DamagedStream,        // the compressed data is not a valid LH5 stream
    UnknownVersion,       // the unpacked file is none of "YM2!", "YM3!", "YM3b", "YM5!", "YM6!"
    TruncatedSong,        // the song's header, digidrums, texts or register data run past its end
};

struct LoadStatus {
    LoadFailure failure = LoadFailure::None;
    std::string message;  // empty when failure is None

    void Set(LoadFailure why, const std::string& file, const std::string& reason) {
        failure = why;
        message = file + ": " + reason;
    }
    void Reset() {
        failure = LoadFailure::None;
        message.clear();
    }
};

}  // namespace plinkbox
