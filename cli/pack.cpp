// plinkbox pack IN.ym -o OUT.lzh: a raw YM file into an -lh5- archive.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "common/error.h"
#include "loader/lha_header.h"
#include "loader/lha_packer.h"
#include "loader/ym_parser.h"

namespace plinkbox::cli {

namespace {

constexpr const char* kHelp =
    "usage: plinkbox pack IN.ym -o OUT.lzh [--force]\n"
    "\n"
    "Packs a raw (unpacked) YM file into an LHA archive with the -lh5-\n"
    "method, the form every player of songs loads. The YM file is checked:\n"
    "one the player would refuse is not packed. Files above 64 MiB are\n"
    "refused before they are read. The archive holds one member named after\n"
    "IN.ym and appears only when complete.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE   the archive to write\n"
    "  --force             replace FILE if it exists (never when it is IN.ym\n"
    "                      itself)\n"
    "  -h, --help          this text\n";

// Reads the song into one buffer of its size. A file larger than a song may be is refused before
// anything is read; so is one that grows past that while it is read.
bool ReadSong(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = path + ": is a directory";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    constexpr auto kLimit = static_cast<uint64_t>(kMaxUnpackedSize);
    auto tooLarge = [&](uint64_t size) {
        error =
            path + ": size " + std::to_string(size) + " is outside 1.." + std::to_string(kLimit);
        std::fclose(f);
        return false;
    };
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::rewind(f);
    if (size > 0 && static_cast<uint64_t>(size) > kLimit)
        return tooLarge(static_cast<uint64_t>(size));
    bytes.reserve(size > 0 ? static_cast<size_t>(size) + 1 : 0);
    for (;;) {
        const size_t have = bytes.size();
        const size_t want = std::max<size_t>(bytes.capacity() - have, 65536);
        bytes.resize(have + want);
        const size_t got = std::fread(bytes.data() + have, 1, want, f);
        bytes.resize(have + got);
        if (bytes.size() > kLimit) return tooLarge(bytes.size());
        if (got < want) break;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) error = path + ": cannot be read: " + std::strerror(errno);
    return !failed;
}

}  // namespace

int RunPack(const std::vector<std::string>& words) {
    CommandLine line;
    if (auto done = ParseCommand(words, "pack", kHelp, {"-o", "--output"}, {"--force"}, line))
        return *done;
    std::string output;
    bool force = false;
    for (const Arg& a : line.options) {
        if (a.name == "--force") {
            force = true;
        } else {
            output = a.value;
        }
    }
    const std::vector<std::string>& inputs = line.positionals;
    if (inputs.size() != 1 || output.empty() || output == "-") {
        PrintError("pack takes one YM file and -o OUT.lzh (see plinkbox pack --help)");
        return kUsage;
    }
    const std::string& input = inputs[0];
    std::string error;
    if (!CheckOutputPath(output, inputs, force, error)) {
        PrintError(error);
        return kFailed;
    }
    std::vector<uint8_t> ym;
    if (!ReadSong(input, ym, error)) {
        PrintError(error);
        return kFailed;
    }
    try {
        const std::vector<uint8_t> archive =
            PackLhaArchive(ym, std::filesystem::path(input).filename().string());
        // The song is checked as the player reads it. The parser takes the bytes over (it
        // converts the digidrums in them), so it runs once they have been packed: the song is
        // never held twice.
        YmSong song;
        LoadStatus status;
        if (!ParseYmSong(std::move(ym), input, song, status)) {
            PrintError(status.message);
            return kFailed;
        }
        const InterruptScope interrupts;
        OutputFile out;
        if (!out.Create(output, force, error) ||
            !WriteAll(out.Descriptor(), archive.data(), archive.size(), output, error) ||
            !out.Commit(error)) {
            PrintError(error);
            return InterruptSignal() ? InterruptExitCode() : kFailed;
        }
    } catch (const Error& e) {
        PrintError(e.what());
        return kFailed;
    }
    return kOk;
}

}  // namespace plinkbox::cli
