// libFuzzer target: sequences of calls on the public API, read from the input as a script
// (fuzz/api_ops.h): up to four players, C (plinkbox_player.h) and C++ (player.hpp) alike,
// created, loaded, set, rendered, sought, queried, moved and destroyed in any order, and the
// seven exported functions (plinkbox.h) in a sequence of their own, playing to ALSA's null
// device. Nothing below the public headers is used, so the target keeps its meaning whatever
// the library's insides become.
//
// Promises checked, beyond "no crash, no sanitizer report, no leak":
//   - every result is the documented one: defaults, ranges (a value out of range is
//     PLINKBOX_ERROR_BAD_ARGUMENT), a call needing a song without one, loads of the composed
//     songs and of anything else (the input's bytes, composed songs with bytes changed, null
//     data, missing files, a folder); the song's counts and texts (UTF-8, and the composed
//     songs' own texts);
//   - a refused call changes nothing: settings, song, counts, texts, position, the next render;
//   - a message follows every failure and "" every success, in one printable line (valid UTF-8,
//     no C0, DEL or C1 control character) that names the file when a load failed;
//   - the texts plinkbox_meta returns stay as they were until the player loads, fails or is
//     destroyed, or the same key is asked again (AddressSanitizer sees any that were freed);
//   - every render equals the render of a fresh player (the twin) given the settings in force
//     and brought to the same place: sought to the last position the player was moved to (a
//     load, a seek, a change of rate or quality, which keep the position in milliseconds), then
//     the pairs rendered since dropped. The loop flag counts only where the song's end is
//     reached: a twin is compared after a change of it only while both stay before the last
//     frame. With the variant bit the twin comes to its place by rendering from the start and
//     dropping round(ms x rate / 1000) pairs, which checks the seek itself. The twin's chip
//     registers agree too;
//   - positions: position_ms is the pairs since the start in milliseconds, rounded, and the
//     seek target right after a seek; position_pairs is exact; a song played once ends (fewer
//     pairs, then none) and a looping one never does; a seek past the end of a song played
//     once leaves the player at its end;
//   - the exported functions return 1 or 0 and error_ym gives "" or the documented message:
//     the conversion of their text arguments (checked against the documented grammar), "no
//     player: call init_ym first" before init_ym and after free_ym.
//
// Work per input is bounded: at most kMaxOps calls, songs of at most 60 frames composed in
// code or of at most kMaxInputSong bytes from the input, and a budget of rendered pairs shared
// by the players and their twins, in which a seek (also the one a change of rate or quality
// makes) counts as an eighth of rendering as far, what it costs in a song whose effect timers
// run fast. Renders past the budget shrink, twins past it are not made, seeks and changes past
// it are left out. Every input ends with every player destroyed and free_ym.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/api_ops.h"
#include "fuzz/api_songs.h"
#include "plinkbox/player.hpp"
#include "plinkbox/plinkbox.h"
#include "plinkbox/plinkbox_player.h"

using plinkbox::Player;
using namespace plinkbox::fuzz;

namespace {

constexpr int kSlots = 4;
constexpr int kMaxOps = 64;
constexpr uint64_t kPairBudget = 400000;  // per input, players and twins together
constexpr long long kMaxLoopSeekMs = 20000;
constexpr size_t kMaxInputSong = 8192;
constexpr size_t kDropChunk = 4096;  // pairs a twin drops per render call

// ---- Reporting ---------------------------------------------------------------------------------

std::string g_trace;  // the calls of the current input, for the report of a broken promise

[[noreturn]] void Broken(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: promise broken: %s\nafter: %s\n", file, line, what,
                 g_trace.c_str());
    std::abort();
}

#define PROMISE(cond)                                   \
    do {                                                \
        if (!(cond)) Broken(__FILE__, __LINE__, #cond); \
    } while (0)

void Trace(const std::string& step) {
    if (g_trace.size() < 4000) g_trace += step + " ";
}

// What the checks went through, said when the run ends: that the promises were put to the test.
struct Tally {
    unsigned long long inputs = 0, calls = 0, rendered = 0, compared = 0, fromStart = 0,
                       refused = 0, exported = 0;
} g_tally;

void SayTally() {
    std::fprintf(
        stderr,
        "api fuzzer: %llu inputs, %llu calls; of %llu renders of a song %llu compared with a fresh "
        "player's (%llu of them brought there from the start), %llu refusals, %llu exported "
        "calls\n",
        g_tally.inputs, g_tally.calls, g_tally.rendered, g_tally.compared, g_tally.fromStart,
        g_tally.refused, g_tally.exported);
}

// ---- Texts -------------------------------------------------------------------------------------

// Valid UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF); with `controls` false,
// also free of control characters: C0, DEL and C1 (U+0080..U+009F).
bool Utf8(std::string_view s, bool controls) {
    static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        size_t length = 1;
        uint32_t cp = lead;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0)
                length = 2, cp = lead & 0x1Fu;
            else if ((lead & 0xF0) == 0xE0)
                length = 3, cp = lead & 0x0Fu;
            else if ((lead & 0xF8) == 0xF0)
                length = 4, cp = lead & 0x07u;
            else
                return false;
            if (i + length > s.size()) return false;
            for (size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(s[i + k]);
                if ((next & 0xC0) != 0x80) return false;
                cp = cp << 6 | (next & 0x3Fu);
            }
            if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
        }
        if (!controls && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))) return false;
        i += length;
    }
    return true;
}

// A failure's message: one printable line; a failed load's names the song.
void CheckMessage(const std::string& message, const std::string* named = nullptr) {
    PROMISE(!message.empty());
    PROMISE(Utf8(message, false));
    if (named != nullptr && Utf8(*named, false)) PROMISE(message.rfind(*named + ": ", 0) == 0);
}

// ---- The script --------------------------------------------------------------------------------

