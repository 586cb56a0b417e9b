// plinkbox pack IN.ym -o OUT.lzh: a raw YM file into an -lh5- archive.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "loader/lha_packer.h"
#include "loader/song_loader.h"

namespace plinkbox::cli {

namespace {

constexpr const char* kHelp =
    "usage: plinkbox pack IN.ym -o OUT.lzh [--force]\n"
    "\n"
    "Packs a raw (unpacked) YM file into an LHA archive with the -lh5- method, the form YM\n"
    "songs are usually shared in (and the only one the exported library's play_ym loads). The\n"
    "YM file is checked first: one the player would refuse is not packed. The archive holds\n"
    "one member named after IN.ym and appears only when complete.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE   the archive to write\n"
    "  --force             replace FILE if it exists (never when it is IN.ym itself)\n"
    "  -h, --help          this text\n";

}  // namespace

int RunPack(const std::vector<std::string>& words) {
    CommandLine line;
    if (auto done = ParseCommand(words, "pack", kHelp, {"-o", "--output"}, {"--force"}, line)) return *done;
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
    // Loading the raw file checks the song as the player will, and gives its bytes.
    LoadedSong loaded;
    LoadStatus status;
    if (!LoadSongFile(input, {}, loaded, status)) {
        PrintError(status.message);
        return kFailed;
    }
    if (loaded.fromArchive) {
        PrintError(input + ": is an LHA archive already (" + loaded.archive.method + ")");
        return kFailed;
    }
    // The file as it is (the loaded song holds its drums converted to chip levels).
    std::vector<uint8_t> ym;
    {
        std::ifstream in(input, std::ios::binary);
        ym.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            PrintError(input + ": cannot be read");
            return kFailed;
        }
    }
    const std::vector<uint8_t> archive = PackLhaArchive(ym, std::filesystem::path(input).filename().string());
    // The archive goes through the loader once more: what is written is what the player reads.
    LoadedSong check;
    if (!LoadSongBytes(archive, output, {}, check, status)) {
        PrintError(status.message);
        return kFailed;
    }
    const InterruptScope interrupts;
    OutputFile out;
    if (!out.Create(output, force, error) ||
        !WriteAll(out.Descriptor(), archive.data(), archive.size(), output, error) || !out.Commit(error)) {
        PrintError(error);
        return InterruptSignal() ? InterruptExitCode() : kFailed;
    }
    return kOk;
}

}  // namespace plinkbox::cli
