// The C player API (include/plinkbox/plinkbox_player.h): plinkbox_player is a plinkbox::Player,
// and every function is one exception barrier around one call of it.
#include <cstring>
#include <new>
#include <string>

#include "plinkbox/player.hpp"
#include "plinkbox/plinkbox_player.h"

namespace {

// The keys plinkbox_meta knows; each keeps the text it returned last, so that the texts of
// different keys stay valid together.
constexpr const char* kMetaKeys[] = {"format", "title", "author", "comment", "container", "method"};
constexpr size_t kMetaKeyCount = sizeof kMetaKeys / sizeof kMetaKeys[0];

}  // namespace

struct plinkbox_player {
    plinkbox::Player player;
    std::string meta[kMetaKeyCount];  // per key of kMetaKeys: the text returned last
    // The result of the last call that can fail when this layer decided it rather than the
    // Player (a null argument, out of memory, plinkbox_registers): its message, "" for a
    // success. Cleared, never freed, so that a text plinkbox_error returned stays readable.
    bool ownResult = false;
    std::string ownError;
};

namespace {

// Runs `body` (which returns a result code) and turns anything it throws into a code.
// A result this layer decides: `message` for a failure, "" for a success.
int OwnResult(const plinkbox_player* player, int code, const char* message) noexcept {
    // The handle is the library's own; a const player still keeps what plinkbox_error gives.
    plinkbox_player* p = const_cast<plinkbox_player*>(player);
    p->ownResult = true;
    try {
        p->ownError = message;
    } catch (...) {
        p->ownError.clear();  // no memory for the message: an empty text still says "failed"
    }
    return code;
}

template <typename Body>
int Guarded(plinkbox_player* p, Body&& body) noexcept {
    if (p == nullptr) return PLINKBOX_ERROR_BAD_ARGUMENT;
    try {
        p->ownResult = false;
        return body(p->player);
    } catch (const std::bad_alloc&) {
        return OwnResult(p, PLINKBOX_ERROR_NO_MEMORY, "out of memory");
    } catch (...) {
        return OwnResult(p, PLINKBOX_ERROR_NO_MEMORY, "unexpected failure");
    }
}

}  // namespace

extern "C" {

plinkbox_player* plinkbox_create(void) {
    return new (std::nothrow) plinkbox_player();
}

void plinkbox_destroy(plinkbox_player* player) {
    delete player;
}

int plinkbox_load(plinkbox_player* player, const void* data, size_t size) {
    return Guarded(player, [&](plinkbox::Player& p) { return p.load(data, size); });
}

int plinkbox_load_file(plinkbox_player* player, const char* path) {
    if (player != nullptr && path == nullptr)
        return OwnResult(player, PLINKBOX_ERROR_BAD_ARGUMENT, "no file name");
    return Guarded(player, [&](plinkbox::Player& p) { return p.load_file(path); });
}

const char* plinkbox_error(const plinkbox_player* player) {
    if (player == nullptr) return "";
    return player->ownResult ? player->ownError.c_str() : player->player.error().c_str();
}

int plinkbox_set_sample_rate(plinkbox_player* player, int hz) {
    return Guarded(player, [&](plinkbox::Player& p) { return p.set_sample_rate(hz); });
}

int plinkbox_set_quality(plinkbox_player* player, int oversampled) {
    return Guarded(player, [&](plinkbox::Player& p) { return p.set_quality(oversampled != 0); });
}

int plinkbox_set_stereo(plinkbox_player* player, int preset) {
    return Guarded(player, [&](plinkbox::Player& p) { return p.set_stereo(preset); });
}

int plinkbox_set_volume(plinkbox_player* player, int volume) {
    return Guarded(player, [&](plinkbox::Player& p) { return p.set_volume(volume); });
}

int plinkbox_set_loop(plinkbox_player* player, int loop) {
    return Guarded(player, [&](plinkbox::Player& p) { return p.set_loop(loop != 0); });
}

int plinkbox_set_mute(plinkbox_player* player, int voice_mask) {
    return Guarded(player, [&](plinkbox::Player& p) { return p.set_mute(voice_mask); });
}

int plinkbox_set_separation(plinkbox_player* player, int percent) {
    return Guarded(player, [&](plinkbox::Player& p) { return p.set_separation(percent); });
}

int plinkbox_separation(const plinkbox_player* player) {
    return player ? player->player.separation() : 0;
}

int plinkbox_set_clock(plinkbox_player* player, long hz) {
    return Guarded(player, [&](plinkbox::Player& p) { return p.set_clock(hz); });
}

int plinkbox_set_frame_rate(plinkbox_player* player, long millihertz) {
    return Guarded(player, [&](plinkbox::Player& p) { return p.set_frame_rate(millihertz); });
}

long plinkbox_clock(const plinkbox_player* player) {
    return player ? player->player.clock() : 0;
}

long plinkbox_frame_rate(const plinkbox_player* player) {
    return player ? player->player.frame_rate() : 0;
}

const char* plinkbox_meta(const plinkbox_player* player, const char* key) {
    if (player == nullptr || key == nullptr) return "";
    for (size_t k = 0; k < kMetaKeyCount; ++k) {
        if (std::strcmp(key, kMetaKeys[k]) != 0) continue;
        try {
            // The text lives in the handle, which the header lets the library keep per player.
            std::string& text = const_cast<plinkbox_player*>(player)->meta[k];
            text = player->player.meta(key);
            return text.c_str();
        } catch (...) {
            return "";
        }
    }
    return "";
}

long long plinkbox_frames(const plinkbox_player* player) {
    return player ? player->player.frames() : 0;
}

long long plinkbox_loop_frame(const plinkbox_player* player) {
    return player ? player->player.loop_frame() : 0;
}

long long plinkbox_duration_ms(const plinkbox_player* player) {
    return player ? player->player.duration_ms() : 0;
}

size_t plinkbox_render(plinkbox_player* player, short* out, size_t pairs) {
    if (player == nullptr || out == nullptr) return 0;
    return player->player.render(out, pairs);  // allocates nothing and throws nothing
}

int plinkbox_seek_ms(plinkbox_player* player, long long ms) {
    return Guarded(player, [&](plinkbox::Player& p) { return p.seek_ms(ms); });
}

long long plinkbox_position_ms(const plinkbox_player* player) {
    return player ? player->player.position_ms() : 0;
}

int plinkbox_registers(const plinkbox_player* player, unsigned char regs[14]) {
    if (player == nullptr) return PLINKBOX_ERROR_BAD_ARGUMENT;
    if (regs == nullptr)
        return OwnResult(player, PLINKBOX_ERROR_BAD_ARGUMENT, "no buffer for the registers");
    const std::array<uint8_t, 14> now = player->player.registers();
    std::memcpy(regs, now.data(), now.size());
    return OwnResult(player, PLINKBOX_OK, "");
}

int plinkbox_voice_levels(const plinkbox_player* player, unsigned char levels[3]) {
    if (player == nullptr || levels == nullptr) return PLINKBOX_ERROR_BAD_ARGUMENT;
    const std::array<uint8_t, 3> now = player->player.voice_levels();
    std::memcpy(levels, now.data(), now.size());
    return PLINKBOX_OK;
}

const char* plinkbox_version(void) {
    return PLINKBOX_VERSION_STRING;
}

}  // extern "C"
