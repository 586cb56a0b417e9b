// The songs the API-sequence fuzzer loads: small ones composed in code, one of each version
// (YM2!, YM3!, YM3b, YM5!, YM6!), raw and packed with every LHA method, with the effects,
// digidrums and texts each version can hold, each with what the player must report for it.
// Kept apart from the fuzzer itself, which sees the library through its public headers only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plinkbox::fuzz {

struct ApiSong {
    std::string file;            // a name to write it under
    std::vector<uint8_t> bytes;  // the file's bytes: an LHA archive or a raw YM file
    // What plinkbox_meta gives for it (texts in UTF-8), and its frame counts.
    std::string format, container, method, title, author, comment;
    long long frames = 0;
    long long loopFrame = 0;
};

// Every song, made once. They are short (at most 60 frames, 1.2 s), so renders of whole songs
// stay cheap.
const std::vector<ApiSong>& ApiSongs();

}  // namespace plinkbox::fuzz
