// player.hpp - the Plinkbox player API for C++: plinkbox::Player.
//
// The same player as plinkbox_player.h (which is a thin wrapper over this class), with C++
// ownership: a Player owns its song, chip and settings, is movable and not copyable, and frees
// everything when it goes out of scope.
//
//   plinkbox::Player player;                 // 44100 Hz, oversampled, preset abc, volume 255
//   if (player.load_file("song.lzh") != plinkbox::Player::kOk) {
//       std::cerr << player.error() << '\n';  // "song.lzh: archive is damaged (CRC ...)"
//   }
//   std::vector<int16_t> pcm(2 * 4096);
//   while (size_t pairs = player.render(pcm.data(), 4096)) consume(pcm.data(), pairs);
//
// Results: the functions that can fail return kOk (0) or one of the PLINKBOX_ERROR_ codes of
// plinkbox_player.h, and error() then says why in one line naming the file. No member function
// throws, except that std::bad_alloc may leave the constructor and load functions.
//
// Threads: a Player is used by one thread at a time; different Players share nothing and may
// render on different threads at once. See plinkbox_player.h for every function's contract.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "plinkbox/plinkbox_player.h"

namespace plinkbox {

namespace detail {
struct PlayerState;  // the player's state, private to the library
}

class PLINKBOX_PLAYER_API Player {
  public:
    static constexpr int kOk = PLINKBOX_OK;

    // The library's version as built, "MAJOR.MINOR.PATCH" (see plinkbox/version.h).
    static const char* version();

    // How a song is loaded. By default a damaged archive (bad CRC, stream cut short) is refused;
    // with `ignore_crc` it loads what can be decoded, and archive_damaged() says so.
    struct LoadOptions {
        bool ignore_crc = false;
        std::string name = "(memory)";  // what messages call a song loaded from memory
    };

    Player();
    ~Player();
    Player(Player&&) noexcept;             // a moved-from Player may only be destroyed or
    Player& operator=(Player&&) noexcept;  // assigned to
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Loading: an LHA archive (-lh0-, -lh5-, -lh6-, -lh7-; header levels 0-2) or a raw YM file.
    // The bytes are copied. On failure the previous song stays loaded.
    int load(const void* data, size_t size);
    int load(const void* data, size_t size, const LoadOptions& options);
    int load_file(const std::string& path);
    int load_file(const std::string& path, const LoadOptions& options);
    bool loaded() const;
    const std::string& error() const;  // "" after a call that succeeded

    // Settings; each returns kOk or PLINKBOX_ERROR_BAD_ARGUMENT and may be called at any time.
    int set_sample_rate(int hz);        // 8000..96000; keeps the position in milliseconds
    int set_quality(bool oversampled);  // keeps the position in milliseconds
    int set_stereo(int preset);         // 0..6 as mode_ym 1..7
    int set_volume(int volume);         // 0..255
    int set_loop(bool loop);
    int set_mute(int voice_mask);         // bit 0 A, bit 1 B, bit 2 C
    int set_separation(int percent);      // 0..100, as plinkbox_set_separation (100 the default)
    int set_clock(long hz);               // 0: the song's; else 100000..4000000 Hz
    int set_frame_rate(long millihertz);  // 0: the song's; else 1000..1000000 mHz
    int sample_rate() const;
    bool oversampled() const;
    int stereo() const;
    int volume() const;
    bool loop() const;
    int mute() const;
    int separation() const;
    long clock() const;       // the chip clock in use, Hz
    long frame_rate() const;  // the frame rate in use, millihertz

    // Song information ("" / 0 without a song). meta keys as plinkbox_meta; the song's texts
    // in UTF-8, decoded once at load (valid UTF-8 as stored, any other text read as Latin-1),
    // control characters kept.
    std::string meta(const std::string& key) const;
    long long frames() const;
    long long loop_frame() const;
    long long duration_ms() const;
    bool archive_damaged() const;  // loaded with ignore_crc from a damaged archive

    // Rendering: L,R interleaved pairs; fewer than asked only at the end of a song played once.
    size_t render(int16_t* out, size_t pairs);
    int seek_ms(long long ms);
    long long position_ms() const;
    long long position_pairs() const;  // pairs rendered since the start (or the seek target)
    bool finished() const;             // a song played once has reached its end
    std::array<uint8_t, 14> registers() const;
    std::array<uint8_t, 3> voice_levels() const;  // 0..31 each, as plinkbox_voice_levels

  private:
    std::unique_ptr<detail::PlayerState> impl_;
};

}  // namespace plinkbox