class Script {
  public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    std::vector<uint8_t> Take(size_t n) {
        n = std::min(n, size_ - std::min(at_, size_));
        std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + n);
        at_ += n;
        return bytes;
    }
    // An entry of `table`, or a 32-bit value from the script.
    template <size_t N>
    long long Value(const std::array<long long, N>& table) {
        const uint8_t b = Byte();
        if (b < kTableEnd) return table[b % N];
        return static_cast<int32_t>(U32());
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// ---- Files -------------------------------------------------------------------------------------

// A folder of our own: the composed songs as files, an empty file, a folder, and HOME's
// .asoundrc, which makes ALSA's "default" PCM its null device for the exported functions.
std::string g_dir;

std::string PathOf(const std::string& name) {
    return g_dir + "/" + name;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    PROMISE(f != nullptr);
    PROMISE(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    PROMISE(std::fclose(f) == 0);
}

void RemoveFolder() {
    if (g_dir.empty()) return;
    if (DIR* d = opendir(g_dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                std::remove(PathOf(name).c_str());
                rmdir(PathOf(name).c_str());
            }
        }
        closedir(d);
    }
    rmdir(g_dir.c_str());
}

void MakeFolder() {
    char pattern[] = "/tmp/plinkbox-api-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    PROMISE(dir != nullptr);
    g_dir = dir;
    std::atexit(RemoveFolder);
    for (const ApiSong& song : ApiSongs()) WriteFile(PathOf(song.file), song.bytes);
    WriteFile(PathOf("empty.lzh"), {});
    PROMISE(mkdir(PathOf("folder.lzh").c_str(), 0700) == 0);
    const std::string asoundrc = "pcm.!default { type null; }\n";
    WriteFile(PathOf(".asoundrc"), {asoundrc.begin(), asoundrc.end()});
    setenv("HOME", g_dir.c_str(), 1);
    unsetenv("ALSA_CONFIG_PATH");
    unsetenv("XDG_CONFIG_HOME");
}

// ---- Arithmetic of positions -------------------------------------------------------------------

// round(num / den) for num, den > 0: the nearest integer, and on a tie both neighbours.
struct Rounded {
    uint64_t low, high;
    bool Holds(uint64_t v) const { return v == low || v == high; }
};
__extension__ typedef unsigned __int128 Wide;
// num / den rounded both ways; a quotient past 64 bits (a seek 2^60 ms in) reads as the largest.
Rounded RoundOf(Wide num, uint64_t den) {
    if (num / den > UINT64_MAX - 1) return {UINT64_MAX, UINT64_MAX};
    const auto q = static_cast<uint64_t>(num / den);
    const auto twice = static_cast<uint64_t>(num % den) * 2;
    if (twice < den) return {q, q};
    if (twice > den) return {q + 1, q + 1};
    return {q, q + 1};
}
Rounded PairsAt(long long ms, int rate) {
    return RoundOf(static_cast<Wide>(ms) * static_cast<unsigned>(rate), 1000);
}
Rounded MsAt(uint64_t pairs, int rate) {
    return RoundOf(static_cast<Wide>(pairs) * 1000, static_cast<unsigned>(rate));
}
// The time of `frames` frames at `frameRate` millihertz, and that time rounded down.
Rounded MsOfFrames(long long frames, long long frameRate) {
    return RoundOf(static_cast<Wide>(frames) * 1000000, static_cast<uint64_t>(frameRate));
}
long long MsBeforeFrame(long long frames, long long frameRate) {
    return static_cast<long long>(static_cast<Wide>(frames) * 1000000 /
                                  static_cast<uint64_t>(frameRate));
}

// ---- The model of a player ---------------------------------------------------------------------

constexpr std::array<const char*, 6> kMetaKeys = {"format",  "title",     "author",
                                                  "comment", "container", "method"};

struct Settings {
    int rate = 44100;
    bool oversampled = true;
    int stereo = 1;
    int volume = 255;
    bool loop = false;
    int mute = 0;
    int separation = 100;
    long clock = 0;      // Hz; 0: each song's own
    long frameRate = 0;  // millihertz; 0: each song's own
};

struct Song {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    bool ignoreCrc = false;
    const ApiSong* known = nullptr;  // a composed song as composed: its facts are known
    long long frames = 0, loopFrame = 0;
    long long frameRate = 50000;  // millihertz: the one in use, the song's own unless set
    std::array<std::string, kMetaKeys.size()> meta;
};

struct Budget {
    uint64_t left = kPairBudget;
    bool Spend(uint64_t pairs) {
        if (pairs > left) return false;
        left -= pairs;
        return true;
    }
};

struct Slot {
    enum class Kind { kEmpty, kC, kCpp, kMovedFrom };
    Kind kind = Kind::kEmpty;
    plinkbox_player* c = nullptr;
    std::unique_ptr<Player> cpp;

    Settings set;
    std::optional<Song> song;
    // Where the player is: moved to restartMs (a load: 0), which is startPairs pairs when known,
    // and `since` pairs rendered from there.
    long long restartMs = 0;
    std::optional<uint64_t> startPairs = 0;
    uint64_t since = 0;
    bool loopSteady = true;  // the loop flag has stayed as it was at the restart
    bool ended =
        false;  // at (or, after a change of rate or quality, about) the end of a song played once
    bool endSure =
        false;  // a short render or a seek far past the end put it there, the loop unchanged since
    bool fromStart = false;   // the twin renders from the start to its place
    bool seekTarget = false;  // no render since a seek into the song: position_ms is its target

    std::optional<Player> twin;  // the fresh player given the settings in force, at the same place
    bool twinStale = true;
    bool twinOff = false;  // no twin until the next restart

    // C players: the texts plinkbox_meta returned, which must stay as they are.
    std::array<const char*, kMetaKeys.size()> heldMeta{};
    std::array<std::string, kMetaKeys.size()> heldText;

    bool Live() const { return kind == Kind::kC || kind == Kind::kCpp; }
    bool IsC() const { return kind == Kind::kC; }
    std::optional<uint64_t> Pairs() const {
        if (!startPairs) return std::nullopt;
        return *startPairs + since;
    }
};

// ---- Calls through either API ------------------------------------------------------------------

std::string ErrorOf(const Slot& s) {
    const char* text = s.IsC() ? plinkbox_error(s.c) : s.cpp->error().c_str();
    PROMISE(text != nullptr);
    return text;
}

long long PositionMs(const Slot& s) {
    return s.IsC() ? plinkbox_position_ms(s.c) : s.cpp->position_ms();
}
long long Frames(const Slot& s) {
    return s.IsC() ? plinkbox_frames(s.c) : s.cpp->frames();
}
long long LoopFrame(const Slot& s) {
    return s.IsC() ? plinkbox_loop_frame(s.c) : s.cpp->loop_frame();
}
long long DurationMs(const Slot& s) {
    return s.IsC() ? plinkbox_duration_ms(s.c) : s.cpp->duration_ms();
}
long long FrameRate(const Slot& s) {
    return s.IsC() ? plinkbox_frame_rate(s.c) : s.cpp->frame_rate();
}
long long Clock(const Slot& s) {
    return s.IsC() ? plinkbox_clock(s.c) : s.cpp->clock();
}

std::string Meta(Slot& s, size_t key) {
    if (!s.IsC()) return s.cpp->meta(kMetaKeys[key]);
    const char* text = plinkbox_meta(s.c, kMetaKeys[key]);
    PROMISE(text != nullptr);
    s.heldMeta[key] = text;
    s.heldText[key] = text;
    return text;
}

std::array<uint8_t, 14> Registers(Slot& s) {
    std::array<uint8_t, 14> regs{};
    if (!s.IsC()) return s.cpp->registers();
    PROMISE(plinkbox_registers(s.c, regs.data()) == PLINKBOX_OK);
    return regs;
}

size_t Render(Slot& s, int16_t* out, size_t pairs) {
    return s.IsC() ? plinkbox_render(s.c, out, pairs) : s.cpp->render(out, pairs);
}

// ---- Checks on a player's state ----------------------------------------------------------------

// The texts held from plinkbox_meta read as they did.
void CheckHeldTexts(const Slot& s) {
    if (!s.IsC()) return;
    for (size_t k = 0; k < kMetaKeys.size(); ++k)
        if (s.heldMeta[k] != nullptr) PROMISE(s.heldText[k] == s.heldMeta[k]);
}

void ForgetHeldTexts(Slot& s) {
    s.heldMeta.fill(nullptr);
}

void CheckSettings(const Slot& s) {
    if (s.IsC()) return;  // the C API has no getters
    const Player& p = *s.cpp;
    PROMISE(p.sample_rate() == s.set.rate && p.oversampled() == s.set.oversampled);
    PROMISE(p.stereo() == s.set.stereo && p.volume() == s.set.volume);
    PROMISE(p.loop() == s.set.loop && p.mute() == s.set.mute);
    PROMISE(p.separation() == s.set.separation);
    if (s.set.clock != 0) PROMISE(p.clock() == s.set.clock);
    if (s.set.frameRate != 0) PROMISE(p.frame_rate() == s.set.frameRate);
    PROMISE(p.loaded() == s.song.has_value());
}

// The song's counts and texts, as the model knows them.
void CheckSong(Slot& s) {
    if (!s.song) {
        PROMISE(Frames(s) == 0 && LoopFrame(s) == 0 && DurationMs(s) == 0 && PositionMs(s) == 0);
        for (size_t k = 0; k < kMetaKeys.size(); ++k) PROMISE(Meta(s, k).empty());
        return;
    }
    const Song& song = *s.song;
    PROMISE(Frames(s) == song.frames && LoopFrame(s) == song.loopFrame);
    PROMISE(MsOfFrames(song.frames, song.frameRate).Holds(static_cast<uint64_t>(DurationMs(s))));
    PROMISE(FrameRate(s) == song.frameRate);
    for (size_t k = 0; k < kMetaKeys.size(); ++k) {
        const std::string got = Meta(s, k);
        if (got != song.meta[k])
            Trace(std::string(kMetaKeys[k]) + ": \"" + got + "\", not \"" + song.meta[k] + "\"");
        PROMISE(got == song.meta[k]);
    }
    if (!s.IsC()) PROMISE(!s.cpp->archive_damaged() || song.ignoreCrc);
}

void CheckPosition(Slot& s) {
    const long long ms = PositionMs(s);
    if (!s.song) {
        PROMISE(ms == 0);
        return;
    }
    PROMISE(ms >= 0);
    if (s.seekTarget) PROMISE(ms == s.restartMs);
    if (const std::optional<uint64_t> pairs = s.Pairs()) {
        PROMISE(MsAt(*pairs, s.set.rate).Holds(static_cast<uint64_t>(ms)));
        if (!s.IsC()) PROMISE(s.cpp->position_pairs() == static_cast<long long>(*pairs));
    }
    if (!s.IsC() && s.ended && s.endSure) PROMISE(s.cpp->finished());
    if (!s.IsC() && s.set.loop && s.loopSteady && !s.ended) PROMISE(!s.cpp->finished());
}

// The last call succeeded ("" follows it) or was refused with `code` (a message follows it).
void CheckResult(const Slot& s, int got, int code, const std::string* named = nullptr) {
    PROMISE(got == code);
    if (code == PLINKBOX_OK) {
        PROMISE(ErrorOf(s).empty());
        return;
    }
    ++g_tally.refused;
    CheckMessage(ErrorOf(s), named);
}

// ---- Twins -------------------------------------------------------------------------------------

// The pairs before the last frame of the song at the player's rate: up to there the loop flag
// has no say (a song played once may end up to a frame before its duration).
uint64_t BeforeLastFrame(const Slot& s) {
    if (s.song->frames < 2) return 0;
    return PairsAt(MsBeforeFrame(s.song->frames - 1, s.song->frameRate), s.set.rate).low - 1;
}

// Whether the settings now in force, given to a fresh player, must render what this one renders
// next (`pairs` of it).
bool Covered(const Slot& s, uint64_t pairs) {
    if (s.loopSteady) return true;
    const std::optional<uint64_t> at = s.Pairs();
    return at && *at + pairs < BeforeLastFrame(s);
}

void Drop(Player& p, uint64_t pairs) {
    std::vector<int16_t> scratch(2 * kDropChunk);
    while (pairs > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(pairs, kDropChunk));
        if (p.render(scratch.data(), n) < n) return;
        pairs -= n;
    }
}

