// plinkbox: the command-line YM player. `plinkbox COMMAND --help` explains each command.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"

namespace {

constexpr const char* kUsageText =
    "usage: plinkbox COMMAND [options]\n"
    "\n"
    "Plays YM chiptunes (YM2149 register recordings packed in LHA archives).\n"
    "\n"
    "commands:\n"
    "  play SONG            play the song on the default sound device (Ctrl-C stops)\n"
    "  info SONG            what the song says about itself (format, length, texts)\n"
    "  render SONG -o WAV   render the song to a 16-bit stereo WAV file\n"
    "  pack YM -o LZH       pack a raw YM file into the -lh5- archive the player loads\n"
    "\n"
    "Run 'plinkbox COMMAND --help' for a command's options.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace plinkbox::cli;
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    const std::string command = words.front();
    words.erase(words.begin());
    try {
        if (command == "play") return RunPlay(words);
        if (command == "info") return RunInfo(words);
        if (command == "render") return RunRender(words);
        if (command == "pack") return RunPack(words);
        if (command == "help" || command == "--help" || command == "-h") {
            if (!words.empty()) {
                std::vector<std::string> help = {"--help"};
                if (words[0] == "play") return RunPlay(help);
                if (words[0] == "info") return RunInfo(help);
                if (words[0] == "render") return RunRender(help);
                if (words[0] == "pack") return RunPack(help);
            }
            std::fputs(kUsageText, stdout);
            return kOk;
        }
        if (command == "--version") {
            std::puts("plinkbox 0.1.0");
            return kOk;
        }
    } catch (const std::exception& e) {
        PrintError(e.what());
        return kFailed;
    }
    PrintError("unknown command '" + command + "' (see plinkbox --help)");
    return kUsage;
}
