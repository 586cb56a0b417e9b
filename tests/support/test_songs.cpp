#include "tests/support/test_songs.h"

#include <cmath>

namespace plinkbox::testing {

namespace {

// Tone period for MIDI note n at a 2 MHz chip clock: 2000000 / (16 * f).
uint16_t Period(int note) {
    const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    return static_cast<uint16_t>(std::lround(2000000.0 / (16.0 * f)));
}

constexpr int kPatterns[4][16] = {
    {60, 64, 67, 72, 67, 64, 60, 0, 62, 65, 69, 74, 69, 65, 62, 0},
    {57, 60, 64, 69, 64, 60, 57, 0, 59, 62, 65, 71, 65, 62, 59, 0},
    {65, 69, 72, 77, 72, 69, 65, 0, 67, 71, 74, 79, 74, 71, 67, 0},
    {64, 0, 64, 67, 0, 67, 71, 72, 71, 67, 64, 0, 62, 0, 60, 0},
};

}  // namespace

YmSongFile ComposedSong(YmVersion version, uint32_t frames, uint32_t seed) {
    YmSongFile song;
    song.version = version;
    song.loopFrame = frames / 4;
    uint32_t x = seed * 747796405u + 2891336453u;
    auto random = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    int order[16];
    for (int& o : order) o = static_cast<int>(random() % 4);

    const int speed = 6;  // frames per step
    for (uint32_t f = 0; f < frames; ++f) {
        const uint32_t step = f / speed;
        const int pattern = order[(step / 16) % 16];
        const int note = kPatterns[pattern][step % 16];
        const int inNote = static_cast<int>(f % speed);
        YmSongFile::Frame r{};
        // Vibrato and a slow sweep make the frames differ the way recorded songs do.
        const int vibrato = static_cast<int>(std::lround(3 * std::sin(f * 0.7 + step)));
        const uint16_t melody = note != 0 ? static_cast<uint16_t>(Period(note) + vibrato) : 0;
        const uint16_t bass = Period(kPatterns[pattern][(step / 4 * 4) % 16] % 12 + 36);
        r[0] = static_cast<uint8_t>(melody);
        r[1] = static_cast<uint8_t>(melody >> 8);
        r[2] = static_cast<uint8_t>(bass);
        r[3] = static_cast<uint8_t>(bass >> 8);
        const uint16_t lead = Period(note != 0 ? note + 12 : 72);
        r[4] = static_cast<uint8_t>(lead);
        r[5] = static_cast<uint8_t>(lead >> 8);
        const bool drum = step % 4 == 0 && inNote < 2;
        r[6] = drum ? 6 : 0;
        r[7] = drum ? 0x18 : 0x38;  // tones on; noise on B and C during a drum hit
        r[8] = note != 0 ? static_cast<uint8_t>(15 - inNote) : 0;
        r[9] = static_cast<uint8_t>(12 - (f % 24) / 4 - random() % 2);
        r[10] = 0x10;  // voice C follows the envelope
        r[11] = static_cast<uint8_t>(0x40 + (step % 8) * 8 + f % 5);
        r[12] = 0;
        r[13] = inNote == 0 ? static_cast<uint8_t>(step % 2 ? 0x0C : 0x0A) : 0xFF;
        if (version == YmVersion::Ym5 || version == YmVersion::Ym6) {
            if (step % 32 == 8 && inNote == 0) {
                r[14] = static_cast<uint8_t>(random() % 32);
                r[15] = static_cast<uint8_t>(random());
            }
        }
        song.frames.push_back(r);
    }
    if (version == YmVersion::Ym5 || version == YmVersion::Ym6) {
        std::vector<uint8_t> kick(400), snare(200);
        for (size_t i = 0; i < kick.size(); ++i) {
            const double decay = std::exp(-static_cast<double>(i) / 120.0);
            kick[i] = static_cast<uint8_t>(128 + 127 * decay * std::sin(i * 0.15));
        }
        for (size_t i = 0; i < snare.size(); ++i)
            snare[i] = static_cast<uint8_t>(128 + (static_cast<int>(random() % 201) - 100) *
                                                      static_cast<int>(200 - i) / 200);
        song.drums = {kick, snare};
        song.title = "Composed song " + std::to_string(seed);
        song.author = "Plinkbox tests";
        song.comment = "  built in code\r\n";
    }
    return song;
}

YmSongFile DenseSong(uint32_t frames) {
    YmSongFile song;
    song.version = YmVersion::Ym3;
    for (uint32_t f = 0; f < frames; ++f) {
        YmSongFile::Frame r{};
        const uint16_t a = static_cast<uint16_t>(18 + (f * 7) % 40);
        const uint16_t b = static_cast<uint16_t>(29 + (f * 3) % 23);
        const uint16_t c = static_cast<uint16_t>(11 + (f * 5) % 17);
        r[0] = static_cast<uint8_t>(a);
        r[2] = static_cast<uint8_t>(b);
        r[4] = static_cast<uint8_t>(c);
        r[6] = static_cast<uint8_t>(1 + f % 31);
        r[7] = 0b001000;  // tones A, B, C; noise on B and C
        r[8] = 13;
        r[9] = 11;
        r[10] = 0x10;     // voice C follows the envelope
        r[11] = static_cast<uint8_t>(1 + f % 10);
        r[13] = f % 25 == 0 ? (f % 50 == 0 ? 0x0A : 0x0E) : 0xFF;
        song.frames.push_back(r);
    }
    return song;
}

YmSongFile EffectsSong(YmVersion version, uint32_t frames, uint32_t seed) {
    YmSongFile song = ComposedSong(version, frames, seed);
    const bool ym6 = version == YmVersion::Ym6;
    for (uint32_t f = 0; f < frames; ++f) {
        YmSongFile::Frame& r = song.frames[f];
        const uint32_t step = f / 6;
        const bool hit = f % 6 == 0 && step % 2 == 0;
        // Timer clock 2.5 MHz: predivisor index 1 is /4, 4 is /50.
        uint8_t fx1 = 0, prediv1 = 1, count1 = static_cast<uint8_t>(60 + (step * 13) % 140);
        uint8_t param1 = static_cast<uint8_t>(8 + step % 8);
        const uint32_t section = (f / 48) % 4;
        if (!ym6) {
            fx1 = 0x10 | (f % 24 == 0 ? 0x40 : 0);  // SID voice on A, its phase restarted now and then
        } else if (section == 0 || section == 3) {
            fx1 = 0x10;                              // SID voice on A
        } else if (section == 1) {
            fx1 = 0x10 | 0x80;                       // Sinus SID on A
            count1 = static_cast<uint8_t>(20 + step % 40);
        } else {
            fx1 = 0x30 | 0xC0;                       // Sync Buzzer on C: shape 8 or 12, heard
            prediv1 = 4;
            count1 = static_cast<uint8_t>(90 + step % 60);
            param1 = static_cast<uint8_t>(0x10 | (step % 2 ? 12 : 8));
        }
        r[1] = static_cast<uint8_t>((r[1] & 0x0F) | fx1);
        r[6] = static_cast<uint8_t>((r[6] & 0x1F) | (prediv1 << 5));
        r[14] = count1;
        const int voice1 = (fx1 >> 4) & 3;
        r[7 + voice1] = param1;
        if (voice1 == 1 && r[0] == 0 && (r[1] & 0x0F) == 0) r[0] = 239;  // a SID voice keeps a tone in rests
        // A drum on voice B at 8 kHz on every other step; between hits the drum plays on.
        if (hit) {
            r[3] = static_cast<uint8_t>((r[3] & 0x0F) | 0x20 | (ym6 ? 0x40 : 0));
            r[8] = static_cast<uint8_t>((r[8] & 0x1F) | (1 << 5));
            r[15] = 78;
            r[9] = static_cast<uint8_t>(step % 4 == 0 ? 0 : 1);
        } else {
            r[3] &= 0x0F;
            r[15] = 0;
        }
    }
    return song;
}

}  // namespace plinkbox::testing
