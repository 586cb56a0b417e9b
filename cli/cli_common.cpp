/*
 * Shared command-line helpers: splitting words into options and positionals, parsing whole numbers
 * and times, formatting times, quoting JSON strings, and printing errors and warnings.
 * ParseCommand wraps ParseArgs, adds --help and -h to the flags and answers help itself. It
 * returns no code when the command should go on with the options and positionals it filled in.
 * ParseTime splits on ':' and uses ParseSecondsPart for every field, and FormatTime writes times
 * back as h:mm:ss or m:ss. PrintError and PrintWarning escape control characters and hand each
 * line to WriteLine as one write to standard error.
 */
#include "cli/cli_common.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/printable.h"

namespace plinkbox::cli {

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

void WriteLine(const std::string& line) {
    // One write(2): lines printed by the render jobs' threads stay whole.
    std::fflush(stderr);
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, p, left);
        // A write interrupted by a signal is retried, and a partial write continues from where it
        // stopped. Any other failure, or a write of nothing, drops the rest of the line silently.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Digits with an optional fraction: "12", "12.5", ".5"; in thousandths, rounded.
bool ParseSecondsPart(const std::string& text, int64_t& ms) {
    if (text.empty() || text.size() > 18) return false;
    int64_t whole = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] != '.'; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        whole = whole * 10 + (text[i] - '0');
    }
    int64_t thousandths = 0;
    if (i < text.size()) {  // the fraction: the first three digits, the fourth rounds
        // A lone "." is refused, while "12." is accepted as 12 seconds with no fraction digits.
        if (i + 1 == text.size() && i == 0) return false;
        int64_t scale = 100;
        bool roundUp = false;
        // For "1.2345" the digits 2, 3 and 4 add 200, 30 and 4. The fourth digit, '5' at j == i +
        // 4, sets roundUp, giving 235 thousandths and 1235 ms. Any digits after it are checked but
        // ignored.
        for (size_t j = i + 1; j < text.size(); ++j) {
            if (text[j] < '0' || text[j] > '9') return false;
            if (scale > 0) {
                thousandths += (text[j] - '0') * scale;
                scale /= 10;
            } else if (j == i + 4) {
                roundUp = text[j] >= '5';
            }
        }
        if (roundUp) ++thousandths;
    }
    ms = whole * 1000 + thousandths;
    return true;
}

}  // namespace