// What moving a player to `ms` costs, in rendered pairs: an eighth of rendering there (what a
// song whose effect timers run fast costs), no farther than the end of a song played once.
// At the song's frame rate unless `frameRate` (millihertz) is given.
uint64_t SeekCost(const Slot& s, long long ms, int rate, long long frameRate = 0) {
    if (!s.song || ms <= 0) return 0;
    if (frameRate == 0) frameRate = s.song->frameRate;
    if (!s.set.loop)
        ms = std::min(ms, static_cast<long long>(MsOfFrames(s.song->frames + 1, frameRate).high));
    return PairsAt(ms, rate).high / 8;
}

// Makes the twin of `s` when it has none that is up to date and the promise covers it.
bool ReadyTwin(Slot& s, uint64_t pairs, Budget& budget) {
    if (!s.song || s.twinOff || !Covered(s, pairs)) return false;
    if (!s.twinStale) return s.twin.has_value();
    s.twinStale = false;
    s.twin.reset();
    Player t;
    PROMISE(t.load(s.song->bytes->data(), s.song->bytes->size(),
                   {.ignore_crc = s.song->ignoreCrc}) == Player::kOk);
    PROMISE(t.set_sample_rate(s.set.rate) == Player::kOk &&
            t.set_quality(s.set.oversampled) == Player::kOk);
    PROMISE(t.set_stereo(s.set.stereo) == Player::kOk && t.set_volume(s.set.volume) == Player::kOk);
    PROMISE(t.set_loop(s.set.loop) == Player::kOk && t.set_mute(s.set.mute) == Player::kOk);
    PROMISE(t.set_separation(s.set.separation) == Player::kOk);
    PROMISE(t.set_clock(s.set.clock) == Player::kOk &&
            t.set_frame_rate(s.set.frameRate) == Player::kOk);
    uint64_t drop = s.since;
    if (s.fromStart && s.startPairs) {
        drop += *s.startPairs;
    } else {
        drop += SeekCost(s, s.restartMs, s.set.rate);
    }
    if (!budget.Spend(drop)) {
        s.twinOff = true;
        return false;
    }
    if (s.fromStart && s.startPairs) {
        Drop(t, drop);
    } else {
        if (s.restartMs > 0) PROMISE(t.seek_ms(s.restartMs) == Player::kOk);
        Drop(t, s.since);
    }
    // A player a render or a seek left at its end has gone through the song's last frame, even
    // where a pass is shorter than the frame (one that ends at its first effect event holds no
    // pair): the twin renders on to its end as well.
    if (s.endSure) {
        int16_t pair[2];
        PROMISE(t.render(pair, 1) == 0);
    }
    s.twin.emplace(std::move(t));
    return true;
}

// The twin renders the same pairs: the same count, the same samples, the same registers after.
void CompareWithTwin(Slot& s, const int16_t* out, size_t asked, size_t got, Budget& budget) {
    if (!s.twin) return;
    if (!budget.Spend(asked)) {
        s.twinOff = true;
        s.twin.reset();
        return;
    }
    std::vector<int16_t> mine(2 * asked + 2);
    ++g_tally.compared;
    if (s.fromStart && s.startPairs) ++g_tally.fromStart;
    PROMISE(s.twin->render(mine.data(), asked) == got);
    PROMISE(std::equal(out, out + 2 * got, mine.data()));
    PROMISE(Registers(s) == s.twin->registers());
}

// ---- Restarts: load, seek, a change of rate or quality -----------------------------------------

void Restart(Slot& s, long long ms, std::optional<uint64_t> pairs, bool fromStart) {
    s.restartMs = ms;
    s.startPairs = pairs;
    s.since = 0;
    s.loopSteady = true;
    s.ended = false;
    s.endSure = false;
    s.fromStart = fromStart;
    s.seekTarget = false;
    s.twin.reset();
    s.twinStale = true;
    s.twinOff = false;
}

// Where a seek to `ms` lands, when the model can tell: round(ms x rate / 1000) pairs (on a tie
// either neighbour, and position_pairs tells which), unless a song played once ends before.
std::optional<uint64_t> SeekLanding(Slot& s, long long ms) {
    const Rounded r = PairsAt(ms, s.set.rate);
    const bool mayEnd = !s.set.loop && r.high >= BeforeLastFrame(s);
    if (s.IsC()) return r.low == r.high && !mayEnd ? std::optional<uint64_t>(r.low) : std::nullopt;
    const auto at = static_cast<uint64_t>(s.cpp->position_pairs());
    PROMISE(mayEnd ? at <= r.high : r.Holds(at));
    return at;
}

// A change of rate or quality keeps the position in milliseconds: position_ms reads as before
// (unless the song is at its end), and the player renders what a fresh one renders from the pair it
// is at. Which pair that is, the promise leaves to the library within the millisecond: a C++
// player says (position_pairs), and is compared with a render from the start to there; a C
// player only where a whole millisecond is a whole number of pairs at both rates.
void Retimed(Slot& s, long long msBefore, int rateBefore, bool fromStart) {
    if (!s.song) return;
    // A song that had ended, or no longer loops and is past its last frame, is at its end.
    const bool atEnd =
        s.ended || (!s.set.loop && PairsAt(msBefore, s.set.rate).high >= BeforeLastFrame(s));
    const std::optional<uint64_t> pairsBefore = s.Pairs();
    Restart(s, msBefore, std::nullopt, fromStart);
    s.ended = atEnd;
    if (!atEnd) PROMISE(PositionMs(s) == msBefore);
    if (!s.IsC()) {
        s.startPairs = static_cast<uint64_t>(s.cpp->position_pairs());
        s.fromStart = true;
    } else if (!atEnd && pairsBefore &&
               *pairsBefore * 1000 % static_cast<uint64_t>(rateBefore) == 0 &&
               static_cast<uint64_t>(msBefore) * static_cast<uint64_t>(s.set.rate) % 1000 == 0) {
        s.startPairs = static_cast<uint64_t>(msBefore) * static_cast<uint64_t>(s.set.rate) / 1000;
    } else {
        s.twinOff = true;
    }
}

