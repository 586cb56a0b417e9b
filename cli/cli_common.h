// Shared pieces of the `plinkbox` commands: option values, engine settings, song loading,
// text output and exit codes.
//
// Every command parses its own arguments with ParseArgs (GNU style: --name value, --name=value,
// -o value, -- ends the options), applies the settings in the order the engine expects (rate,
// rendering mode, stereo placement, volume) and only then loads the song.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plinkbox {
class CYmEngine;
}

namespace plinkbox::cli {

enum ExitCode : int { kOk = 0, kFailed = 1, kUsage = 2 };

// One option as the user wrote it; `value` is empty for flags.
struct Arg {
    std::string name;  // "--rate", "-o"; empty for a positional argument
    std::string value;
};

// Splits argv into options and positionals. Options listed in `withValue` take a value (the
// next word, or the text after '='); the others are flags. Returns false with `error` set on a
// malformed command line (unknown option, missing value).
bool ParseArgs(const std::vector<std::string>& words, const std::vector<std::string>& withValue,
               const std::vector<std::string>& flags, std::vector<Arg>& out, std::string& error);

// Settings shared by render and play.
struct PlaybackSettings {
    uint8_t rateCode = 2;        // 0: 11025, 1: 22050, 2: 44100 Hz
    uint32_t rate = 44100;
    uint8_t quality = 1;         // 1: oversampled (hq), 0: direct
    std::optional<uint8_t> stereoPreset;
    std::optional<uint8_t> volume;
    std::optional<double> seconds;
};

// A command's words, parsed: positional arguments, and the options the command handles itself.
struct CommandLine {
    std::vector<std::string> positionals;
    std::vector<Arg> options;
};

// Parses `words` for `command`: -h/--help prints `help`, the playback options (when `settings`
// is given) go into it, and a malformed line or a bad value is reported on standard error.
// Returns the exit status when the command is done already (help shown, usage error), nothing
// when it should go on with `line`.
std::optional<int> ParseCommand(const std::vector<std::string>& words, const std::string& command,
                                const char* help, std::vector<std::string> withValue,
                                std::vector<std::string> flags, PlaybackSettings* settings,
                                CommandLine& line);

// Takes --rate, --quality, --stereo, --volume, --seconds; returns false with `error` on a bad
// value, and leaves other options alone (returns true, `handled` false).
bool TakePlaybackOption(const Arg& arg, PlaybackSettings& settings, bool& handled,
                        std::string& error);

// Applies `settings` when given (rate, rendering mode, stereo placement, volume, in this order)
// and then loads `path`. On failure prints one line naming the file and the reason (suggesting
// `plinkbox pack` for a raw YM file) and returns false.
bool LoadSong(CYmEngine& engine, const std::string& path, const PlaybackSettings* settings);

// The song's identifier ("YM6!") from the unpacked data.
std::string SongIdentifier(const CYmEngine& engine);

// Text from a song (8-bit, Atari ST / Latin-1 in practice) as UTF-8.
std::string ToUtf8(const std::string& bytes);

bool ParseNumber(const std::string& text, double& value);
bool ParseInteger(const std::string& text, long long& value);

// "plinkbox: message" on standard error.
void PrintError(const std::string& message);

}  // namespace plinkbox::cli
