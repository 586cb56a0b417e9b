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

}  // namespace plinkbox::testing