// A new frame rate keeps the player at the same point of the song in frames, so its time in
// milliseconds scales; what a fresh player renders from the pair it is at is what it renders. A
// C++ player says which pair (position_pairs); a C player's twin waits for the next restart.
// `atEnd`: the song, played once, had ended or was past its last frame.
void Reframed(Slot& s, bool atEnd, bool fromStart) {
    s.song->frameRate = FrameRate(s);
    Restart(s, PositionMs(s), std::nullopt, fromStart);
    s.ended = atEnd;
    if (!s.IsC()) {
        s.startPairs = static_cast<uint64_t>(s.cpp->position_pairs());
        s.fromStart = true;
    } else {
        s.twinOff = true;
    }
}

// ---- The players' calls ------------------------------------------------------------------------

struct Run {
    std::array<Slot, kSlots> slots;
    Budget budget;
    bool ymPlayer = false;  // init_ym made the process player and free_ym has not ended it
    int plays = 0;
};

void Destroy(Slot& s) {
    if (s.kind == Slot::Kind::kC) plinkbox_destroy(s.c);
    s.c = nullptr;
    s.cpp.reset();
    s = Slot();
}

void Create(Slot& s, uint8_t flags) {
    Destroy(s);
    if (flags & kSlotCpp) {
        s.cpp = std::make_unique<Player>();
        s.kind = Slot::Kind::kCpp;
    } else {
        s.c = plinkbox_create();
        PROMISE(s.c != nullptr);
        s.kind = Slot::Kind::kC;
    }
    PROMISE(ErrorOf(s).empty());
    CheckSettings(s);
    CheckSong(s);
    CheckPosition(s);
}

// Moves a C++ player into another slot (made there by move construction, or assigned to the
// player there, live or itself moved from); the one moved from stays, to be destroyed or
// assigned to. The model goes with the player.
void Move(Slot& from, Slot& to, bool construct) {
    if (from.kind != Slot::Kind::kCpp || &from == &to) return;
    if (construct || to.kind == Slot::Kind::kEmpty || to.kind == Slot::Kind::kC) {
        auto made = std::make_unique<Player>(std::move(*from.cpp));
        Destroy(to);
        to.cpp = std::move(made);
    } else {
        *to.cpp = std::move(*from.cpp);
    }
    Trace(std::string("move") + (construct ? "c" : "a"));
    std::unique_ptr<Player> movedFrom = std::move(from.cpp);
    std::unique_ptr<Player> target = std::move(to.cpp);
    to = std::move(from);
    to.cpp = std::move(target);
    from = Slot();
    from.cpp = std::move(movedFrom);
    from.kind = Slot::Kind::kMovedFrom;
    CheckSettings(to);
    CheckSong(to);
    CheckPosition(to);
}

const std::string kMemoryName = "(memory)";
const std::string kOwnName = "own \x1b name.lzh";

// Loads `bytes` (from memory or through a file) and checks the outcome; `known` when they are a
// composed song as composed, which must load.
void Load(Slot& s, uint8_t flags, std::shared_ptr<const std::vector<uint8_t>> bytes,
          const ApiSong* known, const std::string& file) {
    const bool fromFile = flags & kSlotVariant;
    const bool ignoreCrc = !s.IsC() && (flags & kSlotIgnoreCrc);
    const bool named = !s.IsC() && (flags & kSlotNamed);
    std::string path, name = kMemoryName;
    if (fromFile) {
        path = PathOf(file);
        if (known == nullptr || file != known->file) WriteFile(path, *bytes);
        name = path;
    } else if (named) {
        name = kOwnName;
    }
    const Player::LoadOptions options{.ignore_crc = ignoreCrc, .name = name};
    int rc;
    if (s.IsC())
        rc = fromFile ? plinkbox_load_file(s.c, path.c_str())
                      : plinkbox_load(s.c, bytes->data(), bytes->size());
    else if (!ignoreCrc && !named)
        rc = fromFile ? s.cpp->load_file(path) : s.cpp->load(bytes->data(), bytes->size());
    else
        rc = fromFile ? s.cpp->load_file(path, options)
                      : s.cpp->load(bytes->data(), bytes->size(), options);
    Trace("load" + std::to_string(bytes->size()) + (fromFile ? "f" : "") + (ignoreCrc ? "i" : "") +
          "=" + std::to_string(rc));
    ForgetHeldTexts(s);
    if (known != nullptr) PROMISE(rc == PLINKBOX_OK);
    if (rc != PLINKBOX_OK) {
        PROMISE(rc >= PLINKBOX_ERROR_NOT_AN_ARCHIVE && rc <= PLINKBOX_ERROR_NO_MEMORY &&
                rc != PLINKBOX_ERROR_BAD_ARGUMENT && rc != PLINKBOX_ERROR_NO_SONG);
        PROMISE(fromFile || rc != PLINKBOX_ERROR_IO);
        CheckResult(s, rc, rc, &name);
        return;  // the song before stays, where it was: checked by the caller
    }
    CheckResult(s, rc, PLINKBOX_OK);
    Song song{.bytes = std::move(bytes), .ignoreCrc = ignoreCrc, .known = known};
    // Each song at its own timing unless one was set: the clock and frame rate its header
    // records within 1..3 MHz and 10..1000 Hz, else 2 MHz and 50 Hz (the composed songs record
    // those).
    song.frameRate = FrameRate(s);
    if (s.set.frameRate != 0) {
        PROMISE(song.frameRate == s.set.frameRate);
    } else {
        PROMISE(song.frameRate >= 10000 && song.frameRate <= 1000000 && song.frameRate % 1000 == 0);
        if (known != nullptr) PROMISE(song.frameRate == 50000);
    }
    if (s.set.clock != 0) {
        PROMISE(Clock(s) == s.set.clock);
    } else {
        PROMISE(Clock(s) >= 1000000 && Clock(s) <= 3000000);
        if (known != nullptr) PROMISE(Clock(s) == 2000000);
    }
    if (known != nullptr) {
        song.frames = known->frames;
        song.loopFrame = known->loopFrame;
        song.meta = {known->format,  known->title,     known->author,
                     known->comment, known->container, known->method};
        PROMISE(s.IsC() || !s.cpp->archive_damaged());
    } else {
        // Whatever the song, what the player says of it keeps to the documented forms.
        song.frames = Frames(s);
        song.loopFrame = LoopFrame(s);
        PROMISE(song.frames > 0 && song.loopFrame >= 0 && song.loopFrame < song.frames);
        for (size_t k = 0; k < kMetaKeys.size(); ++k) song.meta[k] = Meta(s, k);
        const std::string& format = song.meta[0];
        PROMISE(format == "YM2!" || format == "YM3!" || format == "YM3b" || format == "YM5!" ||
                format == "YM6!");
        const bool texts = format == "YM5!" || format == "YM6!";
        for (size_t k = 1; k <= 3; ++k)
            PROMISE(Utf8(song.meta[k], true) && (texts || song.meta[k].empty()));
        const std::string& method = song.meta[5];
        if (song.meta[4] == "lha")
            PROMISE(method == "-lh0-" || method == "-lh5-" || method == "-lh6-" ||
                    method == "-lh7-");
        else
            PROMISE(song.meta[4] == "raw" && method.empty());
    }
    s.song = std::move(song);
    Restart(s, 0, 0, false);
    CheckSong(s);
    CheckPosition(s);
}

