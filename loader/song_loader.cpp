/*
 * Turns a file or a byte span into a parsed YmSong with decoded texts. LoadSongFile reads at most
 * kMaxFileBytes into one buffer and passes it, with the file's whole size, to LoadBytes. LoadBytes
 * picks a path by content: an LHA header goes to LoadArchive, which unpacks the first member with
 * UnpackArchive and parses it, and a YM identifier goes straight to LoadRaw. Each failure fills
 * the caller's LoadStatus and returns false, and `loaded` is assigned only on success. Under
 * ignoreCrc, damage found while unpacking travels in UnpackedMember, so the song can still load
 * and be marked damaged.
 */
#include "loader/song_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "common/printable.h"
#include "loader/archive_input.h"
#include "loader/lh_decoder.h"
#include "loader/lha_packer.h"
#include "loader/ym_parser.h"

namespace plinkbox {

namespace {

// What LoadSongFile reads at most: any acceptable first member lies within it (a 64 MiB member,
// stored or packed, plus the largest header), and an archive may go on with other members.
constexpr size_t kMaxFileBytes = size_t{kMaxUnpackedSize} + (size_t{1} << 20);

// Prints four upper-case hex digits after "0x", e.g. 48879 becomes "0xBEEF"; eight chars hold
// those six plus the terminator.
std::string Hex16(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

std::string Damage(const std::string& why) {
    return "archive is damaged (" + why + ")";
}

// wholeSize, not bytes.size(), decides the size check: LoadSongFile stops reading at kMaxFileBytes
// and reports a larger size for a longer file.
bool LoadRaw(std::span<const uint8_t> bytes, uint64_t wholeSize, const std::string& name,
             LoadedSong& loaded, LoadStatus& status) {
    if (wholeSize > static_cast<uint64_t>(kMaxUnpackedSize)) {
        status.Set(LoadFailure::UnpackedSizeRefused, name,
                   "size " + std::to_string(wholeSize) + " is outside 1.." +
                       std::to_string(kMaxUnpackedSize));
        return false;
    }
    YmSong song;
    // The parser takes the bytes by value, so this builds its own vector from the span.
    if (!ParseYmSong(std::vector<uint8_t>(bytes.begin(), bytes.end()), name, song, status))
        return false;
    loaded = LoadedSong{std::move(song), false, {}, false};
    return true;
}

// Runs in order: header, a check of stored members before anything is allocated, decoding, then
// the CRC. On failure it sets status and returns false, leaving `unpacked` untouched; with
// ignoreCrc, damage goes into unpacked.damage instead.
bool UnpackArchive(std::span<const uint8_t> bytes, const std::string& name,
                   const LoadOptions& options, UnpackedMember& unpacked, LoadStatus& status) {
    MemoryInput input(bytes);
    LhaMember member;
    const unsigned methods = options.lh5Only ? kAcceptLh5 : kAcceptAllLha;
    switch (ReadLhaHeader(input, name, methods, member, status)) {
        case LhaHeaderResult::Read:
            break;
        case LhaHeaderResult::Refused:
            return false;
        case LhaHeaderResult::CutShort:
            // In zeroBitsPastInput mode a cut-short header is a read error; otherwise it counts as
            // damage.
            if (options.zeroBitsPastInput)
                status.Set(LoadFailure::ReadError, name, "read beyond end of file");
            else
                status.Set(LoadFailure::DamagedStream, name,
                           Damage("cut short in the member header"));
            return false;
    }
    ArchiveFacts& facts = member.facts;
    // A header whose fields do not fit is let through only by zeroBitsPastInput; ignoreCrc does
    // not excuse it.
    if (member.headerDamaged && !options.zeroBitsPastInput) {
        status.Set(LoadFailure::DamagedStream, name,
                   Damage("the member header does not hold its own fields"));
        return false;
    }

    const size_t size = facts.unpackedSize;
    const uint32_t packed = facts.packedSize;
    // The packed bytes the input really holds after the header; a dataStart past the end gives 0
    // instead of wrapping. E.g. 100 bytes with data at 40 gives 60.
    const size_t present =
        member.dataStart < bytes.size() ? static_cast<size_t>(bytes.size() - member.dataStart) : 0;
    // The count shown is capped at packed, e.g. "cut short: 60 of 80 packed bytes present".
    const std::string cutShort = "cut short: " + std::to_string(std::min<size_t>(present, packed)) +
                                 " of " + std::to_string(packed) + " packed bytes present";
    std::string damage;  // empty while the member is sound
    size_t intact = size;
    if (member.method == LhaMethod::Lh0) {
        // Stored: nothing to decode, so what is missing is known before anything is allocated.
        intact = std::min({size_t{packed}, size, present});
        // Differing sizes are damage even when every byte is present, and this reason is given
        // ahead of a cut-short input.
        if (packed != size)
            damage = "stored member of " + std::to_string(packed) + " bytes unpacks to " +
                     std::to_string(size);
        else if (present < packed)
            damage = cutShort;
    }
    // Only a stored member can be damaged at this point, so it is refused before the size-byte
    // vector is allocated.
    if (!damage.empty() && !options.ignoreCrc) {
        status.Set(LoadFailure::DamagedStream, name, Damage(damage));
        return false;
    }
    std::vector<uint8_t> out(size);  // zeros: what damaged data leaves past the damage
    if (member.method == LhaMethod::Lh0) {
        if (intact != 0) std::memcpy(out.data(), bytes.data() + member.dataStart, intact);
    } else {
        const auto decoder = std::make_unique<LhDecoder>();
        // The last argument stops decoding at the end of the input unless zeroBitsPastInput asks
        // it to go on with zero bits.
        const LhDecoder::Outcome outcome = decoder->Decode(input, packed, member.method, out.data(),
                                                           size, !options.zeroBitsPastInput);
        intact = outcome.intact;
        // An invalid stream is damage in every mode. In zeroBitsPastInput mode anything else
        // counts the whole member as decoded. Otherwise an ended input, then an overrun, is
        // damage.
        if (outcome.invalid)
            damage = "invalid " + facts.method + " data after " + std::to_string(intact) + " bytes";
        else if (options.zeroBitsPastInput)
            intact = size;  // whatever the zero bits decoded to is the member
        else if (outcome.inputEnded)
            damage = cutShort;
        else if (outcome.overrun)
            damage = "the packed data runs out after " + std::to_string(intact) + " of " +
                     std::to_string(size) + " bytes";
    }
    LoadFailure damageClass = LoadFailure::DamagedStream;
    if (!damage.empty()) {
        if (!options.ignoreCrc) {
            status.Set(damageClass, name, Damage(damage));
            return false;
        }
        // Clears whatever the decoder wrote past intact. E.g. size 1000, intact 400: bytes
        // 400..999 become 0.
        std::fill(out.begin() + static_cast<long>(intact), out.end(), uint8_t{0});
    }

    // Computed over the final bytes, zeros included, and kept in the facts even where it is not
    // compared.
    facts.computedCrc = LhaCrc16(out);
    // Compared only for an undamaged member, outside zeroBitsPastInput, when the header carries a
    // CRC; a damaged member keeps its first reason.
    if (damage.empty() && !options.zeroBitsPastInput && facts.hasCrc &&
        facts.storedCrc != facts.computedCrc) {
        damageClass = LoadFailure::CrcMismatch;
        damage = "CRC-16 " + Hex16(facts.computedCrc) + ", expected " + Hex16(facts.storedCrc);
        if (!options.ignoreCrc) {
            status.Set(damageClass, name, Damage(damage));
            return false;
        }
    }

    // A sound member ends with damage empty and damageClass DamagedStream; LoadArchive reads
    // damageClass only when damage is non-empty.
    unpacked.bytes = std::move(out);
    unpacked.archive = std::move(facts);
    unpacked.damage = std::move(damage);
    unpacked.damageClass = damageClass;
    return true;
}

// `loaded` is set only when both the unpack and the parse succeed; `damaged` is true exactly when
// a damage reason was carried through ignoreCrc.
bool LoadArchive(std::span<const uint8_t> bytes, const std::string& name,
                 const LoadOptions& options, LoadedSong& loaded, LoadStatus& status) {
    UnpackedMember member;
    if (!UnpackArchive(bytes, name, options, member, status)) return false;
    YmSong song;
    // A separate status, so a parse failure can give way to the unpack damage.
    LoadStatus parsed;
    if (!ParseYmSong(std::move(member.bytes), name, song, parsed)) {
        // Of a damaged archive, the damage is what the user needs to hear about.
        if (!member.damage.empty())
            status.Set(member.damageClass, name, Damage(member.damage));
        else
            status = std::move(parsed);
        return false;
    }
    loaded = LoadedSong{std::move(song), true, std::move(member.archive), !member.damage.empty()};
    return true;
}

// lh5Only skips detection, so an empty input or a raw YM file is judged by the archive header
// reader.
bool LoadBytes(std::span<const uint8_t> bytes, uint64_t wholeSize, const std::string& name,
               const LoadOptions& options, LoadedSong& loaded, LoadStatus& status) {
    status.Reset();
    bool ok = false;
    if (options.lh5Only) {
        ok = LoadArchive(bytes, name, options, loaded, status);
    } else if (bytes.empty()) {
        status.Set(LoadFailure::NotAnArchive, name, "empty file");
    } else if (LooksLikeLhaHeader(bytes)) {
        ok = LoadArchive(bytes, name, options, loaded, status);
    } else if (LooksLikeSong(bytes)) {
        ok = LoadRaw(bytes, wholeSize, name, loaded, status);
    } else {
        status.Set(LoadFailure::NotAnArchive, name, "neither an LHA archive nor a YM file");
    }
    if (ok) {
        // The texts are read once, here, for every player and tool that shows them.
        YmSong& song = loaded.song;
        song.title = DecodeText(song.title);
        song.author = DecodeText(song.author);
        song.comment = DecodeText(song.comment);
    }
    return ok;
}

}  // namespace

// The unpack step alone, with the same rules LoadArchive uses, but no parsing and no text
// decoding.
bool UnpackLhaMember(std::span<const uint8_t> bytes, const std::string& name,
                     const LoadOptions& options, UnpackedMember& unpacked, LoadStatus& status) {
    status.Reset();
    return UnpackArchive(bytes, name, options, unpacked, status);
}

bool LooksLikeSong(std::span<const uint8_t> start) {
    // An LHA header has its method at bytes 2..6 ("-lh5-"); a YM file starts with "YM" and a
    // digit, so neither can pass for the other.
    return LooksLikeLhaHeader(start) || (start.size() >= 2 && start[0] == 'Y' && start[1] == 'M');
}

// In memory the whole size is the span's own, so LoadRaw checks the real length.
bool LoadSongBytes(std::span<const uint8_t> bytes, const std::string& name,
                   const LoadOptions& options, LoadedSong& loaded, LoadStatus& status) {
    return LoadBytes(bytes, bytes.size(), name, options, loaded, status);
}

bool LoadSongFile(const std::string& path, const LoadOptions& options, LoadedSong& loaded,
                  LoadStatus& status) {
    status.Reset();
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // Tested before ec, so a missing path is reported as MissingFile whatever ec holds.
    if (st.type() == fs::file_type::not_found) {
        status.Set(LoadFailure::MissingFile, path, "no such file");
        return false;
    }
    if (ec) {
        status.Set(LoadFailure::ReadError, path, "cannot be read (" + ec.message() + ")");
        return false;
    }
    if (fs::is_directory(st)) {
        status.Set(LoadFailure::ReadError, path, "is a directory");
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        const int error = errno;
        // fopen can still report ENOENT, and that is reported the same way as a missing path.
        if (error == ENOENT)
            status.Set(LoadFailure::MissingFile, path, "no such file");
        else
            status.Set(LoadFailure::ReadError, path,
                       std::string("cannot be opened (") + std::strerror(error) + ")");
        return false;
    }
    // Closes the file on every return below, and also when resizing the buffer throws.
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Closer> closer(file);

    // Read forward up to the limit (pipes and devices have no size to trust). A regular file's
    // size, plus the one byte that finds its end, makes it one read into one allocation.
    uint64_t expected = fs::is_regular_file(st) ? fs::file_size(path, ec) : 0;
    if (ec) expected = 0;
    std::vector<uint8_t> bytes;
    // E.g. a 5 MiB regular file reserves 5 MiB + 1; a size that is unknown or unreadable reserves
    // 1 byte.
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(expected + 1, kMaxFileBytes)));
    for (;;) {
        const size_t have = bytes.size();
        // Asks for the reserved room or 1 MiB, whichever is larger, never past kMaxFileBytes. For
        // the 5 MiB file, one read asks for 5 MiB + 1, gets 5 MiB and stops.
        const size_t want =
            std::min(kMaxFileBytes - have, std::max<size_t>(bytes.capacity() - have, 1 << 20));
        if (want == 0) break;
        bytes.resize(have + want);
        const size_t got = std::fread(bytes.data() + have, 1, want, file);
        bytes.resize(have + got);
        // A short read means end of file or an error; ferror below tells which.
        if (got < want) break;
    }
    if (std::ferror(file)) {
        status.Set(LoadFailure::ReadError, path,
                   std::string("cannot be read (") + std::strerror(errno) + ")");
        return false;
    }
    uint64_t wholeSize = bytes.size();
    // A buffer full to the limit may be the whole file, and one more byte tells. If there is more,
    // wholeSize is at least kMaxFileBytes + 1 so LoadRaw refuses it, while an archive loads from
    // the bytes read.
    if (bytes.size() == kMaxFileBytes && std::fgetc(file) != EOF)
        wholeSize = std::max<uint64_t>(expected, kMaxFileBytes + 1);
    return LoadBytes(bytes, wholeSize, path, options, loaded, status);
}

}  // namespace plinkbox
