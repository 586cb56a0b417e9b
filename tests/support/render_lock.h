// The songs and the render path of the render-lock tests (render_lock_test.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/ym_song.h"

namespace plinkbox::testing {

// The song names the lock uses: "demo" (the bundled song) and composed songs of every version
// and layout. Each comes as an LHA archive, as a user has it.
const std::vector<std::string>& LockSongNames();
std::vector<uint8_t> LockSongArchive(const std::string& name);

// The song of an archive as a parsed value (empty data when it does not load).
YmSong SongOfArchive(const std::vector<uint8_t>& archive);

// The whole song through CYmEngine's offline rendering, from a chip whose noise generator is in
// its start state. Played once: to its end. Looped: exactly LoopedValues(...) values.
std::vector<int16_t> RenderThroughEngine(const std::vector<uint8_t>& archive, uint8_t rateCode,
                                         bool oversampled, bool loop);

// The same through a Engine at the rate of the rate code (0: 11025, 1: 22050, 2: 44100 Hz).
std::vector<int16_t> RenderThroughPlayer(const YmSong& song, uint8_t rateCode, bool oversampled,
                                         bool loop);

// The same at any rate the player takes.
std::vector<int16_t> RenderThroughPlayerAt(const YmSong& song, uint32_t rate, bool oversampled,
                                           bool loop);

// A locked render: the song, the rate code, the mode, looped or played once, and the values and
// FNV-1a hash of the whole render.
struct LockedRender {
    const char* song;
    uint8_t rateCode;
    bool oversampled;
    bool loop;
    size_t values;
    uint64_t hash;
};
const std::vector<LockedRender>& LockedRenders();
const LockedRender* FindLockedRender(const std::string& song, uint8_t rateCode, bool oversampled,
                                     bool loop);

// A locked render of a player at a rate of its own (48000, 8000, 96000 Hz).
struct RateLockedRender {
    const char* song;
    uint32_t rate;
    bool oversampled;
    bool loop;
    size_t values;
    uint64_t hash;
};
const std::vector<RateLockedRender>& RateLockedRenders();

// FNV-1a over the little-endian bytes of the values.
uint64_t Fnv1a(const std::vector<int16_t>& pcm);

// A test name from a description of a render: GoogleTest allows letters, digits and '_' only.
std::string Identifier(std::string name);

// Looped renders run 100 frames past the song's end, so every loop wraps at least once.
size_t LoopedValues(uint32_t frames, uint32_t rate);

}  // namespace plinkbox::testing
