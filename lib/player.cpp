// plinkbox::Player: the public C++ player (include/plinkbox/player.hpp), an Engine with the
// song loader in front and the messages and texts a caller reads.
#include "plinkbox/player.hpp"

#include <cstdio>
#include <new>
#include <span>

#include "engine/engine.h"
#include "loader/load_status.h"
#include "loader/song_loader.h"

namespace plinkbox {

namespace {

// Turns a loader failure into the public result code. A missing file and a read error both become
// the same I/O code. The return after the switch covers a value outside the listed enumerators,
// which is reported as not an archive.
int CodeOf(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::None:
            return PLINKBOX_OK;
        case LoadFailure::NotAnArchive:
            return PLINKBOX_ERROR_NOT_AN_ARCHIVE;
        case LoadFailure::UnsupportedMethod:
            return PLINKBOX_ERROR_METHOD;
        case LoadFailure::UnpackedSizeRefused:
            return PLINKBOX_ERROR_SIZE;
        case LoadFailure::DamagedStream:
            return PLINKBOX_ERROR_DAMAGED;
        case LoadFailure::CrcMismatch:
            return PLINKBOX_ERROR_CRC;
        case LoadFailure::UnknownVersion:
            return PLINKBOX_ERROR_UNKNOWN_VERSION;
        case LoadFailure::TruncatedSong:
            return PLINKBOX_ERROR_TRUNCATED;
        case LoadFailure::MissingFile:
        case LoadFailure::ReadError:
            return PLINKBOX_ERROR_IO;
    }
    return PLINKBOX_ERROR_NOT_AN_ARCHIVE;
}

}  // namespace

// Hidden, so that nothing made for it (its members, the templates it instantiates) leaves the
// shared library beside Player's own members. (A DLL exports what its .def file lists.)
#if defined(_WIN32)
#define PLINKBOX_HIDDEN
#else
#define PLINKBOX_HIDDEN __attribute__((visibility("hidden")))
#endif

// The state behind each Player. `error` holds the message of the last call that could fail, or is
// empty after a success. `fromArchive`, `damaged` and `method` describe the song loaded last, and
// only a successful load rewrites them.
struct PLINKBOX_HIDDEN detail::PlayerState {
    Engine engine;
    std::string error;
    bool fromArchive = false;
    bool damaged = false;
    std::string method;
};

namespace {

// Helpers on the player's state.
int Fail(detail::PlayerState& p, int code, std::string message) {
    // The code is returned unchanged, so each caller names both the code and the text it leaves
    // for error().
    p.error = std::move(message);
    return code;
}

int Succeed(detail::PlayerState& p) {
    p.error.clear();
    return Player::kOk;
}

int Loaded(detail::PlayerState& p, bool ok, LoadedSong& loaded, const LoadStatus& status) {
    // A failed load returns before touching the state: the song, flags and method from an earlier
    // successful load stay as they were.
    if (!ok) return Fail(p, CodeOf(status.failure), status.message);
    p.fromArchive = loaded.fromArchive;
    p.damaged = loaded.damaged;
    // A raw song keeps no method, so meta("method") is empty for it rather than left over from an
    // earlier archive.
    p.method = loaded.fromArchive ? loaded.archive.method : std::string();
    p.engine.Load(std::move(loaded.song));
    return Succeed(p);
}

// Each engine setter reports by a bool whether the value was in range; `what` becomes the message
// only on false.
int Setting(detail::PlayerState& p, bool ok, const char* what) {
    return ok ? Succeed(p) : Fail(p, PLINKBOX_ERROR_BAD_ARGUMENT, what);
}

}  // namespace

const char* Player::version() {
    return PLINKBOX_VERSION_STRING;
}

Player::Player() : impl_(std::make_unique<detail::PlayerState>()) {}
Player::~Player() = default;
Player::Player(Player&&) noexcept = default;
Player& Player::operator=(Player&&) noexcept = default;

int Player::load(const void* data, size_t size) {
    return load(data, size, LoadOptions{});
}
int Player::load_file(const std::string& path) {
    return load_file(path, LoadOptions{});
}

int Player::load(const void* data, size_t size, const LoadOptions& options) {
    // A null pointer with size 0 is not refused here; it goes on as an empty buffer for the loader
    // to judge.
    if (data == nullptr && size != 0) return Fail(*impl_, PLINKBOX_ERROR_BAD_ARGUMENT, "no data");
    LoadedSong loaded;
    LoadStatus status;
    // Only byte loading passes the caller's name; load_file hands the loader the path instead.
    const bool ok = LoadSongBytes({static_cast<const uint8_t*>(data), size}, options.name,
                                  {.ignoreCrc = options.ignore_crc}, loaded, status);
    return Loaded(*impl_, ok, loaded, status);
}

int Player::load_file(const std::string& path, const LoadOptions& options) {
    LoadedSong loaded;
    LoadStatus status;
    const bool ok = LoadSongFile(path, {.ignoreCrc = options.ignore_crc}, loaded, status);
    return Loaded(*impl_, ok, loaded, status);
}

bool Player::loaded() const {
    return impl_->engine.HasSong();
}
const std::string& Player::error() const {
    return impl_->error;
}

int Player::set_sample_rate(int hz) {
    // The lower bound is checked before the cast, so a negative rate cannot wrap: -1 would
    // otherwise become 4294967295. The upper bound is left to SetSampleRate.
    const bool ok = hz >= static_cast<int>(Engine::kMinRate) &&
                    impl_->engine.SetSampleRate(static_cast<uint32_t>(hz));
    return Setting(*impl_, ok, "sample rate out of range (8000..96000 Hz)");
}

