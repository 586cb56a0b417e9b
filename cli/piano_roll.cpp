#include "cli/piano_roll.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/cli_common.h"
#include "cli/output_file.h"

namespace plinkbox::cli {

namespace {

// Geometry, in pixels.
constexpr double kLeft = 84;          // the lane names and the pitch axis labels
constexpr double kRight = 16;
constexpr double kTitleHeight = 56;
constexpr double kNoteHeight = 200;   // a voice's notes
constexpr double kLevelHeight = 28;   // its loudness beneath them
constexpr double kLaneGap = 14;
constexpr double kNoiseHeight = 70;
constexpr double kEnvelopeHeight = 70;
constexpr double kAxisHeight = 36;

// YM5!/YM6! effects on a voice, as the frame bytes name them.
enum EffectKind { kSid = 0, kDrum = 1, kSinusSid = 2, kSyncBuzzer = 3, kNoEffect = 4 };
constexpr const char* kEffectNames[] = {"SID", "Drum", "Sinus SID", "Sync Buzzer"};
constexpr double kEffectColours[][3] = {{1.0, 0.80, 0.25}, {0.95, 0.45, 0.85}, {0.40, 0.90, 0.95}, {1.0, 0.6, 0.3}};

struct FrameInfo {
    uint8_t r[16];
};

struct VoiceFrame {
    bool tone = false;    // the mixer lets the tone through
    bool noise = false;
    int level = 0;        // 0..15, 16 when following the envelope
    int period = 0;       // 12-bit tone period
    int effect = kNoEffect;
};

VoiceFrame VoiceAt(const FrameInfo& f, int v, bool ym56, YmVersion version) {
    VoiceFrame vf;
    vf.period = f.r[2 * v] | (f.r[2 * v + 1] & 0x0F) << 8;
    vf.tone = (f.r[7] & (1 << v)) == 0;
    vf.noise = (f.r[7] & (8 << v)) == 0;
    const uint8_t amp = f.r[8 + v];
    vf.level = (amp & 0x10) ? 16 : (amp & 0x0F);
    if (ym56) {
        const int voice = v + 1;
        const int fx1Voice = (f.r[1] >> 4) & 3;
        const int fx2Voice = (f.r[3] >> 4) & 3;
        if (version == YmVersion::Ym6) {
            if (fx1Voice == voice) vf.effect = f.r[1] >> 6;
            else if (fx2Voice == voice) vf.effect = f.r[3] >> 6;
        } else {  // "YM5!": effect 1 is a SID voice, effect 2 a drum
            if (fx1Voice == voice) vf.effect = kSid;
            else if (fx2Voice == voice) vf.effect = kDrum;
        }
        if (vf.effect == kDrum) {
            vf.tone = vf.noise = false;  // a drum's voice plays its samples alone
            vf.level = 15;
        } else if (vf.effect != kNoEffect && vf.effect != kSyncBuzzer) {
            vf.level = amp & 0x0F;
        }
    }
    return vf;
}

void SetRgb(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void Text(cairo_t* cr, double x, double y, const std::string& text, double size, double r, double g, double b,
          bool rightAligned = false) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_move_to(cr, rightAligned ? x - extents.x_advance : x, y);
    cairo_show_text(cr, text.c_str());
}

// Where cairo's PNG stream goes, and the first write error, "NAME: reason".
struct PngTarget {
    int fd;
    const std::string& name;
    std::string error;
};

cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
    auto* target = static_cast<PngTarget*>(closure);
    return WriteAll(target->fd, data, length, target->name, target->error) ? CAIRO_STATUS_SUCCESS
                                                                          : CAIRO_STATUS_WRITE_ERROR;
}

// A tick spacing in seconds that gives about `count` ticks over `seconds`.
double TickSeconds(double seconds, int count) {
    for (double step : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
        if (seconds / step <= count) return step;
    }
    return 1200.0;
}

}  // namespace

