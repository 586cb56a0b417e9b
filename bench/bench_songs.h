// The songs the benchmarks play.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace plinkbox::bench {

// The demo song's archive as the build composed it (empty when it cannot be read).
inline std::vector<uint8_t> ReadDemo() {
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(PLINKBOX_DEMO_SONG, "rb");
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

}  // namespace plinkbox::bench
