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
        r[10] = 0x10;  // voice C follows the envelope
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
            fx1 = 0x10 |
                  (f % 24 == 0 ? 0x40 : 0);  // SID voice on A, its phase restarted now and then
        } else if (section == 0 || section == 3) {
            fx1 = 0x10;  // SID voice on A
        } else if (section == 1) {
            fx1 = 0x10 | 0x80;  // Sinus SID on A
            count1 = static_cast<uint8_t>(20 + step % 40);
        } else {
            fx1 = 0x30 | 0xC0;  // Sync Buzzer on C: shape 8 or 12, heard
            prediv1 = 4;
            count1 = static_cast<uint8_t>(90 + step % 60);
            param1 = static_cast<uint8_t>(0x10 | (step % 2 ? 12 : 8));
        }
        r[1] = static_cast<uint8_t>((r[1] & 0x0F) | fx1);
        r[6] = static_cast<uint8_t>((r[6] & 0x1F) | (prediv1 << 5));
        r[14] = count1;
        const int voice1 = (fx1 >> 4) & 3;
        r[7 + voice1] = param1;
        if (voice1 == 1 && r[0] == 0 && (r[1] & 0x0F) == 0)
            r[0] = 239;  // a SID voice keeps a tone in rests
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

YmSongFile ExtremeTimersSong(YmVersion version, uint32_t frames) {
    // Per slot: the effect code (YM6; YM5 has a SID voice on slot 0 and a drum on slot 1), the
    // predivisor index (1: /4 ... 7: /200) and the count of the 2.5 MHz timer.
    struct Timers {
        uint8_t code0, prediv0, count0;
        uint8_t code1, prediv1, count1;
    };
    constexpr Timers kTimers[] = {
        {0, 7, 1, 2, 1, 1},      // 80 us and 1.6 us: a SID voice and a Sinus SID
        {3, 1, 1, 1, 1, 1},      // a Sync Buzzer and a drum at the smallest period, together
        {0, 1, 1, 0, 1, 1},      // two SID voices whose events coincide
        {0, 7, 255, 2, 1, 1},    // 20.4 ms, longer than a frame
        {0, 7, 250, 0, 1, 125},  // 20 ms, exactly a frame; 200 us, 100 to a frame
        {2, 4, 200, 3, 2, 250},  // 4 ms and 1 ms: 5 and 20 to a frame
        {0, 1, 3, 2, 6, 1},      // 4.8 us and 40 us
        {3, 3, 1, 0, 5, 1},      // 6.4 us and 25.6 us
    };
    const bool ym6 = version == YmVersion::Ym6;
    YmSongFile song;
    song.version = version;
    song.title = "Extreme timers";
    song.drums = {std::vector<uint8_t>(255), std::vector<uint8_t>(3, 200)};
    for (size_t i = 0; i < song.drums[0].size(); ++i)
        song.drums[0][i] = static_cast<uint8_t>(i * 37);
    for (uint32_t f = 0; f < frames; ++f) {
        const Timers& t = kTimers[(f / 3) % std::size(kTimers)];
        YmSongFile::Frame r{};
        r[0] = 0x40;  // tones on A, B and C
        r[2] = 0x55;
        r[4] = 0x6A;
        r[7] = 0b111000;
        r[8] = r[9] = 12;
        r[10] = 0x10;  // C follows the envelope
        r[11] = 0x20;
        r[13] = f % 3 == 0 ? 0x0E : 0xFF;
        if (ym6) {
            // Slot 0 on voice A (C for a Sync Buzzer), slot 1 on B.
            const uint8_t voice0 = t.code0 == 3 ? 3 : 1;
            r[1] = static_cast<uint8_t>(voice0 << 4 | t.code0 << 6);
            r[3] = static_cast<uint8_t>(2 << 4 | t.code1 << 6);
            r[7 + voice0] = t.code0 == 3 ? 0x1A : 11;  // a Sync Buzzer's shape, heard
            r[9] = t.code1 == 1 ? static_cast<uint8_t>(f % 2) : (t.code1 == 3 ? 0x1C : 9);
        } else {
            // A SID voice on A (its phase restarted every other frame) and a drum on B.
            r[1] = static_cast<uint8_t>(0x10 | (f % 2 ? 0x40 : 0));
            r[3] = 0x20;
            r[8] = 11;
            r[9] = static_cast<uint8_t>(f % 2);
        }
        r[6] = static_cast<uint8_t>(t.prediv0 << 5);
        r[8] = static_cast<uint8_t>((r[8] & 0x1F) | t.prediv1 << 5);
        r[14] = t.count0;
        r[15] = t.count1;
        song.frames.push_back(r);
    }
    return song;
}

YmSongFile ToneSong(uint32_t clock, uint16_t rate, int period, uint32_t frames, uint32_t loop) {
    YmSongFile file;
    file.version = YmVersion::Ym5;
    file.masterClock = clock;
    file.playerRate = rate;
    file.loopFrame = loop;
    YmSongFile::Frame f{};
    f[0] = static_cast<uint8_t>(period & 0xFF);
    f[1] = static_cast<uint8_t>(period >> 8);
    f[7] = 0x3E;  // tone A only
    f[8] = 15;
    f[13] = 0xFF;  // no envelope write
    file.frames.assign(frames, f);
    return file;
}

std::vector<VersionSong> EveryVersionSongs(uint32_t frames, uint32_t firstSeed,
                                           const char* ym6Author) {
    std::vector<VersionSong> songs = {{YmVersion::Ym2, "ym2", {}},
                                      {YmVersion::Ym3, "ym3", {}},
                                      {YmVersion::Ym3b, "ym3b", {}},
                                      {YmVersion::Ym5, "ym5", {}},
                                      {YmVersion::Ym6, "ym6", {}}};
    uint32_t seed = firstSeed;
    for (VersionSong& v : songs) {
        v.song = ComposedSong(v.version, frames, seed++);
        if (v.version == YmVersion::Ym5 || v.version == YmVersion::Ym6) {
            v.song.title = std::string("Composed ") + v.name;
            v.song.author = v.version == YmVersion::Ym6 ? ym6Author : "Plinkbox tests";
            v.song.comment = "A song written by the test, in code";
        }
    }
    return songs;
}

}  // namespace plinkbox::testing