double PitchOfPeriod(int period) {
    const double hz = 2000000.0 / (16.0 * std::max(period, 1));
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

std::string NoteName(int pitch) {
    static const char* const kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const int octave = pitch >= 0 ? pitch / 12 - 1 : -((-pitch + 11) / 12) - 1;
    return std::string(kNames[((pitch % 12) + 12) % 12]) + std::to_string(octave);
}

bool DrawPianoRoll(const YmSong& song, const RollOptions& options, int fd, const std::string& name,
                   std::string& error) {
    const YmFrameView view = song.frames();
    const uint32_t first = std::min(options.startFrame, view.count);
    const uint32_t count = options.frames ? std::min(options.frames, view.count - first) : view.count - first;
    if (count == 0) {
        error = name + ": nothing to draw: the start lies at the song's end";
        return false;
    }
    const bool ym56 = song.version == YmVersion::Ym5 || song.version == YmVersion::Ym6;
    std::vector<FrameInfo> frames(count);
    for (uint32_t f = 0; f < count; ++f) {
        for (unsigned r = 0; r < 16; ++r) frames[f].r[r] = r < view.width ? view(first + f, r) : 0;
    }

    // Each voice's pitch range: the notes it plays, with a margin, at least an octave.
    double low[3], high[3];
    for (int v = 0; v < 3; ++v) {
        low[v] = 1e9;
        high[v] = -1e9;
        for (const FrameInfo& f : frames) {
            const VoiceFrame vf = VoiceAt(f, v, ym56, song.version);
            if (!vf.tone || vf.level == 0) continue;
            const double p = PitchOfPeriod(vf.period);
            low[v] = std::min(low[v], p);
            high[v] = std::max(high[v], p);
        }
        if (low[v] > high[v]) low[v] = high[v] = 60;  // silent: C4 in the middle
        const double centre = (low[v] + high[v]) / 2;
        const double span = std::max(12.0, high[v] - low[v] + 4);
        low[v] = std::floor(centre - span / 2);
        high[v] = std::ceil(centre + span / 2);
    }

    const int width = std::clamp(options.width, 400, 16000);
    const double laneHeight = kNoteHeight + kLevelHeight + kLaneGap;
    const int height = static_cast<int>(kTitleHeight + 3 * laneHeight + kNoiseHeight + kLaneGap + kEnvelopeHeight + kAxisHeight);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0.07, 0.07, 0.09);
    cairo_paint(cr);

    const double plotWidth = width - kLeft - kRight;
    const double frameWidth = plotWidth / count;
    auto xOf = [&](double frame) { return kLeft + frame * frameWidth; };
    const double seconds = count / 50.0;

    // Title and what the picture spans.
    Text(cr, kLeft, 26, options.title.empty() ? std::string("(untitled)") : options.title, 20, 0.95, 0.95, 0.95);
    Text(cr, kLeft, 46,
         std::string(YmIdentifier(song.version)) + "   " + FormatTime(int64_t{first} * 20, true) + " - " +
             FormatTime(int64_t{first + count} * 20, true) + "   " + std::to_string(count) + " frames",
         12, 0.65, 0.65, 0.7);

    // Vertical grid: the time ticks, through every lane.
    const double tick = TickSeconds(seconds, 16);
    const double plotTop = kTitleHeight;
    const double plotBottom = height - kAxisHeight;
    cairo_set_line_width(cr, 1);
    for (double t = std::ceil(first / 50.0 / tick) * tick; t * 50 <= first + count; t += tick) {
        const double x = std::round(xOf(t * 50 - first)) + 0.5;
        cairo_set_source_rgb(cr, 0.16, 0.16, 0.2);
        cairo_move_to(cr, x, plotTop);
        cairo_line_to(cr, x, plotBottom);
        cairo_stroke(cr);
        Text(cr, x - 14, plotBottom + 22, FormatTime(static_cast<int64_t>(std::llround(t * 1000)), tick < 1), 12,
             0.75, 0.75, 0.8);
    }

    for (int v = 0; v < 3; ++v) {
        const double top = kTitleHeight + v * laneHeight;
        const double rowHeight = kNoteHeight / (high[v] - low[v]);
        auto yOf = [&](double pitch) { return top + (high[v] - pitch) * rowHeight; };
        const Rgb colour = kVoiceColours[v];
        // The lane, its note names at every C and at its lowest note.
        cairo_set_source_rgb(cr, 0.10, 0.10, 0.13);
        cairo_rectangle(cr, kLeft, top, plotWidth, kNoteHeight);
        cairo_fill(cr);
        for (int p = static_cast<int>(low[v]); p <= static_cast<int>(high[v]); ++p) {
            if (p % 12 != 0 && p != static_cast<int>(low[v])) continue;
            const double y = std::round(yOf(p)) + 0.5;
            cairo_set_source_rgb(cr, 0.2, 0.2, 0.25);
            cairo_move_to(cr, kLeft, y);
            cairo_line_to(cr, kLeft + plotWidth, y);
            cairo_stroke(cr);
            Text(cr, kLeft - 6, y + 4, NoteName(p), 11, 0.8, 0.8, 0.85, true);
        }
        Text(cr, 6, top + kNoteHeight / 2 + 4, std::string("voice ") + static_cast<char>('A' + v), 11,
             0.6 + colour.r / 640.0, 0.6 + colour.g / 640.0, 0.6 + colour.b / 640.0);

        // Notes: exact colour, no antialiasing, so they can be told from everything else.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        SetRgb(cr, colour);
        const double noteHeight = std::max(3.0, std::min(rowHeight, 8.0));
        for (uint32_t f = 0; f < count; ++f) {
            const VoiceFrame vf = VoiceAt(frames[f], v, ym56, song.version);
            if (!vf.tone || vf.level == 0) continue;
            cairo_rectangle(cr, xOf(f), yOf(PitchOfPeriod(vf.period)) - noteHeight / 2, std::max(1.0, frameWidth),
                            noteHeight);
        }
        cairo_fill(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

        // Loudness beneath: a bar per frame, full height when the voice follows the envelope.
        const double levelTop = top + kNoteHeight + 2;
        cairo_set_source_rgb(cr, 0.5 + colour.r / 512.0, 0.5 + colour.g / 512.0, 0.5 + colour.b / 512.0);
        for (uint32_t f = 0; f < count; ++f) {
            const VoiceFrame vf = VoiceAt(frames[f], v, ym56, song.version);
            if (vf.level == 0) continue;
            const double h = (kLevelHeight - 4) * std::min(vf.level, 15) / 15.0;
            cairo_rectangle(cr, xOf(f), levelTop + kLevelHeight - 4 - h, std::max(1.0, frameWidth), h);
        }
        cairo_fill(cr);

        // Effects: a marker where each run of an effect starts, named when there is room.
        double lastLabel = -1e9;
        for (uint32_t f = 0; f < count; ++f) {
            const int fx = VoiceAt(frames[f], v, ym56, song.version).effect;
            const int before = f > 0 ? VoiceAt(frames[f - 1], v, ym56, song.version).effect : kNoEffect;
            if (fx == kNoEffect) continue;
            const double* c = kEffectColours[fx];
            cairo_set_source_rgb(cr, c[0], c[1], c[2]);
            cairo_rectangle(cr, xOf(f), top + kNoteHeight - 5, std::max(1.0, frameWidth), 4);
            cairo_fill(cr);
            if (fx != before) {
                const double x = xOf(f);
                cairo_move_to(cr, x, top + 2);
                cairo_line_to(cr, x + 5, top + 10);
                cairo_line_to(cr, x - 5, top + 10);
                cairo_close_path(cr);
                cairo_fill(cr);
                if (x - lastLabel > 70) {
                    Text(cr, x + 7, top + 12, kEffectNames[fx], 10, c[0], c[1], c[2]);
                    lastLabel = x;
                }
            }
        }
    }

    // Noise: the period (0..31, high periods low in the lane) where any voice lets noise through,
    // a dot per voice that does.
    const double noiseTop = kTitleHeight + 3 * laneHeight;
    cairo_set_source_rgb(cr, 0.10, 0.10, 0.13);
    cairo_rectangle(cr, kLeft, noiseTop, plotWidth, kNoiseHeight);
    cairo_fill(cr);
    Text(cr, 6, noiseTop + kNoiseHeight / 2 + 4, "noise", 11, 0.8, 0.8, 0.85);
    Text(cr, kLeft - 6, noiseTop + 12, "1", 10, 0.6, 0.6, 0.65, true);
    Text(cr, kLeft - 6, noiseTop + kNoiseHeight - 2, "31", 10, 0.6, 0.6, 0.65, true);
    for (uint32_t f = 0; f < count; ++f) {
        const int period = std::max(1, frames[f].r[6] & 0x1F);
        const double y = noiseTop + 4 + (kNoiseHeight - 10) * (period - 1) / 30.0;
        for (int v = 0; v < 3; ++v) {
            const VoiceFrame vf = VoiceAt(frames[f], v, ym56, song.version);
            if (!vf.noise || vf.level == 0) continue;
            const Rgb c = kVoiceColours[v];
            cairo_set_source_rgb(cr, 0.3 + c.r / 365.0, 0.3 + c.g / 365.0, 0.3 + c.b / 365.0);
            cairo_rectangle(cr, xOf(f), y + 2 * v - 2, std::max(1.0, frameWidth), 2);
            cairo_fill(cr);
        }
    }

    // Envelope: its frequency on a log scale (16 Hz..8 kHz of the shape's cycle start) while a
    // voice follows it, and a marker with the shape number where the frame writes R13.
    const double envTop = noiseTop + kNoiseHeight + kLaneGap;
    cairo_set_source_rgb(cr, 0.10, 0.10, 0.13);
    cairo_rectangle(cr, kLeft, envTop, plotWidth, kEnvelopeHeight);
    cairo_fill(cr);
    Text(cr, 6, envTop + kEnvelopeHeight / 2 + 4, "envelope", 11, 0.8, 0.8, 0.85);
    double lastShapeLabel = -1e9;
    for (uint32_t f = 0; f < count; ++f) {
        const FrameInfo& fr = frames[f];
        bool used = false;
        for (int v = 0; v < 3; ++v) used = used || VoiceAt(fr, v, ym56, song.version).level == 16;
        const int period = std::max(1, fr.r[11] | fr.r[12] << 8);
        if (used) {
            const double hz = 2000000.0 / (256.0 * period);
            const double position = std::clamp(std::log2(hz / 0.12) / std::log2(8000 / 0.12), 0.0, 1.0);
            cairo_set_source_rgb(cr, 0.85, 0.85, 0.55);
            cairo_rectangle(cr, xOf(f), envTop + kEnvelopeHeight - 6 - position * (kEnvelopeHeight - 12),
                            std::max(1.0, frameWidth), 2);
            cairo_fill(cr);
        }
        if (fr.r[13] != 0xFF) {
            const double x = xOf(f);
            cairo_set_source_rgb(cr, 0.95, 0.95, 0.65);
            cairo_rectangle(cr, x, envTop + 2, 1, 8);
            cairo_fill(cr);
            if (x - lastShapeLabel > 24) {
                Text(cr, x + 3, envTop + 11, std::to_string(fr.r[13] & 0x0F), 9, 0.95, 0.95, 0.65);
                lastShapeLabel = x;
            }
        }
    }

    cairo_destroy(cr);
    PngTarget target{fd, name, ""};
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, WriteToFd, &target);
    cairo_surface_destroy(surface);
    // cairo and fontconfig keep font caches for the life of the process; the command draws one
    // picture, so they are freed here, and a leak checker sees nothing left.
    cairo_debug_reset_static_data();
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) {
        error = target.error.empty() ? name + ": cannot be written" : target.error;
        return false;
    }
    return true;
}

}  // namespace plinkbox::cli