bool ParseArgs(const std::vector<std::string>& words, const std::vector<std::string>& withValue,
               const std::vector<std::string>& flags, std::vector<Arg>& out, std::string& error) {
    bool optionsDone = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Words that do not start with '-' are positionals, and so is "-" alone. Once "--" has
        // been seen, every later word is a positional even if it starts with '-'.
        if (optionsDone || w.size() < 2 || w[0] != '-') {
            out.push_back({"", w});  // "-" alone is a positional (standard output)
            continue;
        }
        if (w == "--") {
            optionsDone = true;
            continue;
        }
        std::string name = w;
        std::string value;
        bool inlineValue = false;
        // Only long options split at '=': "--gain=-3" gives name "--gain" and value "-3", while
        // "-h=x" stays one name and is rejected as unknown.
        if (const size_t eq = w.find('='); w.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = w.substr(0, eq);
            value = w.substr(eq + 1);
            inlineValue = true;
        }
        if (Contains(withValue, name)) {
            if (!inlineValue) {
                if (i + 1 >= words.size()) {
                    error = "option " + name + " needs a value";
                    return false;
                }
                // A separate value is taken as it is even if it starts with '-', so "--gain -3"
                // works.
                value = words[++i];
            }
            out.push_back({name, value});
        } else if (Contains(flags, name)) {
            if (inlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            out.push_back({name, ""});
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    return true;
}

std::optional<int> ParseCommand(const std::vector<std::string>& words, const std::string& command,
                                const std::string& help, std::vector<std::string> withValue,
                                std::vector<std::string> flags, CommandLine& line) {
    // Help is added here, so every command accepts it without listing it.
    flags.insert(flags.end(), {"--help", "-h"});
    std::vector<Arg> args;
    std::string error;
    if (!ParseArgs(words, withValue, flags, args, error)) {
        PrintError(error + " (see plinkbox " + command + " --help)");
        return kUsage;
    }
    for (const Arg& a : args) {
        // Help wins wherever it appears on the line, but only if the whole line parsed; an unknown
        // option before or after it is reported instead.
        if (a.name == "--help" || a.name == "-h") {
            std::fputs(help.c_str(), stdout);
            return kOk;
        }
        if (a.name.empty()) {
            line.positionals.push_back(a.value);
        } else {
            line.options.push_back(a);
        }
    }
    // No exit code tells the caller to go on with what `line` now holds.
    return std::nullopt;
}

bool ParseIntegerOption(const Arg& arg, long long low, long long high, long long& value,
                        std::string& error) {
    const std::string& text = arg.value;
    char* end = nullptr;
    errno = 0;
    // strtoll accepts leading blanks and a sign, so " -5" passes. The end-pointer check refuses
    // trailing text such as "5x", and errno catches values beyond long long.
    const long long v = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || end != text.c_str() + text.size() || v < low || v > high) {
        error = arg.name + " takes a whole number " + std::to_string(low) + ".." +
                std::to_string(high) + ", not '" + text + "'";
        return false;
    }
    value = v;
    return true;
}

bool ParseTime(const std::string& text, int64_t& ms) {
    // Up to three fields separated by ':'. Only the last may have a fraction; the ones before it
    // are whole hours or minutes, and every field after the first is below 60.
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t colon = text.find(':', from);
        fields.push_back(
            text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    if (fields.size() > 3) return false;
    // For "1:02:03.5" the leading fields give minutes = 1 * 60 + 2 = 62, and the result is 62 *
    // 60000 + 3500 = 3723500 ms.
    int64_t minutes = 0;
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        int64_t partMs = 0;
        // Leading fields must be whole numbers, so a dot is refused here before ParseSecondsPart,
        // which would accept it.
        if (fields[i].find('.') != std::string::npos || !ParseSecondsPart(fields[i], partMs))
            return false;
        const int64_t value = partMs / 1000;
        // A minutes field that follows hours must be below 60, and no leading field may exceed
        // 1000000.
        if ((i > 0 && value >= 60) || value > 1000000) return false;
        minutes = minutes * 60 + value;
    }
    int64_t lastMs = 0;
    if (!ParseSecondsPart(fields.back(), lastMs)) return false;
    // With a leading field the seconds must stay below 60, so "1:60" is refused while a lone "90"
    // is 90 seconds.
    if (fields.size() > 1 && lastMs >= 60000) return false;
    if (fields.size() == 1 && lastMs > int64_t{1} << 50) return false;
    ms = minutes * 60000 + lastMs;
    return true;
}

bool ParseTimeOption(const Arg& arg, int64_t lowMs, int64_t highMs, int64_t& ms,
                     std::string& error) {
    int64_t v = 0;
    if (!ParseTime(arg.value, v) || v < lowMs || v > highMs) {
        // A zero lower bound is written as a bare "0"; a lower bound with a fraction keeps its
        // milliseconds.
        error = arg.name + " takes a time from " +
                (lowMs == 0 ? std::string("0") : FormatTime(lowMs, lowMs % 1000 != 0)) + " to " +
                FormatTime(highMs) + " (seconds, or m:ss.fff), not '" + arg.value + "'";
        return false;
    }
    ms = v;
    return true;
}

std::string FormatTime(int64_t ms, bool millis) {
    if (ms < 0) ms = 0;
    const int64_t s = ms / 1000;
    char text[48];
    // 3723500 ms gives "1:02:03"; below an hour, 83000 ms gives "1:23".
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    }
    std::string out = text;
    // The fraction is the exact remainder, so 3723500 gives ".500"; the seconds above are
    // truncated, not rounded.
    if (millis) {
        std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(ms % 1000));
        out += text;
    }
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    ScanUtf8(
        text,
        [&](std::string_view sequence, bool control) {
            if (sequence == "\"" || sequence == "\\") {
                out += '\\';
                out += sequence;
            } else if (!control) {
                out.append(sequence);
            } else if (sequence == "\n") {
                out += "\\n";
            } else if (sequence == "\t") {
                out += "\\t";
            } else if (sequence == "\r") {
                out += "\\r";
            } else {  // C0 and DEL are one byte; C1, U+0080..U+009F, is C2 80..C2 9F
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x",
                              static_cast<unsigned char>(sequence.back()));
                out += escaped;
            }
        },
        [&](char c) {
            out += '\\';  // the backslash of \xHH, escaped for JSON
            AppendByteEscape(out, c);
        });
    return out + "\"";
}

void PrintError(const std::string& message) {
    // Control characters in the message are escaped before the newline is appended, so only that
    // final newline ends the line.
    WriteLine("plinkbox: " + EscapeControls(message) + "\n");
}

void PrintWarning(const std::string& message) {
    WriteLine("plinkbox: warning: " + EscapeControls(message) + "\n");
}

}  // namespace plinkbox::cli