// What a refused call must leave as it was: checked around it.
struct Unchanged {
    Settings set;
    bool loaded;
    long long positionMs, positionPairs = 0;

    explicit Unchanged(const Slot& s)
        : set(s.set), loaded(s.song.has_value()), positionMs(PositionMs(s)) {
        if (!s.IsC()) positionPairs = s.cpp->position_pairs();
    }
    void Check(Slot& s) const {
        CheckSettings(s);
        PROMISE(s.song.has_value() == loaded && PositionMs(s) == positionMs);
        if (!s.IsC()) PROMISE(s.cpp->position_pairs() == positionPairs);
        CheckSong(s);
    }
};

void LoadBad(Slot& s, uint8_t kind, Script& script) {
    const Unchanged before(s);
    int rc = PLINKBOX_OK;
    std::string name;
    std::vector<int> codes;
    switch (kind % 6) {
        case 0:  // null data: refused for the argument, whatever the size
            rc = s.IsC() ? plinkbox_load(s.c, nullptr, 1 + script.Byte())
                         : s.cpp->load(nullptr, 1 + script.Byte());
            codes = {PLINKBOX_ERROR_BAD_ARGUMENT};
            break;
        case 1: {  // no bytes at all
            const uint8_t none = 0;
            rc = s.IsC() ? plinkbox_load(s.c, &none, 0) : s.cpp->load(&none, 0);
            codes = {PLINKBOX_ERROR_NOT_AN_ARCHIVE, PLINKBOX_ERROR_SIZE, PLINKBOX_ERROR_TRUNCATED};
            name = kMemoryName;
            break;
        }
        case 2:  // a null path (C) or an empty one
            rc = s.IsC() ? plinkbox_load_file(s.c, nullptr) : s.cpp->load_file("");
            codes = {s.IsC() ? PLINKBOX_ERROR_BAD_ARGUMENT : PLINKBOX_ERROR_IO};
            break;
        case 3: {  // a missing file, named by the input (any bytes but '/' and zero)
            std::string file = "missing-";
            for (uint8_t n = script.Byte() % 16; n > 0; --n) {
                const char c = static_cast<char>(script.Byte());
                if (c != '/' && c != '\0') file += c;
            }
            name = PathOf(file);
            rc = s.IsC() ? plinkbox_load_file(s.c, name.c_str()) : s.cpp->load_file(name);
            codes = {PLINKBOX_ERROR_IO};
            break;
        }
        case 4:
            name = PathOf("folder.lzh");
            rc = s.IsC() ? plinkbox_load_file(s.c, name.c_str()) : s.cpp->load_file(name);
            codes = {PLINKBOX_ERROR_IO};
            break;
        default:
            name = PathOf("empty.lzh");
            rc = s.IsC() ? plinkbox_load_file(s.c, name.c_str()) : s.cpp->load_file(name);
            codes = {PLINKBOX_ERROR_NOT_AN_ARCHIVE, PLINKBOX_ERROR_SIZE, PLINKBOX_ERROR_TRUNCATED,
                     PLINKBOX_ERROR_IO};
            break;
    }
    Trace("bad" + std::to_string(kind % 6) + "=" + std::to_string(rc));
    ForgetHeldTexts(s);
    PROMISE(std::find(codes.begin(), codes.end(), rc) != codes.end());
    CheckResult(s, rc, rc, name.empty() ? nullptr : &name);
    before.Check(s);
}

// A setter: `apply` makes the call; `valid` says whether the value is in range, `change` applies
// it to the model and says whether the position was kept in milliseconds through a restart.
template <typename Apply, typename Valid, typename Change>
void Set(Slot& s, const char* what, long long value, bool fromStart, Apply apply, Valid valid,
         Change change) {
    const Unchanged before(s);
    const int rc = apply();
    Trace(std::string(what) + std::to_string(value) + "=" + std::to_string(rc));
    if (!valid(value)) {
        CheckResult(s, rc, PLINKBOX_ERROR_BAD_ARGUMENT);
        ForgetHeldTexts(s);
        before.Check(s);
        return;
    }
    CheckResult(s, rc, PLINKBOX_OK);
    CheckHeldTexts(s);
    if (change(value)) Retimed(s, before.positionMs, before.set.rate, fromStart);
    CheckSettings(s);
    CheckPosition(s);
}

bool Within(long long v, long long low, long long high) {
    return v >= low && v <= high;
}

