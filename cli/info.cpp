// plinkbox info SONG [--json]: what the song says about itself.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "engine/ym_engine.h"

namespace plinkbox::cli {

namespace {

constexpr const char* kHelp =
    "usage: plinkbox info SONG [--json]\n"
    "\n"
    "Prints what an LHA-packed YM song says about itself, one 'key: value' line each:\n"
    "  format       the YM version identifier (YM2!, YM3!, YM3b, YM5!, YM6!)\n"
    "  frames       register frames in the song (50 per second)\n"
    "  loop_frame   the frame playback continues at after the last one\n"
    "  duration_ms  the length of one pass through the song\n"
    "  interleaved  yes/no: register-major frame layout (YM5!/YM6! only)\n"
    "  digidrums    number of digitised drum samples\n"
    "  song_clock   chip clock of the recording in Hz (unknown for YM2!/YM3!/YM3b;\n"
    "               every song plays at 2000000 Hz and 50 frames per second)\n"
    "  song_rate    frame rate of the recording in Hz (unknown for YM2!/YM3!/YM3b)\n"
    "  title, author, comment\n"
    "\n"
    "options:\n"
    "  --json       print the same as one JSON object\n"
    "  -h, --help   this text\n";

// A song text (Latin-1) as a JSON string. Control characters are escaped: C0, DEL and C1 (the
// bytes 0x80-0x9F; printed raw, U+009B starts a terminal sequence as ESC [ does).
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += ToUtf8(std::string(1, static_cast<char>(c)));
                }
        }
    }
    return out + "\"";
}

// Text for a 'key: value' line: control characters (a comment's line breaks) become spaces,
// C1 (the Latin-1 bytes 0x80-0x9F, CSI among them) as well as C0 and DEL.
std::string LineText(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) c = ' ';
    }
    return ToUtf8(text);
}

}  // namespace

int RunInfo(const std::vector<std::string>& words) {
    CommandLine line;
    if (auto done = ParseCommand(words, "info", kHelp, {}, {"--json"}, nullptr, line)) return *done;
    const bool json = !line.options.empty();  // --json is the only option left
    if (line.positionals.size() != 1) {
        PrintError("info takes one song (see plinkbox info --help)");
        return kUsage;
    }
    const std::vector<std::string>& songs = line.positionals;

    CYmEngine engine;
    if (!LoadSong(engine, songs[0], nullptr)) return kFailed;
    const bool ym56 = engine.SongType == 2 || engine.SongType == 3;
    const bool interleaved = ym56 && (engine.Decruncher.UnpackedData[19] & 1);
    const CYmSong& song = engine.Song;
    // Values already in their output form: numbers bare, texts quoted for JSON only.
    struct Field {
        const char* key;
        std::string value;
        bool text;
    };
    std::vector<Field> fields = {
        {"format", SongIdentifier(engine), true},
        {"frames", std::to_string(engine.FrameCount), false},
        {"loop_frame", std::to_string(engine.LoopFrame), false},
        {"duration_ms", std::to_string(engine.DurationMs), false},
    };
    if (ym56) fields.push_back({"interleaved", interleaved ? "yes" : "no", true});
    fields.push_back({"digidrums", std::to_string(engine.Drums.size()), false});
    // YM2!/YM3!/YM3b files do not record their clock or rate.
    const bool recorded = song.SongClock != -2;
    fields.push_back({"song_clock", recorded ? std::to_string(song.SongClock) : "", false});
    // Millihertz in the song record; whole hertz unless the recording says otherwise.
    const int32_t mhz = song.SongRate;
    fields.push_back({"song_rate",
                      !recorded            ? ""
                      : mhz % 1000 == 0    ? std::to_string(mhz / 1000)
                                           : std::to_string(mhz / 1000.0),
                      false});
    fields.push_back({"title", song.Title, true});
    fields.push_back({"author", song.Author, true});
    fields.push_back({"comment", song.Comment, true});

    if (json) {
        std::string out = "{";
        for (size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            std::string value = f.value;
            if (!f.text && value.empty()) {
                value = "null";
            } else if (f.key == std::string("interleaved")) {
                value = f.value == "yes" ? "true" : "false";
            } else if (f.text) {
                value = JsonString(f.value);
            }
            out += (i ? ", " : "") + JsonString(f.key) + ": " + value;
        }
        std::printf("%s}\n", out.c_str());
    } else {
        for (const Field& f : fields) {
            const std::string value = !f.text && f.value.empty() ? "unknown" : LineText(f.value);
            std::printf("%s: %s\n", f.key, value.c_str());
        }
    }
    return kOk;
}

}  // namespace plinkbox::cli
