#include "gst/song_decoder.h"

#include <algorithm>
#include <new>

namespace plinkbox::gst {

namespace {

// round(value * rate / unit), ties to even, in integers: the player's own rounding of a
// position in milliseconds to pairs, here for any unit. value = q * unit + r, so that no
// product exceeds r * rate < unit * 96000.
uint64_t PairsAt(uint64_t value, uint32_t rate, uint64_t unit) {
    const uint64_t part = value % unit * rate;
    uint64_t pairs = value / unit * rate + part / unit;
    const uint64_t rest = part % unit;
    if (rest > unit / 2 || (rest == unit / 2 && (pairs & 1))) ++pairs;
    return pairs;
}

// The time of a pair, rounded up: converting it back to pairs, rounded down (as GStreamer
// converts timestamps) or to nearest, gives the same pair.
uint64_t NsAt(uint64_t pairs, uint32_t rate) {
    return pairs / rate * kSecond + (pairs % rate * kSecond + rate - 1) / rate;
}

}  // namespace

void LeftOf(const int16_t* stereo, int16_t* mono, size_t pairs) {
    for (size_t i = 0; i < pairs; ++i) mono[i] = stereo[2 * i];
}

bool SongDecoder::Load(const void* data, size_t size, const std::string& name) {
    int code = PLINKBOX_ERROR_NO_MEMORY;
    try {
        code = player_.load(data, size, Player::LoadOptions{.ignore_crc = false, .name = name});
    } catch (const std::bad_alloc&) {
        error_ = name + ": out of memory";
        return false;
    }
    if (code != Player::kOk) {
        error_ = player_.error();
        return false;
    }
    error_.clear();
    FindSongEnd();
    player_.seek_ms(0);
    return true;
}

bool SongDecoder::Apply(const DecoderSettings& s) {
    const uint64_t at = static_cast<uint64_t>(player_.position_pairs());
    const bool oversampled = player_.oversampled();
    const long clock = player_.clock(), frameRate = player_.frame_rate();
    // The timing last: a clock or frame rate the player refuses (1..99999 Hz, 1..999 mHz, which
    // the properties' ranges let through) leaves the one in use, and the rest applied.
    const bool ok = player_.set_quality(s.oversampled != 0) == Player::kOk &&
                    player_.set_stereo(s.stereo) == Player::kOk &&
                    player_.set_volume(s.volume) == Player::kOk &&
                    player_.set_mute(s.mute) == Player::kOk && s.passes >= 0 &&
                    player_.set_loop(true) == Player::kOk &&
                    player_.set_clock(s.clock) == Player::kOk &&
                    player_.set_frame_rate(s.frameRate) == Player::kOk;
    if (s.passes >= 0) passes_ = s.passes;
    if (!Loaded()) return ok;
    // The player keeps the position in whole milliseconds across a change of quality or clock,
    // and moves it to the same frame across a change of frame rate; the element keeps it to the
    // pair, as its timestamps run on.
    FindSongEnd();
    if (player_.oversampled() != oversampled || player_.clock() != clock ||
        player_.frame_rate() != frameRate) {
        SeekPairs(at);
    }
    return ok;
}

bool SongDecoder::SetOutput(int rate, int channels) {
    if (channels != 1 && channels != 2) return false;
    if (rate != player_.sample_rate()) {
        const uint64_t at = PositionNs();
        if (player_.set_sample_rate(rate) != Player::kOk) return false;
        if (Loaded()) {
            FindSongEnd();
            SeekPairs(PairsAt(at, static_cast<uint32_t>(rate), kSecond));
        }
    }
    // Both sides the same mix for one channel; the full width of the preset for two.
    if (player_.set_separation(channels == 1 ? 0 : 100) != Player::kOk) return false;
    channels_ = channels;
    return true;
}

// The song's frames at its frame rate: round(frames * 10^12 / millihertz) ns.
uint64_t SongDecoder::DurationNs() const {
    if (!Loaded() || passes_ == 0) return kUnknownTime;
    return PairsAt(PlayedFrames() * 1000, static_cast<uint32_t>(kSecond),
                   static_cast<uint64_t>(player_.frame_rate()));
}

// The frames of every pass: the whole song, then passes - 1 times its part from the loop frame.
uint64_t SongDecoder::PlayedFrames() const {
    const auto frames = static_cast<uint64_t>(player_.frames());
    const auto looped = frames - std::min(static_cast<uint64_t>(player_.loop_frame()), frames);
    return frames + static_cast<uint64_t>(passes_ - 1) * looped;
}

uint64_t SongDecoder::PositionNs() const {
    return NsAt(static_cast<uint64_t>(player_.position_pairs()),
                static_cast<uint32_t>(player_.sample_rate()));
}

uint64_t SongDecoder::SeekNs(uint64_t ns) {
    if (!Loaded()) return 0;
    SeekPairs(std::min(PairsAt(ns, static_cast<uint32_t>(player_.sample_rate()), kSecond), end_));
    return PositionNs();
}

size_t SongDecoder::Render(int16_t* out, size_t frames, uint64_t stopNs) {
    const auto at = static_cast<uint64_t>(player_.position_pairs());
    const uint64_t stop =
        stopNs == kUnknownTime
            ? end_
            : std::min(end_,
                       PairsAt(stopNs, static_cast<uint32_t>(player_.sample_rate()), kSecond));
    if (!Loaded() || at >= stop) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>({frames, kBlockPairs, stop - at}));
    if (channels_ == 2) return player_.render(out, want);
    const size_t got = player_.render(scratch_.data(), want);
    LeftOf(scratch_.data(), out, got);
    return got;
}

// The player seeks to whole milliseconds; the pairs from there to the one asked for (fewer than
// rate / 1000 + 1) are rendered and dropped, which is exactly where rendering from the start
// would be.
void SongDecoder::SeekPairs(uint64_t pairs) {
    const auto rate = static_cast<uint64_t>(player_.sample_rate());
    player_.seek_ms(static_cast<long long>(pairs * 1000 / rate));
    auto at = static_cast<uint64_t>(player_.position_pairs());
    while (at < pairs) {
        const size_t got = player_.render(
            scratch_.data(), static_cast<size_t>(std::min<uint64_t>(pairs - at, kBlockPairs)));
        if (got == 0) break;
        at += got;
    }
}

// Where the passes through the song end, in pairs, as plinkbox render counts them: the song's
// frames at the frame rate, round(frames * rate * 1000 / millihertz), then the frames from the
// loop frame of the other passes likewise. The player loops (Apply), so the last frame sounds
// whole and the passes end here.
void SongDecoder::FindSongEnd() {
    const auto pairsOf = [this](uint64_t frames) {
        return PairsAt(frames * 1000, static_cast<uint32_t>(player_.sample_rate()),
                       static_cast<uint64_t>(player_.frame_rate()));
    };
    const auto frames = static_cast<uint64_t>(player_.frames());
    end_ = passes_ == 0 ? UINT64_MAX : pairsOf(frames) + pairsOf(PlayedFrames() - frames);
}

}  // namespace plinkbox::gst