void Setting(Slot& s, Op op, uint8_t flags, Script& script, Budget& budget) {
    const bool fromStart = flags & kSlotVariant;
    // A change of rate, quality or timing moves the player again to where it is: paid for first
    // (a new frame rate as if the song were at its slowest, 1 Hz, from there on).
    const bool moves = op == Op::kSetRate || op == Op::kSetQuality || op == Op::kSetClock ||
                       op == Op::kSetFrameRate;
    const long long ms = op == Op::kSetFrameRate && s.song
                             ? PositionMs(s) * (s.song->frameRate / 1000)
                             : PositionMs(s);
    if (moves && !budget.Spend(SeekCost(s, ms, op == Op::kSetRate ? 96000 : s.set.rate,
                                        op == Op::kSetFrameRate ? 1000 : 0))) {
        Trace("dear");
        return;
    }
    Player* p = s.IsC() ? nullptr : &*s.cpp;
    plinkbox_player* c = s.c;
    switch (op) {
        case Op::kSetRate: {
            static constexpr std::array<long long, 16> kRates = {
                8000, 11025, 22050,  44100,   48000,   96000, 7999,  96001,
                0,    -1,    -44100, INT_MIN, INT_MAX, 8001,  31337, 95999};
            const long long v = script.Value(kRates);
            const int hz = static_cast<int>(v);
            Set(
                s, "rate", v, fromStart,
                [&] { return p ? p->set_sample_rate(hz) : plinkbox_set_sample_rate(c, hz); },
                [](long long x) { return Within(x, 8000, 96000); },
                [&](long long x) {
                    const bool change = x != s.set.rate;
                    s.set.rate = static_cast<int>(x);
                    s.twinStale = true;
                    return change;
                });
            break;
        }
        case Op::kSetQuality: {
            static constexpr std::array<long long, 5> kFlags = {0, 1, 2, -1, INT_MIN};
            // The C API documents 0 and 1; another value may be taken as 1 or refused.
            const long long v = script.Value(kFlags);
            int rc = PLINKBOX_OK;
            Set(
                s, "quality", v, fromStart,
                [&] {
                    return rc = p ? p->set_quality(v != 0)
                                  : plinkbox_set_quality(c, static_cast<int>(v));
                },
                [&](long long x) { return !s.IsC() || x == 0 || x == 1 || rc == PLINKBOX_OK; },
                [&](long long x) {
                    const bool change = (x != 0) != s.set.oversampled;
                    s.set.oversampled = x != 0;
                    s.twinStale = true;
                    return change;
                });
            break;
        }
        case Op::kSetStereo: {
            static constexpr std::array<long long, 11> kPresets = {0, 1,  2, 3, 4,      5,
                                                                   6, -1, 7, 8, INT_MAX};
            const long long v = script.Value(kPresets);
            Set(
                s, "stereo", v, fromStart,
                [&] {
                    return p ? p->set_stereo(static_cast<int>(v))
                             : plinkbox_set_stereo(c, static_cast<int>(v));
                },
                [](long long x) { return Within(x, 0, 6); },
                [&](long long x) {
                    s.set.stereo = static_cast<int>(x);
                    s.twinStale = true;
                    return false;
                });
            break;
        }
        case Op::kSetVolume: {
            static constexpr std::array<long long, 10> kVolumes = {0,   1,   127, 128, 200,
                                                                   254, 255, -1,  256, 1000};
            const long long v = script.Value(kVolumes);
            Set(
                s, "volume", v, fromStart,
                [&] {
                    return p ? p->set_volume(static_cast<int>(v))
                             : plinkbox_set_volume(c, static_cast<int>(v));
                },
                [](long long x) { return Within(x, 0, 255); },
                [&](long long x) {
                    s.set.volume = static_cast<int>(x);
                    s.twinStale = true;
                    return false;
                });
            break;
        }
        case Op::kSetLoop: {
            static constexpr std::array<long long, 5> kFlags = {0, 1, 2, -1, INT_MIN};
            const long long v = script.Value(kFlags);
            int rc = PLINKBOX_OK;
            Set(
                s, "loop", v, fromStart,
                [&] {
                    return rc = p ? p->set_loop(v != 0) : plinkbox_set_loop(c, static_cast<int>(v));
                },
                [&](long long x) { return !s.IsC() || x == 0 || x == 1 || rc == PLINKBOX_OK; },
                [&](long long x) {
                    const bool loop = x != 0;
                    if (loop != s.set.loop) {
                        s.loopSteady = false;
                        s.endSure = false;
                        s.twinStale = true;
                    }
                    s.set.loop = loop;
                    return false;
                });
            break;
        }
        case Op::kSetMute: {
            static constexpr std::array<long long, 12> kMasks = {0, 1, 2,  3, 4,  5,
                                                                 6, 7, -1, 8, 15, INT_MIN};
            const long long v = script.Value(kMasks);
            Set(
                s, "mute", v, fromStart,
                [&] {
                    return p ? p->set_mute(static_cast<int>(v))
                             : plinkbox_set_mute(c, static_cast<int>(v));
                },
                [](long long x) { return Within(x, 0, 7); },
                [&](long long x) {
                    s.set.mute = static_cast<int>(x);
                    s.twinStale = true;
                    return false;
                });
            break;
        }
        case Op::kSetClock: {
            static constexpr std::array<long long, 12> kClocks = {
                0,       100000, 1000000, 1773400, 2000000, 3579545,
                4000000, 99999,  4000001, -1,      INT_MIN, 1};
            const long long v = script.Value(kClocks);
            Set(
                s, "clock", v, fromStart,
                [&] {
                    return p ? p->set_clock(static_cast<long>(v))
                             : plinkbox_set_clock(c, static_cast<long>(v));
                },
                [](long long x) { return x == 0 || Within(x, 100000, 4000000); },
                [&](long long x) {
                    // A new clock keeps the pair the player is at (the time in milliseconds).
                    const bool change = x != s.set.clock;
                    s.set.clock = static_cast<long>(x);
                    s.twinStale = true;
                    return change;
                });
            break;
        }
        case Op::kSetFrameRate: {
            static constexpr std::array<long long, 12> kFrameRates = {
                0, 1000, 25000, 48828, 50000, 60000, 200000, 1000000, 999, 1000001, -1, INT_MIN};
            const long long v = script.Value(kFrameRates);
            const long long msBefore = PositionMs(s);
            Set(
                s, "frame_rate", v, fromStart,
                [&] {
                    return p ? p->set_frame_rate(static_cast<long>(v))
                             : plinkbox_set_frame_rate(c, static_cast<long>(v));
                },
                [](long long x) { return x == 0 || Within(x, 1000, 1000000); },
                [&](long long x) {
                    s.set.frameRate = static_cast<long>(x);
                    s.twinStale = true;
                    if (s.song && FrameRate(s) != s.song->frameRate) {
                        const bool atEnd =
                            s.ended || (!s.set.loop &&
                                        PairsAt(msBefore, s.set.rate).high >= BeforeLastFrame(s));
                        Reframed(s, atEnd, fromStart);
                    }
                    return false;
                });
            break;
        }
        case Op::kSetSeparation: {
            static constexpr std::array<long long, 10> kPercents = {0,   1,  37,  50,  99,
                                                                    100, -1, 101, 255, INT_MIN};
            const long long v = script.Value(kPercents);
            Set(
                s, "separation", v, fromStart,
                [&] {
                    return p ? p->set_separation(static_cast<int>(v))
                             : plinkbox_set_separation(c, static_cast<int>(v));
                },
                [](long long x) { return Within(x, 0, 100); },
                [&](long long x) {
                    s.set.separation = static_cast<int>(x);
                    s.twinStale = true;
                    return false;
                });
            if (s.IsC()) PROMISE(plinkbox_separation(c) == s.set.separation);
            break;
        }
        default:
            break;
    }
}

void RenderOp(Slot& s, uint8_t flags, Script& script, Budget& budget) {
    static constexpr std::array<long long, 20> kSizes = {
        0,    1,    2,    3,    7,    31,   64,    100,   441,   882,
        1000, 1023, 1024, 2047, 4096, 8191, 16319, 16320, 16321, 33000};
    const uint8_t b = script.Byte();
    size_t asked = b < kTableEnd ? static_cast<size_t>(kSizes[b % kSizes.size()]) : script.U16();
    if (flags & kSlotVariant) {  // a null buffer: nothing written, nothing rendered
        const long long ms = PositionMs(s);
        const size_t got =
            s.IsC() ? plinkbox_render(s.c, nullptr, asked) : s.cpp->render(nullptr, asked);
        Trace("null" + std::to_string(asked) + "=" + std::to_string(got));
        PROMISE(got == 0 && PositionMs(s) == ms);
        CheckHeldTexts(s);
        return;
    }
    asked = static_cast<size_t>(std::min<uint64_t>(asked, budget.left));
    budget.Spend(asked);
    const bool twin = ReadyTwin(s, asked, budget);
    // Exactly the pairs asked for, and two guard values after them that must stay.
    std::vector<int16_t> out(2 * asked + 2, 0x5A5A);
    const size_t got = Render(s, out.data(), asked);
    Trace("r" + std::to_string(asked) + "=" + std::to_string(got));
    PROMISE(got <= asked && out[2 * asked] == 0x5A5A && out[2 * asked + 1] == 0x5A5A);
    CheckHeldTexts(s);
    if (!s.song) {
        PROMISE(got == 0);
        return;
    }
    ++g_tally.rendered;
    if (s.set.loop && !s.ended) PROMISE(got == asked);
    if (s.ended && s.endSure) PROMISE(got == 0);
    if (twin) {
        CompareWithTwin(s, out.data(), asked, got, budget);
    } else if (got > 0) {
        s.twin.reset();  // no longer in step
        s.twinStale = true;
    }
    if (got < asked) {
        s.ended = true;
        s.endSure = true;
    } else if (s.set.loop && got > 0) {
        s.ended = false;  // playing, and a looping song does not end
    }
    s.since += got;
    if (got > 0) s.seekTarget = false;
    CheckPosition(s);
}

