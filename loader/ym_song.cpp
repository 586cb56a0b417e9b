/*
 * Maps each YmVersion to its stored four-byte identifier and builds views over a song's shared
 * data, both empty while the song holds no data.
 */
#include "loader/ym_song.h"

namespace plinkbox {

const char* YmIdentifier(YmVersion version) {
    switch (version) {
        case YmVersion::Ym2:
            return "YM2!";
        case YmVersion::Ym3:
            return "YM3!";
        case YmVersion::Ym3b:
            return "YM3b";
        case YmVersion::Ym5:
            return "YM5!";
        case YmVersion::Ym6:
            return "YM6!";
    }
    // Reached only for a value outside the five enumerators.
    return "";
}

YmFrameView YmSong::frames() const {
    if (!data) return {};
    return {data->data() + frameData, frameCount, FrameWidth(), interleaved};
}

std::span<const uint8_t> YmSong::bytes() const {
    if (!data) return {};
    return {data->data(), data->size()};
}

}  // namespace plinkbox
