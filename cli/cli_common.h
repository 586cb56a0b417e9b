// Shared pieces of the `plinkbox` commands: the command line, values with their ranges, text
// output and exit codes.
//
// Every command parses its words with ParseCommand (GNU style: --name value, --name=value,
// -o value, -- ends the options). A malformed line or a value out of its range is a usage error
// (exit status 2) whose message states what is accepted; a song or an output that fails is
// reported as "plinkbox: FILE: reason" (exit status 1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plinkbox::cli {

// 130 and 143 are what a shell reports for a process ended by SIGINT or SIGTERM, so a loop over
// songs in a script stops when the user stops one of them.
enum ExitCode : int { kOk = 0, kFailed = 1, kUsage = 2, kInterrupted = 130, kTerminated = 143 };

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

// A command's words, parsed: positional arguments, and its options in the order given.
struct CommandLine {
    std::vector<std::string> positionals;
    std::vector<Arg> options;
};

// Parses `words` for `command`: -h/--help prints `help` and the command is done (exit 0); a
// malformed line is reported and the command is done (exit 2). Returns nothing when the command
// should go on with `line`.
std::optional<int> ParseCommand(const std::vector<std::string>& words, const std::string& command,
                                const std::string& help, std::vector<std::string> withValue,
                                std::vector<std::string> flags, CommandLine& line);

// Whole numbers in [low, high]. False with `error` saying "OPTION takes a whole number LOW..HIGH,
// not 'TEXT'".
bool ParseIntegerOption(const Arg& arg, long long low, long long high, long long& value,
                        std::string& error);

// A time as seconds ("90", "12.5") or minutes and seconds ("1:30", "1:05.250", "1:02:03"), in
// milliseconds (finer fractions round to the nearest millisecond). False for anything else.
bool ParseTime(const std::string& text, int64_t& ms);
// The longest time an option takes: 24:00:00.
inline constexpr int64_t kMaxTimeMs = int64_t{24} * 3600 * 1000;
// ParseTime within [lowMs, highMs]; the error states the range.
bool ParseTimeOption(const Arg& arg, int64_t lowMs, int64_t highMs, int64_t& ms,
                     std::string& error);

// "m:ss" (or "h:mm:ss"), and with `millis` ".fff" after it.
std::string FormatTime(int64_t ms, bool millis = false);

// The text as a JSON string literal, quotes included, always valid UTF-8 (common/printable.h
// has the rule for text from files). Control characters are escaped as \uXXXX: C0, DEL and C1
// (U+0080-U+009F), which a terminal showing the JSON would act on; a byte that is not part of
// valid UTF-8 (in a file's name) becomes the text \xHH, as EscapeControls writes it.
std::string JsonString(const std::string& text);

// "plinkbox: message" on standard error, as one write so that lines from several threads do
// not mix. Messages name files, whose names are anyone's bytes: control characters and bytes
// that are no UTF-8 are shown escaped (EscapeControls, common/printable.h).
void PrintError(const std::string& message);
// "plinkbox: warning: message".
void PrintWarning(const std::string& message);

}  // namespace plinkbox::cli