void SeekOp(Slot& s, uint8_t flags, Script& script, Budget& budget) {
    const uint8_t kind = script.Byte();
    const uint32_t raw = script.U32();
    const long long duration =
        s.song ? static_cast<long long>(MsOfFrames(s.song->frames, s.song->frameRate).high) : 1000;
    long long ms;
    switch (kind % 5) {
        case 0:
            ms = raw % (duration + 200);
            break;  // in the song, or just past its end
        case 1:
            ms = -1 - static_cast<long long>(raw % 1000);
            break;  // before the start
        case 2:
            ms = raw % 2 ? LLONG_MIN : -static_cast<long long>(raw);
            break;
        case 3:
            ms = s.set.loop ? raw % kMaxLoopSeekMs : static_cast<long long>(raw) << (raw % 32);
            break;
        default:  // far past the end (with the loop on, as far as stays cheap)
            ms = s.set.loop     ? raw % kMaxLoopSeekMs
                 : raw % 4 == 0 ? LLONG_MAX
                                : (1LL << (40 + raw % 23)) + (raw >> 8) % 2000;
            break;
    }
    if (!budget.Spend(SeekCost(s, ms, s.set.rate))) {
        Trace("dear");
        return;
    }
    const Unchanged before(s);
    const int rc = s.IsC() ? plinkbox_seek_ms(s.c, ms) : s.cpp->seek_ms(ms);
    Trace("seek" + std::to_string(ms) + "=" + std::to_string(rc));
    if (!s.song) {  // without a song, a negative position may be refused for either reason
        PROMISE(rc == PLINKBOX_ERROR_NO_SONG || (ms < 0 && rc == PLINKBOX_ERROR_BAD_ARGUMENT));
        CheckResult(s, rc, rc);
        ForgetHeldTexts(s);
        before.Check(s);
        return;
    }
    if (ms < 0) {
        CheckResult(s, rc, PLINKBOX_ERROR_BAD_ARGUMENT);
        ForgetHeldTexts(s);
        before.Check(s);
        return;
    }
    CheckResult(s, rc, PLINKBOX_OK);
    CheckHeldTexts(s);
    Restart(s, ms, std::nullopt, flags & kSlotVariant);
    s.startPairs = SeekLanding(s, ms);
    if (!s.set.loop && ms > duration) {
        s.ended = s.endSure = true;  // left at the end
    } else if (s.set.loop || PairsAt(ms, s.set.rate).high < BeforeLastFrame(s)) {
        s.seekTarget = true;
    } else if (s.IsC()) {
        // Inside the last frame, which may end short of its length (at its first effect event,
        // even at its start): whether the seek left it at the end, a C player does not say. It
        // is taken as at or about the end, as after a change of rate there.
        s.ended = true;
    } else if (s.cpp->finished()) {
        // The same, where a C++ player says the seek left it at the end: it has gone through
        // that frame, and the twin renders on to its end as well (and must find it there).
        s.ended = s.endSure = true;
    }
    CheckPosition(s);
}

void MetaOp(Slot& s, uint8_t keyByte) {
    static constexpr std::array<const char*, 5> kOther = {"", "Title", "formats", "duration",
                                                          "frames"};
    const size_t k = keyByte % (kMetaKeys.size() + kOther.size() + 1);
    if (k < kMetaKeys.size()) {
        const std::string want = s.song ? s.song->meta[k] : std::string();
        PROMISE(Meta(s, k) == want);
        CheckHeldTexts(s);
        return;
    }
    // A key the API does not know, or none (C): "".
    const char* key = k < kMetaKeys.size() + kOther.size() ? kOther[k - kMetaKeys.size()] : nullptr;
    if (s.IsC()) {
        const char* text = plinkbox_meta(s.c, key);
        PROMISE(text != nullptr && *text == '\0');
    } else {
        PROMISE(s.cpp->meta(key ? key : "").empty());
    }
    CheckHeldTexts(s);
}

void QueryOp(Slot& s, Budget& budget) {
    CheckSettings(s);
    CheckSong(s);
    CheckPosition(s);
    if (s.IsC()) {
        PROMISE(plinkbox_registers(s.c, nullptr) == PLINKBOX_ERROR_BAD_ARGUMENT);
        CheckMessage(ErrorOf(s));
        ForgetHeldTexts(s);
    }
    const std::array<uint8_t, 14> regs = Registers(s);
    if (s.IsC()) PROMISE(ErrorOf(s).empty());
    if (ReadyTwin(s, 0, budget)) PROMISE(regs == s.twin->registers());
}

void NullPlayer() {
    unsigned char regs[14];
    short pcm[2];
    PROMISE(plinkbox_load(nullptr, pcm, sizeof pcm) == PLINKBOX_ERROR_BAD_ARGUMENT);
    PROMISE(plinkbox_load_file(nullptr, "song.lzh") == PLINKBOX_ERROR_BAD_ARGUMENT);
    PROMISE(std::strcmp(plinkbox_error(nullptr), "") == 0);
    PROMISE(plinkbox_set_sample_rate(nullptr, 44100) == PLINKBOX_ERROR_BAD_ARGUMENT);
    PROMISE(plinkbox_set_quality(nullptr, 1) == PLINKBOX_ERROR_BAD_ARGUMENT);
    PROMISE(plinkbox_set_stereo(nullptr, 1) == PLINKBOX_ERROR_BAD_ARGUMENT);
    PROMISE(plinkbox_set_volume(nullptr, 1) == PLINKBOX_ERROR_BAD_ARGUMENT);
    PROMISE(plinkbox_set_loop(nullptr, 1) == PLINKBOX_ERROR_BAD_ARGUMENT);
    PROMISE(plinkbox_set_mute(nullptr, 1) == PLINKBOX_ERROR_BAD_ARGUMENT);
    PROMISE(plinkbox_set_separation(nullptr, 50) == PLINKBOX_ERROR_BAD_ARGUMENT &&
            plinkbox_separation(nullptr) == 0);
    PROMISE(std::strcmp(plinkbox_meta(nullptr, "title"), "") == 0);
    PROMISE(plinkbox_frames(nullptr) == 0 && plinkbox_loop_frame(nullptr) == 0 &&
            plinkbox_duration_ms(nullptr) == 0);
    PROMISE(plinkbox_render(nullptr, pcm, 1) == 0);
    PROMISE(plinkbox_seek_ms(nullptr, 0) == PLINKBOX_ERROR_BAD_ARGUMENT);
    PROMISE(plinkbox_position_ms(nullptr) == 0);
    PROMISE(plinkbox_registers(nullptr, regs) == PLINKBOX_ERROR_BAD_ARGUMENT);
    plinkbox_destroy(nullptr);
    PROMISE(std::strcmp(plinkbox_version(), PLINKBOX_VERSION_STRING) == 0);
    PROMISE(std::strcmp(Player::version(), PLINKBOX_VERSION_STRING) == 0);
}

// ---- The exported functions --------------------------------------------------------------------

