// The song loader: a file or bytes -> a YmSong ready to play, for the players.
//
//   LoadedSong loaded;
//   LoadStatus status;
//   if (!LoadSongFile("song.lzh", {}, loaded, status)) {
//       std::fprintf(stderr, "%s\n", status.message.c_str());  // "song.lzh: no such file"
//   }
//
// Accepted, told apart by content, never by name: an LHA archive whose first member is packed
// with -lh0- (stored), -lh5-, -lh6- or -lh7-, header level 0, 1 or 2, at most 64 MiB unpacked;
// or a raw YM file ("YM2!", "YM3!", "YM3b", "YM5!", "YM6!") of at most 64 MiB.
//
// Damage. The member's CRC-16 is checked; a mismatch is refused as CrcMismatch. Packed data that
// is not a valid stream, that the input cuts short, or that runs out before the member is whole
// is refused as DamagedStream; both say "archive is damaged". With LoadOptions::ignoreCrc a CRC
// mismatch loads, and a damaged or cut short stream keeps the bytes decoded before the damage, the
// rest of the member zero, provided the YM parser can still read a song from that; `damaged` then
// says so.
//
// Texts: the song's title, author and comment come out as UTF-8 (common/printable.h: a text that
// is valid UTF-8 stays as it is, any other is read as Latin-1), control characters included;
// whoever shows them chooses how to show those.
//
// Results: true fills `loaded`; false leaves it as it was and `status` holds the failure class
// and a one-line message "NAME: reason" with control characters escaped. Nothing raises for a
// file's content or for the file system (missing file, directory, unreadable file: MissingFile
// and ReadError); only running out of memory raises std::bad_alloc. No state of its own: load
// on any number of threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "loader/lha_header.h"
#include "loader/load_status.h"
#include "loader/ym_song.h"

namespace plinkbox {

struct LoadOptions {
    bool ignoreCrc = false;  // load damaged archives as far as they go (see above)
    // Only an LHA archive whose first member is packed with -lh5-: a raw YM file and every other
    // method are refused (NotAnArchive, UnsupportedMethod).
    bool lh5Only = false;
    // The packed data is read as going on with zero bits wherever the input ends before the
    // member is whole, and its CRC and the fit of its header fields are not held against it: a
    // cut short member plays as far as it decodes, then on what the zero bits decode to. Data
    // that is no valid stream is still refused (DamagedStream), and an input that ends inside
    // the member header is a ReadError ("read beyond end of file"), as for a file that cannot be
    // read. These are the rules the seven exported functions load by (CYmEngine).
    bool zeroBitsPastInput = false;
};

struct LoadedSong {
    YmSong song;
    bool fromArchive = false;  // an LHA archive, not a raw YM file
    ArchiveFacts archive;      // the archive's first member (when fromArchive)
    bool damaged = false;      // loaded with ignoreCrc from a damaged archive
};

// Whether bytes that begin as `start` are what the loader reads as a song, an LHA archive or a
// raw YM file, by the first test it makes: a quick look for lists of files, which pass over the
// rest without loading it. The first kSongProbeBytes bytes decide (fewer: the whole file). A
// file that passes may still fail to load (damaged, cut short, an archive holding no song).
inline constexpr size_t kSongProbeBytes = 7;
bool LooksLikeSong(std::span<const uint8_t> start);

// The first member of the LHA archive `bytes`, unpacked by the archive rules above and `options`
// but not parsed: what LoadSongBytes reads a song from. `damage` (empty for a sound member) says
// what was wrong with a member loaded with ignoreCrc.
struct UnpackedMember {
    std::vector<uint8_t> bytes;
    ArchiveFacts archive;
    std::string damage;
    LoadFailure damageClass = LoadFailure::None;
};
bool UnpackLhaMember(std::span<const uint8_t> bytes, const std::string& name,
                     const LoadOptions& options, UnpackedMember& unpacked, LoadStatus& status);

// `name` is used in messages only.
bool LoadSongBytes(std::span<const uint8_t> bytes, const std::string& name,
                   const LoadOptions& options, LoadedSong& loaded, LoadStatus& status);

bool LoadSongFile(const std::string& path, const LoadOptions& options, LoadedSong& loaded,
                  LoadStatus& status);

}  // namespace plinkbox
