// Composes the bundled demo song, "Plinkbox Overture": about 42 seconds of YM6 in A minor at
// 125 beats per minute, written frame by frame (50 frames per second, 24 frames a beat).
//
//   bars  1-2   intro: the fast chord arpeggio on voice A, the drum kit enters
//   bars  3-10  Sync Buzzer bass on voice C (effect 1), arpeggio on A, DigiDrums on B (effect 2)
//   bars 11-18  Sinus SID lead on A (effect 1), envelope buzzer bass on C, drums on B
//   bars 19-21  SID voice lead on A (effect 1), the arpeggio on C, drums
//   bar  22     the last chord rings out
//
// Usage: compose_demo OUT.lzh   (writes the packed song; OUT.ym alongside with --raw)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "sequencer/effect_fields.h"

namespace {

using plinkbox::YmSongFile;
using Frame = YmSongFile::Frame;

constexpr int kBeat = 24;  // frames
constexpr int kBar = 4 * kBeat;
constexpr int kBars = 22;
// The song records the Atari ST's clock; a chip tick is eight periods of it, and the effect
// timers count at 1.25 times it.
constexpr double kChipClock = plinkbox::kDefaultChipClock;
constexpr double kTimerClock = kChipClock * 1.25;
constexpr double kTicksPerSecond = kChipClock / 8;

double NoteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

uint16_t TonePeriod(int midi) {
    const long p = std::lround(kChipClock / (16.0 * NoteHz(midi)));
    return static_cast<uint16_t>(p < 1 ? 1 : p > 4095 ? 4095 : p);
}

// The timer setting (predivisor index, count) whose event rate comes nearest `hz`.
struct TimerSetting {
    uint8_t prediv;
    uint8_t count;
};
TimerSetting TimerFor(double hz) {
    TimerSetting best{1, 255};
    double bestError = 1e9;
    for (uint8_t i = 1; i < 8; ++i) {
        const long count = std::lround(kTimerClock / (plinkbox::kTimerPredivisors[i] * hz));
        if (count < 1 || count > 255) continue;
        const double error =
            std::fabs(kTimerClock / (plinkbox::kTimerPredivisors[i] * count) - hz) / hz;
        if (error < bestError) {
            bestError = error;
            best = {i, static_cast<uint8_t>(count)};
        }
    }
    return best;
}

// Chords of the progression, one per bar: Am F C G, then Am F G E for the turnarounds.
struct Chord {
    int root;  // MIDI note of the bass
    int third;
    int fifth;
};
const Chord kAm{45, 48, 52};
const Chord kF{41, 45, 48};
const Chord kC{48, 52, 55};
const Chord kG{43, 47, 50};
const Chord kE{40, 44, 47};
const Chord kDm{38, 41, 45};

Chord ChordOfBar(int bar) {
    static const Chord kVerse[4] = {kAm, kF, kC, kG};
    static const Chord kTurn[4] = {kAm, kF, kG, kE};
    static const Chord kBridge[4] = {kDm, kAm, kF, kE};
    if (bar < 10) return kVerse[bar % 4];
    if (bar < 18) return (bar / 4) % 2 ? kBridge[bar % 4] : kTurn[bar % 4];
    return kVerse[bar % 4];
}

// Lead melody for bars 11-21: (beat offset in 16ths, MIDI note, length in 16ths) per bar.
struct Note {
    int at;
    int midi;
    int length;
};
std::vector<Note> LeadOfBar(int bar) {
    const int phrase = (bar - 10) % 4;
    switch (phrase) {
        case 0:
            return {{0, 76, 4}, {4, 79, 2}, {6, 76, 2}, {8, 74, 4}, {12, 72, 4}};
        case 1:
            return {{0, 72, 3}, {3, 74, 3}, {6, 76, 2}, {8, 77, 6}, {14, 76, 2}};
        case 2:
            return {{0, 79, 4}, {4, 81, 4}, {8, 79, 2}, {10, 76, 2}, {12, 74, 4}};
        default:
            return {{0, 76, 6}, {6, 74, 2}, {8, 71, 4}, {12, 68, 4}};
    }
}

// ---- Drum samples: unsigned 8-bit at the DigiDrum rate -------------------------------------

constexpr double kDrumRate = 8000.0;

uint32_t g_noise = 0x1234567;
double Noise() {
    g_noise = g_noise * 1664525u + 1013904223u;
    return ((g_noise >> 8) & 0xFFFF) / 32768.0 - 1.0;
}

uint8_t ToUnsigned(double x) {
    const long v = std::lround(128.0 + 127.0 * (x > 1 ? 1 : x < -1 ? -1 : x));
    return static_cast<uint8_t>(v);
}

std::vector<uint8_t> Kick() {
    std::vector<uint8_t> s;
    double phase = 0;
    for (int i = 0; i < 1400; ++i) {
        const double t = i / kDrumRate;
        const double hz = 45.0 + 110.0 * std::exp(-t * 28.0);  // the pitch drops
        phase += 2 * M_PI * hz / kDrumRate;
        s.push_back(ToUnsigned(std::sin(phase) * std::exp(-t * 9.0)));
    }
    return s;
}

std::vector<uint8_t> Snare() {
    std::vector<uint8_t> s;
    for (int i = 0; i < 1300; ++i) {
        const double t = i / kDrumRate;
        const double body = std::sin(2 * M_PI * 185.0 * t) * std::exp(-t * 30.0);
        const double rattle = Noise() * std::exp(-t * 13.0);
        s.push_back(ToUnsigned(0.55 * body + 0.75 * rattle));
    }
    return s;
}

std::vector<uint8_t> Hat() {
    std::vector<uint8_t> s;
    double last = 0;
    for (int i = 0; i < 420; ++i) {
        const double t = i / kDrumRate;
        const double n = Noise();
        s.push_back(ToUnsigned((n - last) * 0.6 * std::exp(-t * 45.0)));  // high-passed noise
        last = n;
    }
    return s;
}

enum Drum { kKickDrum = 0, kSnareDrum = 1, kHatDrum = 2, kNoDrum = -1 };

// Drum on each 16th of a bar: kick on 1 and the "and" of 3, snare on 2 and 4, hats between.
Drum DrumAt(int bar, int sixteenth) {
    if (bar < 1) return sixteenth % 4 == 0 ? kHatDrum : kNoDrum;  // intro: hats only
    static const Drum kPattern[16] = {
        kKickDrum, kNoDrum, kHatDrum, kNoDrum, kSnareDrum, kNoDrum, kHatDrum, kKickDrum,
        kKickDrum, kNoDrum, kHatDrum, kNoDrum, kSnareDrum, kNoDrum, kHatDrum, kHatDrum};
    if (bar % 4 == 3 && sixteenth >= 12) return kSnareDrum;  // a fill into the next phrase
    return kPattern[sixteenth];
}

// ---- The frames ---------------------------------------------------------------------------

constexpr uint8_t kEffectSid = 0, kEffectDrum = 1, kEffectSinus = 2, kEffectBuzzer = 3;

struct Voices {
    Frame f{};
    Voices() {
        f[7] = 0x3F;   // everything off until a part switches it on
        f[13] = 0xFF;  // leave the envelope alone
    }
    void Tone(int voice, int midi, uint8_t volume) {
        const uint16_t p = TonePeriod(midi);
        f[2 * voice] = static_cast<uint8_t>(p & 0xFF);
        f[2 * voice + 1] = static_cast<uint8_t>((f[2 * voice + 1] & 0xF0) | (p >> 8));
        f[7] &= static_cast<uint8_t>(~(1 << voice));
        // The top three bits of R8 carry effect 2's predivisor: keep them.
        f[8 + voice] = static_cast<uint8_t>((f[8 + voice] & 0xE0) | (volume & 0x1F));
    }
    // Effect 1 (slot 0) is stored in R1/R6/R14, effect 2 (slot 1) in R3/R8/R15; the voice's
    // volume byte is the effect's parameter.
    void Effect(int which, int voice, uint8_t code, TimerSetting timer, uint8_t parameter) {
        const int reg = which == 1 ? 1 : 3;
        f[reg] = static_cast<uint8_t>((f[reg] & 0x0F) | (code << 6) | ((voice + 1) << 4));
        const int predivReg = which == 1 ? 6 : 8;
        f[predivReg] = static_cast<uint8_t>((f[predivReg] & 0x1F) | (timer.prediv << 5));
        f[which == 1 ? 14 : 15] = timer.count;
        f[8 + voice] = static_cast<uint8_t>((f[8 + voice] & 0xE0) | parameter);
    }
};

// Volume of a note `age` frames after it starts: a quick attack and a gentle decay.
uint8_t Decay(int age, uint8_t top, int lengthFrames) {
    int v = top - age / 3;
    if (age >= lengthFrames - 2) v -= 4;  // a small gap before the next note
    return static_cast<uint8_t>(v < 0 ? 0 : v);
}

YmSongFile Compose() {
    YmSongFile song;
    song.version = plinkbox::YmVersion::Ym6;
    song.interleaved = true;
    song.title = "Plinkbox Overture";
    song.author = "The Plinkbox team";
    song.comment =
        "Composed in code for the Plinkbox demo: all four effects, arpeggios, "
        "buzzer bass and DigiDrums.";
    song.drums = {Kick(), Snare(), Hat()};
    song.loopFrame = 2 * kBar;  // loop back to the verse

    const TimerSetting drumTimer = TimerFor(kDrumRate);
    for (int frame = 0; frame < kBars * kBar; ++frame) {
        const int bar = frame / kBar;
        const int inBar = frame % kBar;
        const int sixteenth = inBar / 6;
        const bool onSixteenth = inBar % 6 == 0;
        const Chord chord = ChordOfBar(bar);
        const bool ending = bar == kBars - 1;
        Voices v;

        // Voice B: DigiDrums through effect 2. A drum plays on to its end; frames in between
        // keep voice B's tone and noise off so that nothing stops it.
        const Drum drum = ending ? (inBar == 0 ? kKickDrum : kNoDrum) : DrumAt(bar, sixteenth);
        if (onSixteenth && drum != kNoDrum)
            v.Effect(2, 1, kEffectDrum, drumTimer, static_cast<uint8_t>(drum));

        // The arpeggio: root, third, fifth and the octave, one per frame.
        const int arp[4] = {chord.root + 24, chord.third + 24, chord.fifth + 24, chord.root + 36};
        if (ending) {
            const uint8_t fade = static_cast<uint8_t>(inBar < 90 ? 14 - inBar / 7 : 0);
            v.Tone(0, arp[frame % 3], fade);
            v.Tone(2, chord.root + 12, fade);
        } else if (bar < 10) {
            // Intro and verse: arpeggio on A; from bar 3 the Sync Buzzer bass on C.
            const uint8_t arpVolume =
                bar < 2 ? static_cast<uint8_t>(8 + (frame * 4) / (2 * kBar)) : 12;
            v.Tone(0, arp[frame % 4], arpVolume);
            if (bar >= 2) {
                // Bass in eighths: root, root, octave, root ...
                const int eighth = inBar / 12;
                const int note = chord.root - 12 + ((eighth % 4 == 2) ? 12 : 0);
                // The envelope, restarted at the note's pitch, is the waveform: a falling saw
                // that spans one period of the note.
                const double hz = NoteHz(note);
                const long envPeriod = std::lround(kTicksPerSecond / (32.0 * hz));
                v.f[11] = static_cast<uint8_t>(envPeriod & 0xFF);
                v.f[12] = static_cast<uint8_t>(envPeriod >> 8);
                if (inBar % 12 == 0) v.f[13] = 8;  // a saw restart at each note
                v.Effect(1, 2, kEffectBuzzer, TimerFor(hz), inBar % 12 < 9 ? 0x18 : 0x00);
            }
        } else {
            // Bars 11-21: a lead on A (Sinus SID, then SID voice) over the envelope bass on C.
            for (const Note& n : LeadOfBar(bar)) {
                const int start = n.at * 6;
                const int length = n.length * 6;
                if (inBar < start || inBar >= start + length) continue;
                const int age = inBar - start;
                const double hz = NoteHz(n.midi);
                if (bar < 18) {
                    // Sinus SID: eight volume steps per cycle of the note, tone and noise off.
                    v.Effect(1, 0, kEffectSinus, TimerFor(8.0 * hz), Decay(age, 15, length));
                } else {
                    // SID voice: the tone gated by a volume square a hair off its pitch.
                    v.Tone(0, n.midi, 0);
                    v.Effect(1, 0, kEffectSid, TimerFor(2.0 * hz * 1.004), Decay(age, 14, length));
                }
            }
            if (bar < 18) {
                // Envelope bass: voice C follows a triangle envelope at the note's pitch.
                const int note = chord.root - 12 + ((inBar / 12) % 2 ? 12 : 0);
                const long envPeriod = std::lround(kTicksPerSecond / (64.0 * NoteHz(note)));
                v.f[11] = static_cast<uint8_t>(envPeriod & 0xFF);
                v.f[12] = static_cast<uint8_t>(envPeriod >> 8);
                if (frame == 10 * kBar) v.f[13] = 10;  // the triangle, once: it runs on by itself
                v.Tone(2, note, 0x10);
                v.f[7] |= 0x04;  // tone C off: the envelope alone is the waveform
            } else {
                // Under the SID lead, the chord arpeggio moves to voice C.
                v.Tone(2, arp[frame % 4] - 12, 10);
            }
        }
        song.frames.push_back(v.f);
    }
    return song;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: compose_demo OUT.lzh [--raw OUT.ym]\n");
        return 2;
    }
    const std::vector<uint8_t> ym = plinkbox::BuildYmFile(Compose());
    if (!WriteFile(argv[1], plinkbox::PackLhaArchive(ym, "overture.ym"))) {
        std::fprintf(stderr, "compose_demo: %s: cannot be written\n", argv[1]);
        return 1;
    }
    if (argc >= 4 && std::strcmp(argv[2], "--raw") == 0 && !WriteFile(argv[3], ym)) {
        std::fprintf(stderr, "compose_demo: %s: cannot be written\n", argv[3]);
        return 1;
    }
    return 0;
}