// The documented conversion of a numeric argument's value: leading blanks (space; a tab is a
// blank to C's isblank, and is left open here), one optional sign, then decimal digits, or "$",
// "x" or "0x" (either case) and hexadecimal digits, nothing after; a signed 32-bit value.
// nullopt: a conversion error; kOpen: the documentation does not settle it.
constexpr long long kOpen = LLONG_MAX;
std::optional<long long> Converted(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) {
        if (v[i] == '\t') return kOpen;
        ++i;
    }
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    int base = 10;
    if (v.substr(i, 1) == "$" || v.substr(i, 1) == "x" || v.substr(i, 1) == "X") {
        base = 16;
        i += 1;
    } else if (v.substr(i, 2) == "0x" || v.substr(i, 2) == "0X") {
        base = 16;
        i += 2;
    }
    if (i == v.size()) return std::nullopt;
    long long magnitude = 0;
    for (; i < v.size(); ++i) {
        const char c = v[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        magnitude = std::min(magnitude * base + digit, 1LL << 40);
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return value;
}

// A numeric argument: a table of texts (null included), or a text from the script.
struct Argument {
    std::string text;
    bool null = false;
    const char* Get() const { return null ? nullptr : text.c_str(); }
    std::string_view Value() const {
        return text.empty() ? std::string_view() : std::string_view(text).substr(1);
    }
};

Argument NumericArgument(Script& script) {
    static constexpr std::array<const char*, 33> kTexts = {"x0",
                                                           "x1",
                                                           "x2",
                                                           "x3",
                                                           "x7",
                                                           "x-1",
                                                           "x8",
                                                           "x9",
                                                           "x$80",
                                                           "x0x1F",
                                                           "xX10",
                                                           "x 12",
                                                           "x+3",
                                                           "x-0",
                                                           "x300",
                                                           "x-5",
                                                           "x2147483647",
                                                           "x-2147483648",
                                                           "x2147483648",
                                                           "x$7FFFFFFF",
                                                           "x$80000000",
                                                           "x-$80000000",
                                                           "x",
                                                           "",
                                                           nullptr,
                                                           "x1 ",
                                                           "x0x",
                                                           "x$",
                                                           "x--1",
                                                           "x12a",
                                                           "xabc",
                                                           "x\x1b[2J",
                                                           "\x01"
                                                           "5"};
    const uint8_t b = script.Byte();
    Argument a;
    if (b < kTableEnd) {
        const char* t = kTexts[b % kTexts.size()];
        a.null = t == nullptr;
        if (t) a.text = t;
        return a;
    }
    for (int n = 0; n < 16; ++n) {
        const char c = static_cast<char>(script.Byte());
        if (c == '\0') break;
        a.text += c;
    }
    return a;
}

const std::string kNoPlayer = "no player: call init_ym first";

std::string ErrorYm() {
    const char* text = error_ym();
    PROMISE(text != nullptr);
    return text;
}

// A call with a numeric argument: with a player (or for init_ym, which makes one) 1 and "" for a
// value that converts, 0 and the conversion's message for one that does not; without a player
// 0, with either message.
void CheckNumeric(int rc, const Argument& a, bool player) {
    const std::optional<long long> n = Converted(a.Value());
    const std::string bad = "'" + std::string(a.Value()) + "' is not a valid integer value";
    const std::string error = ErrorYm();
    if (!player) {
        PROMISE(rc == 0 && (error == kNoPlayer || (error == bad && (!n || *n == kOpen))));
        return;
    }
    if (n == kOpen) {
        PROMISE((rc == 1 && error.empty()) || (rc == 0 && error == bad));
        return;
    }
    if (n)
        PROMISE(rc == 1 && error.empty());
    else
        PROMISE(rc == 0 && error == bad);
}

void Exported(Run& run, Op op, Script& script) {
    ++g_tally.exported;
    switch (op) {
        case Op::kInitYm: {
            const Argument a = NumericArgument(script);
            const int rc = init_ym(a.Get());
            Trace("init_ym=" + std::to_string(rc));
            CheckNumeric(rc, a, true);
            if (rc == 1) run.ymPlayer = true;
            break;
        }
        case Op::kPlayYm: {
            const std::vector<ApiSong>& songs = ApiSongs();
            const uint8_t b = script.Byte();
            const size_t k = b % (songs.size() + 6);
            std::string text;
            bool null = false;
            if (k < songs.size())
                text = "x" + PathOf(songs[k].file);
            else if (k == songs.size())
                text = "x" + PathOf("missing.lzh");
            else if (k == songs.size() + 1)
                text = "x" + PathOf("folder.lzh");
            else if (k == songs.size() + 2)
                text = "x" + PathOf("empty.lzh");
            else if (k == songs.size() + 3)
                null = true;
            else if (k == songs.size() + 4)
                text = "x";
            else {
                const std::vector<uint8_t> bytes = script.Take(script.U16() % (kMaxInputSong + 1));
                WriteFile(PathOf("input.lzh"), bytes);
                text = "x" + PathOf("input.lzh");
            }
            if (run.plays >= 4) return;  // the device renders as fast as it can while a song plays
            ++run.plays;
            const int rc = play_ym(null ? nullptr : text.c_str());
            Trace("play_ym=" + std::to_string(rc));
            // A song that does not load plays nothing, and the call still succeeds.
            if (run.ymPlayer)
                PROMISE(rc == 1 && ErrorYm().empty());
            else
                PROMISE(rc == 0 && ErrorYm() == kNoPlayer);
            break;
        }
        case Op::kStopYm: {
            const int rc = stop_ym();
            Trace("stop_ym=" + std::to_string(rc));
            if (run.ymPlayer)
                PROMISE(rc == 1 && ErrorYm().empty());
            else
                PROMISE(rc == 0 && ErrorYm() == kNoPlayer);
            break;
        }
        case Op::kModeYm:
        case Op::kVolumeYm: {
            const Argument a = NumericArgument(script);
            const int rc = op == Op::kModeYm ? mode_ym(a.Get()) : volume_ym(a.Get());
            Trace(std::string(op == Op::kModeYm ? "mode_ym" : "volume_ym") + "=" +
                  std::to_string(rc));
            CheckNumeric(rc, a, run.ymPlayer);
            break;
        }
        case Op::kFreeYm: {
            const int rc = free_ym();
            Trace("free_ym=" + std::to_string(rc));
            PROMISE(rc == 1 && ErrorYm().empty());  // a second free_ym does nothing, and succeeds
            run.ymPlayer = false;
            break;
        }
        default: {  // error_ym: the text stays until the next call
            const char* first = error_ym();
            PROMISE(first != nullptr && std::strcmp(first, error_ym()) == 0);
            break;
        }
    }
}

// ---- One input ---------------------------------------------------------------------------------

void Step(Run& run, Script& script) {
    const auto op = static_cast<Op>(script.Byte() % static_cast<uint8_t>(Op::kOpCount));
    ++g_tally.calls;
    if (op >= Op::kInitYm) {
        Exported(run, op, script);
        return;
    }
    if (op == Op::kNullPlayer) {
        NullPlayer();
        return;
    }
    const uint8_t flags = script.Byte();
    Slot& s = run.slots[flags % kSlots];
    Trace("#" + std::to_string(flags % kSlots) + ":" + std::to_string(static_cast<int>(op)));
    if (op == Op::kCreate) {
        Create(s, flags);
        return;
    }
    if (op == Op::kMove) {
        const uint8_t to = script.Byte();
        Move(s, run.slots[to % kSlots], flags & kSlotVariant);
        return;
    }
    if (op == Op::kDestroy) {
        Destroy(s);
        return;
    }
    if (!s.Live()) return;  // a moved-from player may only be destroyed or assigned to
    CheckHeldTexts(s);
    const std::vector<ApiSong>& songs = ApiSongs();
    switch (op) {
        case Op::kLoadSong: {
            const ApiSong& song = songs[script.Byte() % songs.size()];
            Load(s, flags, std::make_shared<const std::vector<uint8_t>>(song.bytes), &song,
                 song.file);
            break;
        }
        case Op::kLoadBytes:
        case Op::kLoadEdited: {
            std::vector<uint8_t> bytes;
            const ApiSong* known = nullptr;
            if (op == Op::kLoadBytes) {
                bytes = script.Take(script.U16() % (kMaxInputSong + 1));
            } else {
                known = &songs[script.Byte() % songs.size()];
                bytes = known->bytes;
                for (uint8_t n = script.Byte() % 8; n > 0; --n) {
                    const size_t at = script.U16() % bytes.size();
                    const uint8_t value = script.Byte();
                    if (bytes[at] != value) known = nullptr;
                    bytes[at] = value;
                }
            }
            const Unchanged before(s);
            Load(s, flags, std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), known,
                 "input.lzh");
            if (ErrorOf(s).empty()) break;
            // Refused: the song before stays, where it was, and renders on as it would have.
            before.Check(s);
            break;
        }
        case Op::kLoadBad:
            LoadBad(s, script.Byte(), script);
            break;
        case Op::kSetRate:
        case Op::kSetQuality:
        case Op::kSetStereo:
        case Op::kSetVolume:
        case Op::kSetLoop:
        case Op::kSetMute:
        case Op::kSetSeparation:
        case Op::kSetClock:
        case Op::kSetFrameRate:
            Setting(s, op, flags, script, run.budget);
            break;
        case Op::kRender:
            RenderOp(s, flags, script, run.budget);
            break;
        case Op::kSeek:
            SeekOp(s, flags, script, run.budget);
            break;
        case Op::kRegisters: {
            const std::array<uint8_t, 14> regs = Registers(s);
            if (s.IsC()) PROMISE(ErrorOf(s).empty());
            if (ReadyTwin(s, 0, run.budget)) PROMISE(regs == s.twin->registers());
            CheckHeldTexts(s);
            break;
        }
        case Op::kQuery:
            QueryOp(s, run.budget);
            break;
        case Op::kMeta:
            MetaOp(s, script.Byte());
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeFolder();
    std::atexit(SayTally);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_trace.clear();
    ++g_tally.inputs;
    Script script(data, size);
    Run run;
    for (int n = 0; n < kMaxOps && !script.Done(); ++n) Step(run, script);
    for (Slot& s : run.slots) Destroy(s);
    PROMISE(free_ym() == 1);  // nothing plays between inputs
    return 0;
}
