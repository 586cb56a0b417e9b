/*
 * Implements CYmDecruncher: Unpack opens a file and UnpackMemory wraps a byte span, and both go
 * through UnpackFrom over ArchiveInput, so one header-and-decode path serves either source.
 * FileInput turns stdio failures into plinkbox::Error, while refusals are written into Status. The
 * data buffer is replaced only once a header is accepted, and released again if decoding throws or
 * finds an invalid stream.
 */
#include "loader/ym_decruncher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/printable.h"
#include "loader/lha_packer.h"

namespace plinkbox {

namespace {

// The file layer: a read error raises plinkbox::Error naming the file.
class FileInput final : public ArchiveInput {
  public:
    // Owns the file and closes it on destruction; name_ is a reference, so the input must not
    // outlive the name it was given.
    FileInput(std::FILE* file, const std::string& name) : file_(file), name_(name) {}
    ~FileInput() override { std::fclose(file_); }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    void Seek(uint64_t offset) override {
        // Offsets come from header fields of at most two bytes plus a bounded extended-header
        // chain, far below LONG_MAX. Seeking past the end is allowed: the reads there return
        // nothing.
        if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) Fail("Seek error");
    }

    size_t Read(uint8_t* to, size_t count) override {
        const size_t got = std::fread(to, 1, count, file_);
        // A short read alone is end of file and returns what was read; only a stream error raises.
        if (got < count && std::ferror(file_)) Fail("Read error");
        return got;
    }

  private:
    [[noreturn]] void Fail(const char* what) {
        // errno is read while the message is built, after the failing call; control characters in
        // the name are escaped.
        throw Error(EscapeControls(name_ + ": " + what + " (" + std::strerror(errno) + ")"));
    }

    std::FILE* file_;
    const std::string& name_;
};

}  // namespace

bool CYmDecruncher::Unpack(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        // ENOTDIR also counts as a missing file; any other open failure raises instead of
        // returning false.
        if (errno == ENOENT || errno == ENOTDIR) {
            Status.Set(LoadFailure::MissingFile, name, "no such file");
            return false;
        }
        throw Error(EscapeControls(name + ": Cannot open file (" + std::strerror(errno) + ")"));
    }
    FileInput input(file, name);
    return UnpackFrom(input, name);
}

bool CYmDecruncher::UnpackMemory(std::span<const uint8_t> archive, const std::string& name) {
    MemoryInput input(archive);
    return UnpackFrom(input, name);
}

void CYmDecruncher::ReleaseData() {
    UnpackedData.reset();
    UnpackedSize = 0;
}

bool CYmDecruncher::UnpackFrom(ArchiveInput& input, const std::string& name) {
    Status.Reset();
    LhaMember member;
    switch (ReadLhaHeader(input, name, kAcceptLh5, member, Status)) {
        case LhaHeaderResult::Read:
            break;
        case LhaHeaderResult::Refused:
            return false;  // the previous song stays
        case LhaHeaderResult::CutShort:
            // Here a cut-short header raises, where the song loader returns a status.
            throw Error(EscapeControls(name + ": Read beyond end of file"));
    }
    // The header is accepted: the previous song goes.
    Archive = member.facts;
    // Freed before the new allocation, so the old and new buffers, each up to kMaxUnpackedSize
    // bytes, are never held together.
    UnpackedData.reset();
    const size_t size = member.facts.unpackedSize;
    UnpackedData = std::make_unique<uint8_t[]>(size);
    UnpackedSize = static_cast<int32_t>(size);

    LhDecoder::Outcome outcome;
    try {
        // false: decoding goes on with zero bits where the input ends.
        outcome = Decoder.Decode(input, member.facts.packedSize, member.method, UnpackedData.get(),
                                 size, /*stopAtInputEnd=*/false);
    } catch (...) {
        // Drops the partly decoded buffer before the exception leaves.
        ReleaseData();
        throw;
    }
    if (outcome.invalid) {
        ReleaseData();
        Status.Set(LoadFailure::DamagedStream, name, "damaged LH5 stream");
        return false;
    }
    // Only recorded; it is never compared with the stored CRC.
    Archive.computedCrc = LhaCrc16({UnpackedData.get(), size});
    return true;
}

}  // namespace plinkbox
