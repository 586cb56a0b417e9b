// CYmDecruncher: unpacks the first member of an LHA archive, packed with -lh5-, into memory.
//
// Use: Unpack(file name) or UnpackMemory(bytes, name) -> true, then read UnpackedData and
// UnpackedSize (the whole YM file). The buffer belongs to the decruncher and stays until the
// next archive's header is accepted, a stream turns out damaged, or the decruncher is destroyed;
// the engine's digidrum list points into it.
//
// Input: a member header of level 0, 1 or 2 (loader/lha_header.h), method "-lh5-"; the data is
// decoded by LhDecoder (loader/lh_decoder.h). This is the player the exported entry points use,
// and it keeps their rules: only -lh5- is accepted, the member's CRC is not held against it (its
// stored and computed values are recorded in Archive all the same), and compressed data cut
// short decodes on with zero bits. The song loader (loader/song_loader.h) is the strict one.
//
// Results: false with Status saying why (missing file, not an archive, other method, refused
// size, damaged stream or header chain). A damaged stream leaves no UnpackedData; a refused
// header leaves the previous song's data in place. Files that cannot be opened or read, or are
// shorter than an LHA header (22 bytes), raise plinkbox::Error naming the file. One decruncher
// decodes one archive at a time; separate decrunchers share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "loader/archive_input.h"
#include "loader/lh_decoder.h"
#include "loader/lha_header.h"
#include "loader/load_status.h"

namespace plinkbox {

class CYmDecruncher {
  public:
    static constexpr int32_t kMaxUnpackedSize =
        plinkbox::kMaxUnpackedSize;                            // larger members are refused
    static constexpr int kHeaderBytes = kLhaFixedHeaderBytes;  // fixed part of every member header

    CYmDecruncher() = default;
    CYmDecruncher(const CYmDecruncher&) = delete;
    CYmDecruncher& operator=(const CYmDecruncher&) = delete;

    bool Unpack(const std::string& name);
    // The same on an archive already in memory; `name` is used in messages only.
    bool UnpackMemory(std::span<const uint8_t> archive, const std::string& name);

    std::unique_ptr<uint8_t[]> UnpackedData;  // the unpacked member, UnpackedSize bytes
    int32_t UnpackedSize = 0;
    LoadStatus Status;     // why the last Unpack returned false
    ArchiveFacts Archive;  // the last archive whose header was accepted

  private:
    bool UnpackFrom(ArchiveInput& input, const std::string& name);
    void ReleaseData();

    LhDecoder Decoder;
};

}  // namespace plinkbox