int Player::set_quality(bool oversampled) {
    impl_->engine.SetOversampled(oversampled);
    return Succeed(*impl_);
}

int Player::set_stereo(int preset) {
    return Setting(*impl_, impl_->engine.SetStereo(preset), "stereo preset out of range (0..6)");
}

int Player::set_volume(int volume) {
    return Setting(*impl_, impl_->engine.SetVolume(volume), "volume out of range (0..255)");
}

int Player::set_loop(bool loop) {
    impl_->engine.SetLoop(loop);
    return Succeed(*impl_);
}

int Player::set_mute(int voice_mask) {
    return Setting(*impl_, impl_->engine.SetMute(voice_mask), "voice mask out of range (0..7)");
}

int Player::set_separation(int percent) {
    return Setting(*impl_, impl_->engine.SetSeparation(percent),
                   "stereo separation out of range (0..100 %)");
}

int Player::set_clock(long hz) {
    // Both bounds are tested in `long` before narrowing. Where `long` is 64 bits, 4294967296 +
    // 1000000 would otherwise truncate to 1000000 and pass. 0 is let through for the engine to
    // treat as the song's own clock.
    const bool ok = hz >= 0 && hz <= static_cast<long>(Engine::kMaxClock) &&
                    impl_->engine.SetClock(static_cast<uint32_t>(hz));
    return Setting(*impl_, ok, "chip clock out of range (100000..4000000 Hz, or 0 for the song's)");
}

int Player::set_frame_rate(long millihertz) {
    // Same pattern as set_clock: range-checked as `long` first, and 0 is handed on for the engine.
    const bool ok = millihertz >= 0 && millihertz <= static_cast<long>(Engine::kMaxFrameRate) &&
                    impl_->engine.SetFrameRate(static_cast<uint32_t>(millihertz));
    return Setting(*impl_, ok, "frame rate out of range (1000..1000000 mHz, or 0 for the song's)");
}

int Player::sample_rate() const {
    return static_cast<int>(impl_->engine.SampleRate());
}
bool Player::oversampled() const {
    return impl_->engine.Oversampled();
}
int Player::stereo() const {
    return impl_->engine.Stereo();
}
int Player::volume() const {
    return impl_->engine.Volume();
}
bool Player::loop() const {
    return impl_->engine.Loop();
}
int Player::mute() const {
    return impl_->engine.Mute();
}
int Player::separation() const {
    return impl_->engine.Separation();
}
long Player::clock() const {
    return static_cast<long>(impl_->engine.Clock());
}
long Player::frame_rate() const {
    return static_cast<long>(impl_->engine.FrameRate());
}

std::string Player::meta(const std::string& key) const {
    const YmSong* song = impl_->engine.Song();
    // With no song every key gives an empty text, as an unknown key does.
    if (song == nullptr) return {};
    if (key == "format") return YmIdentifier(song->version);
    if (key == "title") return song->title;
    if (key == "author") return song->author;
    if (key == "comment") return song->comment;
    // "container" and "method" come from the player's own record of the last load, not from the
    // song.
    if (key == "container") return impl_->fromArchive ? "lha" : "raw";
    if (key == "method") return impl_->method;
    return {};
}

long long Player::frames() const {
    return impl_->engine.Frames();
}
long long Player::loop_frame() const {
    return impl_->engine.LoopFrame();
}
long long Player::duration_ms() const {
    return impl_->engine.DurationMs();
}
bool Player::archive_damaged() const {
    // The flag survives from the last successful load, but it is reported only while the engine
    // still holds a song.
    return impl_->engine.HasSong() && impl_->damaged;
}

size_t Player::render(int16_t* out, size_t pairs) {
    return impl_->engine.Render(out, pairs);
}

int Player::seek_ms(long long ms) {
    // No song is checked first, so a negative position with no song loaded gives the no-song code,
    // not the bad-argument one.
    if (!impl_->engine.HasSong()) return Fail(*impl_, PLINKBOX_ERROR_NO_SONG, "no song loaded");
    if (ms < 0) return Fail(*impl_, PLINKBOX_ERROR_BAD_ARGUMENT, "negative position");
    impl_->engine.SeekMs(ms);
    return Succeed(*impl_);
}

long long Player::position_ms() const {
    // position_ms reads 0 without a song, whereas position_pairs asks the engine whatever it
    // holds.
    return impl_->engine.HasSong() ? impl_->engine.PositionMs() : 0;
}
long long Player::position_pairs() const {
    return static_cast<long long>(impl_->engine.Position());
}
bool Player::finished() const {
    return impl_->engine.Finished();
}

std::array<uint8_t, 14> Player::registers() const {
    std::array<uint8_t, 14> regs{};
    // Copies the chip's first 14 registers into a fresh array, so the caller gets a snapshot
    // rather than a view of the live chip.
    for (int r = 0; r < 14; ++r) regs[r] = impl_->engine.Chip().Regs().r[r];
    return regs;
}

std::array<uint8_t, 3> Player::voice_levels() const {
    const YmChip& chip = impl_->engine.Chip();
    // Levels of voices 0 to 2, in that order, read from the chip the engine plays on.
    return {chip.VoiceLevel(0), chip.VoiceLevel(1), chip.VoiceLevel(2)};
}

}  // namespace plinkbox
