#include "cli/song_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/interrupt.h"

namespace plinkbox::cli {

namespace {

constexpr const char* kStandardInput = "standard input";
// What is read of standard input at most: the largest song the loader takes and an archive's
// headers around it. Anything longer is refused by the loader as too large.
constexpr size_t kMaxInputBytes = size_t{kMaxUnpackedSize} + (size_t{1} << 20) + 1;

struct StandardInput {
    std::vector<uint8_t> bytes;
    std::string failure;  // why it cannot be read; empty when it was
};

// Standard input is the process's own: read once, by the first thread that asks.
const StandardInput& ReadStandardInput() {
    static const StandardInput input = [] {
        StandardInput in;
        if (isatty(STDIN_FILENO) == 1) {
            in.failure = "is a terminal (pipe a song into it)";
            return in;
        }
        for (;;) {
            const size_t have = in.bytes.size();
            if (have == kMaxInputBytes) break;
            in.bytes.resize(std::min(kMaxInputBytes, have + (size_t{1} << 20)));
            const ssize_t n = read(STDIN_FILENO, in.bytes.data() + have, in.bytes.size() - have);
            if (n < 0 && errno == EINTR && InterruptSignal() == 0) {  // Ctrl-C stops the wait
                in.bytes.resize(have);
                continue;
            }
            if (n < 0) {
                in.failure = std::string("cannot be read (") + std::strerror(errno) + ")";
                in.bytes.clear();
                break;
            }
            in.bytes.resize(have + static_cast<size_t>(n));
            if (n == 0) break;
        }
        in.bytes.shrink_to_fit();
        return in;
    }();
    return input;
}

}  // namespace

bool IsStandardInput(const std::string& name) {
    return name == "-";
}

std::string SongName(const std::string& name) {
    return IsStandardInput(name) ? kStandardInput : name;
}

bool LoadNamedSong(const std::string& name, const LoadOptions& options, LoadedSong& loaded,
                   LoadStatus& status) {
    if (!IsStandardInput(name)) return LoadSongFile(name, options, loaded, status);
    const StandardInput& in = ReadStandardInput();
    if (!in.failure.empty()) {
        status.Set(LoadFailure::ReadError, kStandardInput, in.failure);
        return false;
    }
    return LoadSongBytes(in.bytes, kStandardInput, options, loaded, status);
}

int LoadNamedSong(Player& player, const std::string& name, Player::LoadOptions options,
                  std::string& error) {
    int code = Player::kOk;
    if (!IsStandardInput(name)) {
        code = player.load_file(name, options);
    } else if (const StandardInput& in = ReadStandardInput(); !in.failure.empty()) {
        error = std::string(kStandardInput) + ": " + in.failure;
        return PLINKBOX_ERROR_IO;
    } else {
        options.name = kStandardInput;
        code = player.load(in.bytes.data(), in.bytes.size(), options);
    }
    if (code != Player::kOk) error = player.error();
    return code;
}

}  // namespace plinkbox::cli
