#include "cli/piano_roll.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "cli/cli_common.h"
#include "cli/output_file.h"
#include "common/printable.h"
#include "engine/timing.h"
#include "sequencer/effect_fields.h"

namespace plinkbox::cli {

namespace {

// Geometry, in pixels.
constexpr double kLeft = 84;  // the lane names and the pitch axis labels
constexpr double kRight = 16;
constexpr double kTitleHeight = 56;
constexpr double kEffectHeight = 38;  // a voice's effect markers and, in two rows, their names
constexpr double kNoteHeight = 200;   // its notes, beneath them
constexpr double kLevelHeight = 28;   // its loudness beneath them
constexpr double kLaneGap = 14;
constexpr double kNoiseHeight = 70;
constexpr double kEnvelopeHeight = 70;
constexpr double kAxisHeight = 36;

// YM5!/YM6! effects on a voice, by EffectKind.
constexpr const char* kEffectNames[] = {"SID", "Drum", "Sinus SID", "Sync Buzzer"};
constexpr double kEffectColours[][3] = {
    {1.0, 0.80, 0.25}, {0.95, 0.45, 0.85}, {0.40, 0.90, 0.95}, {1.0, 0.6, 0.3}};

struct FrameInfo {
    uint8_t r[16];
    int shape;  // the envelope shape last written, at this frame or before; -1 none yet
};

struct VoiceFrame {
    bool tone = false;  // the mixer lets the tone through
    bool noise = false;
    int level = 0;                     // 0..15, 16 when following the envelope
    int period = 0;                    // 12-bit tone period
    std::optional<EffectKind> effect;  // none: no effect drives the voice
    double hz = 0;                     // the note it plays (see piano_roll.h); 0 none
};

// The frequency of an effect's timer; 0 when it is stopped (predivisor 0 or count 0), and its
// effect with it.
double TimerHz(const EffectField& fx, uint32_t clock) {
    const uint32_t divisor = kTimerPredivisors[fx.predivisor] * fx.count;
    return divisor == 0 ? 0.0 : TimerClockOf(clock) / static_cast<double>(divisor);
}

// The cycle of the envelope in `shape` at the frame's period, in Hz; 0 for the shapes that hold
// at their end.
double EnvelopeHz(const FrameInfo& f, int shape, uint32_t clock) {
    const int period = std::max(1, f.r[11] | f.r[12] << 8);
    const double saw = clock / (256.0 * period);
    switch (shape) {
        case 8:
        case 12:
            return saw;
        case 10:
        case 14:
            return saw / 2;
        default:
            return 0.0;
    }
}

VoiceFrame VoiceAt(const FrameInfo& f, int v, bool ym56, YmVersion version, uint32_t clock) {
    VoiceFrame vf;
    vf.period = f.r[2 * v] | (f.r[2 * v + 1] & 0x0F) << 8;
    vf.tone = (f.r[7] & (1 << v)) == 0;
    vf.noise = (f.r[7] & (8 << v)) == 0;
    const uint8_t amp = f.r[8 + v];
    vf.level = (amp & 0x10) ? 16 : (amp & 0x0F);
    double timer = 0;
    if (ym56) {
        const int voice = v + 1;
        const EffectField fx[2] = {DecodeEffect(version, f.r, 0), DecodeEffect(version, f.r, 1)};
        const int slot = fx[0].voice == voice ? 0 : fx[1].voice == voice ? 1 : -1;
        if (slot >= 0 && (timer = TimerHz(fx[slot], clock)) > 0) vf.effect = fx[slot].kind;
        if (vf.effect == EffectKind::DigiDrum) {
            vf.tone = vf.noise = false;  // a drum's voice plays its samples alone
            vf.level = 15;
            return vf;
        }
        if (vf.effect && vf.effect != EffectKind::SyncBuzzer) vf.level = amp & 0x0F;
    }
    if (vf.level == 0) return vf;
    if (vf.tone) {
        vf.hz = clock / (16.0 * std::max(vf.period, 1));
    } else if (vf.effect == EffectKind::SinusSid) {
        vf.hz = timer / 8;
    } else if (vf.effect == EffectKind::SyncBuzzer) {
        // Restarted with the shape of its volume byte: a repeating shape plays its own cycle; one
        // that holds at its end repeats at each restart, at the timer's rate.
        const double cycle = EnvelopeHz(f, amp & 0x0F, clock);
        vf.hz = vf.level != 16 ? 0.0 : cycle > 0 ? cycle : timer;
    } else if (vf.level == 16) {
        vf.hz = EnvelopeHz(f, f.shape, clock);
    }
    return vf;
}

double PitchOfHz(double hz) {
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

void SetRgb(cairo_t* cr, const Rgb& c) {
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// The texts of the picture: each is measured before it is drawn, and one that would cover a text
// already drawn, or leave the picture, is moved or left out.
class Texts {
  public:
    Texts(cairo_t* cr, double width, double height) : cr_(cr), width_(width), height_(height) {}

    struct Style {
        double size;
        double r, g, b;
    };
    enum Align { kLeftAligned, kRightAligned, kCentred };

    double Width(const std::string& text, double size) {
        cairo_set_font_size(cr_, size);
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, text.c_str(), &extents);
        return extents.x_advance;
    }

    // Where `text` would be, its origin's x moved so that it lies inside the picture.
    TextBox Measure(double x, double y, const std::string& text, double size,
                    Align align = kLeftAligned) {
        const double w = Width(text, size);
        const cairo_font_extents_t font = Font(size);
        double left = align == kRightAligned ? x - w : align == kCentred ? x - w / 2 : x;
        left = std::max(1.0, std::min(left, width_ - 1 - w));
        return {left, y - font.ascent, left + w, y + font.descent, text};
    }

    // Whether `box` lies in the picture, a few pixels from every text beside it.
    bool Free(const TextBox& box) const {
        constexpr double kGap = 4;
        if (box.left < 0 || box.top < 0 || box.right > width_ || box.bottom > height_) return false;
        return std::none_of(drawn_.begin(), drawn_.end(), [&](const TextBox& d) {
            return box.left < d.right + kGap && d.left < box.right + kGap && box.top < d.bottom &&
                   d.top < box.bottom;
        });
    }

    // Draws `text` when it has room; whether it did.
    bool Draw(double x, double y, const std::string& text, const Style& style,
              Align align = kLeftAligned) {
        const TextBox box = Measure(x, y, text, style.size, align);
        if (!Free(box)) return false;
        Show(box, style);
        return true;
    }

    // Draws `text` at the first of the baselines `ys` where it has room.
    bool DrawStacked(double x, std::initializer_list<double> ys, const std::string& text,
                     const Style& style) {
        for (double y : ys) {
            if (Draw(x, y, text, style)) return true;
        }
        return false;
    }

    // A text as large as `style.size` where it fits in `room`, smaller down to `minSize`, then
    // cut with an ellipsis (the title, and what the picture spans).
    void DrawFitted(double x, double y, const std::string& text, double room, Style style,
                    double minSize) {
        auto fits = [&](const std::string& t) {
            return Measure(x, y, t, style.size).right - x <= room;
        };
        while (style.size > minSize && !fits(text)) style.size -= 1;
        std::string shown = text;
        for (size_t keep = text.size(); keep > 0 && !fits(shown);) {
            do {
                --keep;  // whole UTF-8 characters
            } while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80);
            shown = text.substr(0, keep) + "\u2026";
        }
        Show(Measure(x, y, shown, style.size), style);
    }

    const std::vector<TextBox>& Drawn() const { return drawn_; }

  private:
    void Show(const TextBox& box, const Style& style) {
        cairo_set_font_size(cr_, style.size);
        cairo_set_source_rgb(cr_, style.r, style.g, style.b);
        cairo_move_to(cr_, box.left, box.top + Font(style.size).ascent);
        cairo_show_text(cr_, box.text.c_str());
        drawn_.push_back(box);
    }

    cairo_font_extents_t Font(double size) {
        cairo_set_font_size(cr_, size);
        cairo_font_extents_t font;
        cairo_font_extents(cr_, &font);
        return font;
    }

    cairo_t* cr_;
    double width_, height_;
    std::vector<TextBox> drawn_;
};

// Where cairo's PNG stream goes, and the first write error, "NAME: reason".
struct PngTarget {
    int fd;
    const std::string& name;
    std::string error;
};

cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
    auto* target = static_cast<PngTarget*>(closure);
    return WriteAll(target->fd, data, length, target->name, target->error)
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
}

// A tick spacing in seconds that gives at most `count` ticks over `seconds`.
double TickSeconds(double seconds, int count) {
    for (double step : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0,
                        1200.0, 1800.0}) {
        if (seconds / step <= count) return step;
    }
    return 3600.0;
}

}  // namespace

