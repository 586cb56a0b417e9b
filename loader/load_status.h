// Why a song did not load.
//
// Every loader step that can refuse a file reports it here: a failure class callers can act on
// (the C API turns each into its own error code) and a one-line text for the user that names the
// file ("song.lzh: packed with -lh4-, only -lh5- is supported"). The archive reader and decoders
// fill the archive classes, the YM parser the song classes. Text from the file and the name
// itself are printed with control characters escaped, so a hostile name or method field cannot
// reach a terminal raw.
//
// CYmEngine::LoadFile keeps its boolean result and its LoadStatus says why after false; there,
// files that cannot be opened or read raise plinkbox::Error instead (common/error.h).
// LoadSongFile (loader/song_loader.h) never raises for a file: those are ReadError here.
#pragma once

#include <cstdint>
#include <string>

#include "common/printable.h"

namespace plinkbox {

enum class LoadFailure : uint8_t {
    None,                 // loaded
    MissingFile,          // no file of that name
    NotAnArchive,         // neither an LHA member header we can read nor (where accepted) a YM file
    UnsupportedMethod,    // an LHA member packed with a method the caller does not decode
    UnpackedSizeRefused,  // unpacked size 0, negative as int32, or above 64 MiB
    DamagedStream,   // the archive is damaged: invalid packed data, cut short, bad header chain
    UnknownVersion,  // the unpacked file is none of "YM2!", "YM3!", "YM3b", "YM5!", "YM6!"
    TruncatedSong,   // the song's header, digidrums, texts or register data run past its end
    CrcMismatch,     // the member's CRC-16 differs from the one its header stores
    ReadError,       // the file exists but cannot be read (a directory, no permission, I/O)
};

struct LoadStatus {
    LoadFailure failure = LoadFailure::None;
    std::string message;  // empty when failure is None

    void Set(LoadFailure why, const std::string& file, const std::string& reason) {
        failure = why;
        message = EscapeControls(file + ": " + reason);
    }
    void Reset() {
        failure = LoadFailure::None;
        message.clear();
    }
};

}  // namespace plinkbox
