/*
 * Names and builds the songs the render lock checks, renders them through two paths, and hashes
 * the results to compare with the locked tables. LockSongNames lists every song and
 * LockSongArchive builds each one as an LHA archive. RenderThroughEngine plays an archive on a
 * CYmEngine offline. SongOfArchive parses an archive, and RenderThroughPlayer or
 * RenderThroughPlayerAt render the result on an Engine. Both render paths stop a looped render at
 * LoopedValues values. Fnv1a reduces a render to the hash that FindLockedRender's entries hold.
 */
#include "tests/support/render_lock.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "chip/ym_chip.h"
#include "engine/engine.h"
#include "engine/ym_engine.h"
#include "loader/lha_packer.h"
#include "loader/ym_parser.h"
#include "loader/ym_writer.h"
#include "tests/support/test_songs.h"

namespace plinkbox::testing {

namespace {

struct ComposedLock {
    const char* name;
    YmVersion version;
    bool interleaved;
    uint32_t frames;
};

// Each name here is also a song name in the lock tables. "ym6-frames" is the only entry written
// without interleaving.
constexpr ComposedLock kComposed[] = {
    {"ym2", YmVersion::Ym2, true, 250},   {"ym3", YmVersion::Ym3, true, 250},
    {"ym3b", YmVersion::Ym3b, true, 250}, {"ym5", YmVersion::Ym5, true, 400},
    {"ym6", YmVersion::Ym6, true, 400},   {"ym6-frames", YmVersion::Ym6, false, 400},
};

// Songs that load the renderers: the dense worst case, and YM5/YM6 songs whose effects never
// rest.
struct BusyLock {
    const char* name;
    YmVersion version;
    uint32_t frames;
};

constexpr BusyLock kBusy[] = {
    {"dense", YmVersion::Ym3, 500},
    {"ym5-fx", YmVersion::Ym5, 400},
    {"ym6-fx", YmVersion::Ym6, 400},
};

}  // namespace

// Where the hashes come from: renders made with renderers that matched the step-by-step
// transcriptions in render_test.cpp, at the timing figures engine_timing_test.cpp checks, for
// every song here (the busy ones included) and every rate. They pin that behaviour: any
// restructuring or optimisation must leave every byte of every render unchanged.
const std::vector<LockedRender>& LockedRenders() {
    // clang-format off
    static const std::vector<LockedRender> renders = {
#include "tests/support/render_lock_table.inc"
    };
    // clang-format on
    return renders;
}

const std::vector<RateLockedRender>& RateLockedRenders() {
    // clang-format off
    static const std::vector<RateLockedRender> renders = {
#include "tests/support/render_lock_rates_table.inc"
    };
    // clang-format on
    return renders;
}

// Linear search that returns the first entry matching all four keys, or nullptr when none does.
const LockedRender* FindLockedRender(const std::string& song, uint8_t rateCode, bool oversampled,
                                     bool loop) {
    for (const LockedRender& l : LockedRenders()) {
        if (song == l.song && rateCode == l.rateCode && oversampled == l.oversampled &&
            loop == l.loop)
            return &l;
    }
    return nullptr;
}

std::string Identifier(std::string name) {
    for (char& c : name) {
        // The cast to unsigned char keeps isalnum defined for bytes above 127; for example "ym3b
        // 44100 loop" becomes "ym3b_44100_loop".
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

uint64_t Fnv1a(const std::vector<int16_t>& pcm) {
    // The 64-bit FNV-1a offset basis. Each value feeds its low byte and then its high byte, so -1
    // contributes 0xFF twice, each byte XORed in and then multiplied by the FNV prime.
    uint64_t h = 1469598103934665603ull;
    for (int16_t v : pcm) {
        const uint16_t u = static_cast<uint16_t>(v);
        for (uint8_t byte : {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)}) {
            h ^= byte;
            h *= 1099511628211ull;
        }
    }
    return h;
}

const std::vector<std::string>& LockSongNames() {
    static const std::vector<std::string> names = [] {
        // The order is "demo", then the composed table, then the busy table.
        std::vector<std::string> n{"demo"};
        for (const ComposedLock& c : kComposed) n.emplace_back(c.name);
        for (const BusyLock& b : kBusy) n.emplace_back(b.name);
        return n;
    }();
    return names;
}

std::vector<uint8_t> LockSongArchive(const std::string& name) {
    if (name == "demo") {
        std::ifstream in(PLINKBOX_SOURCE_DIR "/examples/overture.lzh", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    for (const ComposedLock& c : kComposed) {
        if (name != c.name) continue;
        // Composed songs always use seed 7.
        YmSongFile song = ComposedSong(c.version, c.frames, 7);
        song.interleaved = c.interleaved;
        return PackLhaArchive(BuildYmFile(song), name + ".ym");
    }
    for (const BusyLock& b : kBusy) {
        if (name != b.name) continue;
        // The YM3 busy entry is the dense song; the others are effects songs with seed 3.
        const YmSongFile song =
            b.version == YmVersion::Ym3 ? DenseSong(b.frames) : EffectsSong(b.version, b.frames, 3);
        return PackLhaArchive(BuildYmFile(song), name + ".ym");
    }
    // An unknown name gives an empty archive.
    return {};
}

size_t LoopedValues(uint32_t frames, uint32_t rate) {
    // Counts 16-bit values, two per stereo pair: 250 frames at 44100 Hz give 2 * (350 * 44100 /
    // 50) = 617400.
    return 2 * (size_t{frames + 100} * rate / 50);
}

std::vector<int16_t> RenderThroughEngine(const std::vector<uint8_t>& archive, uint8_t rateCode,
                                         bool oversampled, bool loop) {
    CYmEngine engine;
    // Rate and quality are set before the load, and the loop flag after it.
    engine.SetSampleRate(rateCode);
    engine.SetQuality(oversampled ? 1 : 0);
    std::vector<int16_t> pcm;
    if (!engine.LoadMemory(archive, "lock.lzh")) return pcm;
    engine.SetLoop(loop ? 1 : 0);
    engine.StartOffline();
    // The target comes from the frame count and sample rate the sequencer holds after the load.
    const size_t want =
        loop ? LoopedValues(engine.sequencer.FrameCount, engine.sequencer.SampleRate) : SIZE_MAX;
    while (pcm.size() < want) {
        const auto block = engine.RenderBlock();
        if (block.empty()) break;
        pcm.insert(pcm.end(), block.begin(), block.end());
    }
    // The last block can run past the target, so the render is cut to exactly `want` values.
    if (pcm.size() > want) pcm.resize(want);
    return pcm;
}

YmSong SongOfArchive(const std::vector<uint8_t>& archive) {
    LoadedSong loaded;
    LoadStatus status;
    // A song that does not load gives a default YmSong.
    if (!LoadSongBytes(archive, "lock.lzh", EngineLoadOptions(), loaded, status)) return YmSong{};
    return loaded.song;
}

std::vector<int16_t> RenderThroughPlayer(const YmSong& song, uint8_t rateCode, bool oversampled,
                                         bool loop) {
    // Any rate code other than 0 or 1 plays at 44100 Hz.
    const uint32_t rate = rateCode == 0 ? 11025 : rateCode == 1 ? 22050 : 44100;
    return RenderThroughPlayerAt(song, rate, oversampled, loop);
}

std::vector<int16_t> RenderThroughPlayerAt(const YmSong& song, uint32_t rate, bool oversampled,
                                           bool loop) {
    Engine player;
    player.SetSampleRate(rate);
    player.SetOversampled(oversampled);
    player.SetLoop(loop);
    player.Load(song);
    std::vector<int16_t> pcm;
    const size_t want = loop ? LoopedValues(song.frameCount, rate) : SIZE_MAX;
    std::vector<int16_t> block(2 * 5000);  // an odd block size: rendering does not depend on it
    while (pcm.size() < want) {
        // Render returns stereo pairs, so each call copies 2 * pairs values.
        const size_t pairs = player.Render(block.data(), 5000);
        if (pairs == 0) break;
        pcm.insert(pcm.end(), block.begin(), block.begin() + 2 * pairs);
    }
    if (pcm.size() > want) pcm.resize(want);
    return pcm;
}

}  // namespace plinkbox::testing