double PitchOfPeriod(int period, uint32_t clock) {
    return PitchOfHz(clock / (16.0 * std::max(period, 1)));
}

std::string NoteName(int pitch) {
    static const char* const kNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
    const int octave = pitch >= 0 ? pitch / 12 - 1 : -((-pitch + 11) / 12) - 1;
    return std::string(kNames[((pitch % 12) + 12) % 12]) + std::to_string(octave);
}

std::string RollTitle(const YmSong& song, const std::string& name) {
    std::string title = song.title.empty()
                            ? EscapeControls(std::filesystem::path(name).filename().string())
                            : PrintableText(song.title);
    if (!song.author.empty()) title += " - " + PrintableText(song.author);
    return title;
}

bool DrawPianoRoll(const YmSong& song, const RollOptions& options, int fd, const std::string& name,
                   std::string& error, std::vector<TextBox>* texts) {
    const YmFrameView view = song.frames();
    const uint32_t first = std::min(options.startFrame, view.count);
    const uint32_t count =
        options.frames ? std::min(options.frames, view.count - first) : view.count - first;
    if (count == 0) {
        error = name + ": nothing to draw: the start lies at the song's end";
        return false;
    }
    const bool ym56 = song.version == YmVersion::Ym5 || song.version == YmVersion::Ym6;
    std::vector<FrameInfo> frames(count);
    int shape = -1;  // the envelope shape in force: the last one written before the stretch
    for (uint32_t f = 0; f < first; ++f) {
        if (view.width > 13 && view(f, 13) != 0xFF) shape = view(f, 13) & 0x0F;
    }
    for (uint32_t f = 0; f < count; ++f) {
        for (unsigned r = 0; r < 16; ++r) frames[f].r[r] = r < view.width ? view(first + f, r) : 0;
        if (frames[f].r[13] != 0xFF) shape = frames[f].r[13] & 0x0F;
        frames[f].shape = shape;
    }
    std::vector<VoiceFrame> voices(3 * size_t{count});  // frame f, voice v at 3 * f + v
    for (uint32_t f = 0; f < count; ++f) {
        for (int v = 0; v < 3; ++v)
            voices[3 * f + v] = VoiceAt(frames[f], v, ym56, song.version, options.clock);
    }
    auto voiceAt = [&](uint32_t f, int v) -> const VoiceFrame& {
        return voices[3 * size_t{f} + static_cast<size_t>(v)];
    };

    // Each voice's pitch range: the notes it plays, with a margin, at least an octave.
    double low[3], high[3];
    for (int v = 0; v < 3; ++v) {
        low[v] = 1e9;
        high[v] = -1e9;
        for (uint32_t f = 0; f < count; ++f) {
            if (voiceAt(f, v).hz <= 0) continue;
            const double p = PitchOfHz(voiceAt(f, v).hz);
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
    const double laneHeight = kEffectHeight + kNoteHeight + kLevelHeight + kLaneGap;
    const int height = static_cast<int>(kTitleHeight + 3 * laneHeight + kNoiseHeight + kLaneGap +
                                        kEnvelopeHeight + kAxisHeight);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0.07, 0.07, 0.09);
    cairo_paint(cr);
    Texts text(cr, width, height);
    const Texts::Style axisStyle{11, 0.8, 0.8, 0.85};

    const double plotWidth = width - kLeft - kRight;
    const double frameWidth = plotWidth / count;
    auto xOf = [&](double frame) { return kLeft + frame * frameWidth; };
    const double fps = options.frameRate / 1000.0;  // frames per second
    const double seconds = count / fps;
    auto msOf = [&](uint64_t frame) {
        return static_cast<int64_t>(FramesToMs(frame, options.frameRate));
    };

    // Title and what the picture spans, made to fit the width.
    text.DrawFitted(kLeft, 26, options.title.empty() ? std::string("(untitled)") : options.title,
                    plotWidth, {20, 0.95, 0.95, 0.95}, 12);
    text.DrawFitted(kLeft, 46,
                    std::string(YmIdentifier(song.version)) + "   " +
                        FormatTime(msOf(first), true) + " - " +
                        FormatTime(msOf(uint64_t{first} + count), true) + "   " +
                        std::to_string(count) + " frames",
                    plotWidth, {12, 0.65, 0.65, 0.7}, 9);

    // Vertical grid: the time ticks, through every lane, as many as their labels leave room for.
    const Texts::Style timeStyle{12, 0.75, 0.75, 0.8};
    const double widest =
        text.Width(FormatTime(msOf(uint64_t{first} + count), true), timeStyle.size);
    const double tick =
        TickSeconds(seconds, std::max(1, static_cast<int>(plotWidth / (widest + 24))));
    const double plotTop = kTitleHeight;
    const double plotBottom = height - kAxisHeight;
    cairo_set_line_width(cr, 1);
    for (double t = std::ceil(first / fps / tick) * tick; t * fps <= first + count; t += tick) {
        const double x = std::round(xOf(t * fps - first)) + 0.5;
        cairo_set_source_rgb(cr, 0.16, 0.16, 0.2);
        cairo_move_to(cr, x, plotTop);
        cairo_line_to(cr, x, plotBottom);
        cairo_stroke(cr);
        text.Draw(x, plotBottom + 22,
                  FormatTime(static_cast<int64_t>(std::llround(t * 1000)), tick < 1), timeStyle,
                  Texts::kCentred);
    }

    for (int v = 0; v < 3; ++v) {
        const double top = kTitleHeight + v * laneHeight;
        const double notesTop = top + kEffectHeight;
        const double rowHeight = kNoteHeight / (high[v] - low[v]);
        auto yOf = [&](double pitch) { return notesTop + (high[v] - pitch) * rowHeight; };
        const Rgb colour = kVoiceColours[v];
        // The lane, its name, its note names at every C and at its lowest note.
        cairo_set_source_rgb(cr, 0.10, 0.10, 0.13);
        cairo_rectangle(cr, kLeft, top, plotWidth, kEffectHeight + kNoteHeight);
        cairo_fill(cr);
        text.Draw(6, notesTop + kNoteHeight / 2 + 4,
                  std::string("voice ") + static_cast<char>('A' + v),
                  {11, 0.6 + colour.r / 640.0, 0.6 + colour.g / 640.0, 0.6 + colour.b / 640.0});
        for (int p = static_cast<int>(high[v]); p >= static_cast<int>(low[v]); --p) {
            if (p % 12 != 0 && p != static_cast<int>(low[v])) continue;
            const double y = std::round(yOf(p)) + 0.5;
            cairo_set_source_rgb(cr, 0.2, 0.2, 0.25);
            cairo_move_to(cr, kLeft, y);
            cairo_line_to(cr, kLeft + plotWidth, y);
            cairo_stroke(cr);
            text.Draw(kLeft - 6, y + 4, NoteName(p), axisStyle, Texts::kRightAligned);
        }

        // Notes: exact colour, no antialiasing, so they can be told from everything else.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        SetRgb(cr, colour);
        const double noteHeight = std::max(3.0, std::min(rowHeight, 8.0));
        for (uint32_t f = 0; f < count; ++f) {
            const VoiceFrame& vf = voiceAt(f, v);
            if (vf.hz <= 0) continue;
            cairo_rectangle(cr, xOf(f), yOf(PitchOfHz(vf.hz)) - noteHeight / 2,
                            std::max(1.0, frameWidth), noteHeight);
        }
        cairo_fill(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

        // Loudness beneath: a bar per frame, full height when the voice follows the envelope.
        const double levelTop = notesTop + kNoteHeight + 2;
        cairo_set_source_rgb(cr, 0.5 + colour.r / 512.0, 0.5 + colour.g / 512.0,
                             0.5 + colour.b / 512.0);
        for (uint32_t f = 0; f < count; ++f) {
            const VoiceFrame& vf = voiceAt(f, v);
            if (vf.level == 0) continue;
            const double h = (kLevelHeight - 4) * std::min(vf.level, 15) / 15.0;
            cairo_rectangle(cr, xOf(f), levelTop + kLevelHeight - 4 - h, std::max(1.0, frameWidth),
                            h);
        }
        cairo_fill(cr);

        // Effects: a bar beneath the notes while one runs, a marker above them where a run starts,
        // and its name in the two rows beneath the markers where there is room.
        for (uint32_t f = 0; f < count; ++f) {
            const std::optional<EffectKind>& fx = voiceAt(f, v).effect;
            if (!fx) continue;
            const bool starts = f == 0 || voiceAt(f - 1, v).effect != fx;
            const int kind = static_cast<int>(*fx);
            const double* c = kEffectColours[kind];
            cairo_set_source_rgb(cr, c[0], c[1], c[2]);
            cairo_rectangle(cr, xOf(f), notesTop + kNoteHeight - 5, std::max(1.0, frameWidth), 4);
            cairo_fill(cr);
            if (starts) {
                const double x = xOf(f);
                cairo_move_to(cr, x, top + 2);
                cairo_line_to(cr, x + 5, top + 10);
                cairo_line_to(cr, x - 5, top + 10);
                cairo_close_path(cr);
                cairo_fill(cr);
                text.DrawStacked(x - 4, {top + 21, top + 33}, kEffectNames[kind],
                                 {10, c[0], c[1], c[2]});
            }
        }
    }

    // Noise: the period (0..31, high periods low in the lane) where any voice lets noise through,
    // a dot per voice that does.
    const double noiseTop = kTitleHeight + 3 * laneHeight;
    const Texts::Style scaleStyle{10, 0.6, 0.6, 0.65};
    cairo_set_source_rgb(cr, 0.10, 0.10, 0.13);
    cairo_rectangle(cr, kLeft, noiseTop, plotWidth, kNoiseHeight);
    cairo_fill(cr);
    text.Draw(6, noiseTop + kNoiseHeight / 2 + 4, "noise", axisStyle);
    text.Draw(kLeft - 6, noiseTop + 12, "1", scaleStyle, Texts::kRightAligned);
    text.Draw(kLeft - 6, noiseTop + kNoiseHeight - 2, "31", scaleStyle, Texts::kRightAligned);
    for (uint32_t f = 0; f < count; ++f) {
        const int period = std::max(1, frames[f].r[6] & 0x1F);
        const double y = noiseTop + 4 + (kNoiseHeight - 10) * (period - 1) / 30.0;
        for (int v = 0; v < 3; ++v) {
            const VoiceFrame& vf = voiceAt(f, v);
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
    text.Draw(6, envTop + kEnvelopeHeight / 2 + 4, "envelope", axisStyle);
    for (uint32_t f = 0; f < count; ++f) {
        const FrameInfo& fr = frames[f];
        bool used = false;
        for (int v = 0; v < 3; ++v) used = used || voiceAt(f, v).level == 16;
        const int period = std::max(1, fr.r[11] | fr.r[12] << 8);
        if (used) {
            const double hz = options.clock / (256.0 * period);
            const double position =
                std::clamp(std::log2(hz / 0.12) / std::log2(8000 / 0.12), 0.0, 1.0);
            cairo_set_source_rgb(cr, 0.85, 0.85, 0.55);
            cairo_rectangle(cr, xOf(f),
                            envTop + kEnvelopeHeight - 6 - position * (kEnvelopeHeight - 12),
                            std::max(1.0, frameWidth), 2);
            cairo_fill(cr);
        }
        if (fr.r[13] != 0xFF) {
            const double x = xOf(f);
            cairo_set_source_rgb(cr, 0.95, 0.95, 0.65);
            cairo_rectangle(cr, x, envTop + 2, 1, 8);
            cairo_fill(cr);
            text.Draw(x + 3, envTop + 11, std::to_string(fr.r[13] & 0x0F), {9, 0.95, 0.95, 0.65});
        }
    }

    if (texts != nullptr) *texts = text.Drawn();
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
