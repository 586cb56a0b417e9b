// plinkbox pack IN.ym -o OUT.lzh: a raw YM file into the -lh5- archive the player loads.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "common/error.h"
#include "engine/ym_engine.h"
#include "loader/lha_packer.h"

namespace plinkbox::cli {

namespace {

constexpr const char* kHelp =
    "usage: plinkbox pack IN.ym -o OUT.lzh\n"
    "\n"
    "Packs a raw (unpacked) YM file into an LHA archive with the -lh5- method, the only form\n"
    "the player loads. The YM file is checked first: one the player would refuse is not packed.\n"
    "The archive holds one member named after IN.ym.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE   the archive to write\n"
    "  -h, --help          this text\n";

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) error = path + ": cannot be read: " + std::strerror(errno);
    return !failed;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int RunPack(const std::vector<std::string>& words) {
    CommandLine line;
    if (auto done = ParseCommand(words, "pack", kHelp, {"-o", "--output"}, {}, nullptr, line)) {
        return *done;
    }
    const std::string output = line.options.empty() ? "" : line.options.back().value;
    const std::vector<std::string>& inputs = line.positionals;
    if (inputs.size() != 1 || output.empty()) {
        PrintError("pack takes one YM file and -o OUT.lzh (see plinkbox pack --help)");
        return kUsage;
    }
    std::string error;
    const std::string& input = inputs[0];
    std::vector<uint8_t> ym;
    if (!ReadWholeFile(input, ym, error)) {
        PrintError(error);
        return kFailed;
    }
    try {
        const std::vector<uint8_t> archive = PackLhaArchive(ym, BaseName(input));
        // Load what was packed, exactly as the player will: this checks the song and the
        // archive in one go.
        CYmEngine engine;
        if (!engine.LoadMemory(archive, input)) {
            PrintError(engine.LoadResult.message);
            return kFailed;
        }
        std::FILE* f = std::fopen(output.c_str(), "wb");
        if (!f) {
            PrintError(output + ": cannot be written: " + std::strerror(errno));
            return kFailed;
        }
        const bool ok = std::fwrite(archive.data(), 1, archive.size(), f) == archive.size();
        const int savedErrno = errno;
        if (std::fclose(f) != 0 || !ok) {
            PrintError(output + ": cannot be written: " + std::strerror(ok ? errno : savedErrno));
            return kFailed;
        }
    } catch (const Error& e) {
        PrintError(e.what());
        return kFailed;
    }
    return kOk;
}

}  // namespace plinkbox::cli
