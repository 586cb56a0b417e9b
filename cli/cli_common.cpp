#include "cli/cli_common.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "engine/ym_engine.h"

namespace plinkbox::cli {

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Stereo placements by the order of the voices from left to right.
struct NamedPlacement {
    const char* name;
    uint8_t preset;
};
constexpr NamedPlacement kPlacements[] = {
    {"mono", 0}, {"abc", 1}, {"acb", 2}, {"bac", 3}, {"bca", 4}, {"cab", 5}, {"cba", 6},
};

bool IsYmIdentifier(const char* head) {
    for (const char* id : {"YM2!", "YM3!", "YM3b", "YM5!", "YM6!"}) {
        if (std::memcmp(head, id, 4) == 0) return true;
    }
    return false;
}

}  // namespace

bool ParseArgs(const std::vector<std::string>& words, const std::vector<std::string>& withValue,
               const std::vector<std::string>& flags, std::vector<Arg>& out, std::string& error) {
    bool optionsDone = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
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

bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool ParseInteger(const std::string& text, long long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    value = v;
    return true;
}

bool TakePlaybackOption(const Arg& arg, PlaybackSettings& s, bool& handled, std::string& error) {
    handled = true;
    if (arg.name == "--rate") {
        if (arg.value == "11025") {
            s.rateCode = 0;
            s.rate = 11025;
        } else if (arg.value == "22050") {
            s.rateCode = 1;
            s.rate = 22050;
        } else if (arg.value == "44100") {
            s.rateCode = 2;
            s.rate = 44100;
        } else {
            error = "--rate must be 11025, 22050 or 44100, not '" + arg.value + "'";
            return false;
        }
    } else if (arg.name == "--quality") {
        if (arg.value == "hq") {
            s.quality = 1;
        } else if (arg.value == "direct") {
            s.quality = 0;
        } else {
            error = "--quality must be hq or direct, not '" + arg.value + "'";
            return false;
        }
    } else if (arg.name == "--stereo") {
        long long n = 0;
        if (ParseInteger(arg.value, n)) {
            if (n < 1 || n > 8) {
                error = "--stereo takes 1..8 or a placement name, not " + arg.value;
                return false;
            }
            s.stereoPreset = static_cast<uint8_t>(n - 1);  // numbered from 1, as mode_ym does
        } else {
            auto it = std::find_if(std::begin(kPlacements), std::end(kPlacements),
                                   [&](const NamedPlacement& p) { return arg.value == p.name; });
            if (it == std::end(kPlacements)) {
                error = "--stereo takes 1..8 or one of mono, abc, acb, bac, bca, cab, cba, not '" +
                        arg.value + "'";
                return false;
            }
            s.stereoPreset = it->preset;
        }
    } else if (arg.name == "--volume") {
        long long n = 0;
        if (!ParseInteger(arg.value, n)) {
            error = "--volume takes a whole number 0..255, not '" + arg.value + "'";
            return false;
        }
        s.volume = static_cast<uint8_t>(std::clamp<long long>(n, 0, 255));  // as volume_ym clamps
    } else if (arg.name == "--seconds") {
        double v = 0;
        if (!ParseNumber(arg.value, v) || v <= 0 || v > 24 * 3600) {
            error = "--seconds takes a positive number of seconds, not '" + arg.value + "'";
            return false;
        }
        s.seconds = v;
    } else {
        handled = false;
    }
    return true;
}

std::optional<int> ParseCommand(const std::vector<std::string>& words, const std::string& command,
                                const char* help, std::vector<std::string> withValue,
                                std::vector<std::string> flags, PlaybackSettings* settings,
                                CommandLine& line) {
    flags.insert(flags.end(), {"--help", "-h"});
    if (settings) {
        withValue.insert(withValue.end(), {"--rate", "--quality", "--stereo", "--volume", "--seconds"});
    }
    std::vector<Arg> args;
    std::string error;
    if (!ParseArgs(words, withValue, flags, args, error)) {
        PrintError(error + " (see plinkbox " + command + " --help)");
        return kUsage;
    }
    for (const Arg& a : args) {
        if (a.name == "--help" || a.name == "-h") {
            std::fputs(help, stdout);
            return kOk;
        }
        bool handled = false;
        if (settings && !TakePlaybackOption(a, *settings, handled, error)) {
            PrintError(error);
            return kUsage;
        }
        if (handled) continue;
        if (a.name.empty()) {
            line.positionals.push_back(a.value);
        } else {
            line.options.push_back(a);
        }
    }
    return std::nullopt;
}

namespace {

void ApplySettings(CYmEngine& engine, const PlaybackSettings& s) {
    engine.SetSampleRate(s.rateCode);
    engine.SetQuality(s.quality);
    if (s.stereoPreset) engine.SetStereoMode(*s.stereoPreset);
    if (s.volume) engine.SetVolume(*s.volume);
}

}  // namespace

bool LoadSong(CYmEngine& engine, const std::string& path, const PlaybackSettings* settings) {
    if (settings) ApplySettings(engine, *settings);
    // A raw YM file is the commonest mistake: say so before the archive reader refuses it.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char head[4] = {};
        const size_t n = std::fread(head, 1, 4, f);
        std::fclose(f);
        if (n == 4 && IsYmIdentifier(head)) {
            PrintError(path + ": a raw YM file (" + std::string(head, 4) +
                       "), not an LHA archive; pack it first: plinkbox pack " + path +
                       " -o SONG.lzh");
            return false;
        }
    }
    try {
        if (engine.LoadFile(path)) return true;
        PrintError(engine.LoadResult.message.empty() ? path + ": cannot be loaded"
                                                     : engine.LoadResult.message);
    } catch (const Error& e) {
        PrintError(e.what());
    }
    return false;
}

std::string SongIdentifier(const CYmEngine& engine) {
    const auto& d = engine.Decruncher;
    if (!d.UnpackedData || d.UnpackedSize < 4) return "";
    return std::string(reinterpret_cast<const char*>(d.UnpackedData.get()), 4);
}

std::string ToUtf8(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void PrintError(const std::string& message) { std::fprintf(stderr, "plinkbox: %s\n", message.c_str()); }

}  // namespace plinkbox::cli
