// plinkbox: the command-line YM player. `plinkbox COMMAND --help` explains each command.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "plinkbox/version.h"

namespace {

// Printed to standard error as a usage fault when no command is given, and to standard output as
// success for help without a command.
constexpr const char* kUsageText =
    "usage: plinkbox COMMAND [options]\n"
    "\n"
    "Plays YM chiptunes (YM2149 register recordings, in LHA archives or as\n"
    "raw YM files).\n"
    "\n"
    "commands:\n"
    "  play SONG...            play songs, directories or playlists\n"
    "  info SONG...            what songs say about themselves\n"
    "  render SONG -o OUT      render a song to WAV, FLAC, Ogg Vorbis or MP3\n"
    "  render SONG... -o DIR/  render many songs in parallel, one file each\n"
    "  view SONG -o ROLL.png   draw the song as a piano roll\n"
    "  pack YM -o LZH          pack a raw YM file into an -lh5- archive\n"
    "\n"
    "A SONG is a file's name, or '-' for one read from standard input.\n"
    "'plinkbox help COMMAND' (or 'plinkbox COMMAND --help') explains a\n"
    "command and its options; 'plinkbox --version' tells the version.\n";

using Command = int (*)(const std::vector<std::string>&);

// Commands that take arguments; nullptr for any other word, including "help" and "--version",
// which main tests only after this lookup fails.
Command Find(const std::string& name) {
    using namespace plinkbox::cli;
    if (name == "play") return RunPlay;
    if (name == "info") return RunInfo;
    if (name == "render") return RunRender;
    if (name == "view") return RunView;
    if (name == "pack") return RunPack;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace plinkbox::cli;
    // argv[0], the program's name, is left out.
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    // A copy, not a reference: erasing the front moves the next word into its place.
    const std::string command = words.front();
    words.erase(words.begin());
    try {
        if (Command run = Find(command)) {
            const int status = run(words);
            EndAsSignalled();  // stopped by a signal: end by it, now that all is cleaned up
            return status;
        }
        if (command == "help" || command == "--help" || command == "-h") {
            if (words.empty()) {
                std::fputs(kUsageText, stdout);
                return kOk;
            }
            // "help play" runs as "play --help", so each command prints its own help text.
            if (Command run = Find(words[0])) return run({"--help"});
            PrintError("unknown command '" + words[0] + "' (see plinkbox --help)");
            return kUsage;
        }
        if (command == "--version" || command == "-V") {
            std::puts("plinkbox " PLINKBOX_VERSION_STRING);
            return kOk;
        }
    } catch (const std::bad_alloc&) {
        PrintError("out of memory");
        return kFailed;
    } catch (const std::exception& e) {
        PrintError(e.what());
        return kFailed;
    }
    // Reached only by a word that is no command, help word or version word; every exception
    // handler returns before here.
    PrintError("unknown command '" + command + "' (see plinkbox --help)");
    return kUsage;
}
