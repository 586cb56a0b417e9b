// Renders a song once through plinkbox::Player and prints its title, the library's version and
// the FNV-1a hash of the whole render.
#include <cstdint>
#include <cstdio>
#include <plinkbox/player.hpp>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    plinkbox::Player player;
    if (player.load_file(argv[1]) != plinkbox::Player::kOk) {
        std::fprintf(stderr, "%s\n", player.error().c_str());
        return 1;
    }
    std::vector<int16_t> pcm(2 * 4096);
    uint64_t hash = 1469598103934665603ull;
    size_t values = 0;
    while (size_t pairs = player.render(pcm.data(), 4096)) {
        for (size_t i = 0; i < 2 * pairs; ++i) {
            const uint16_t u = static_cast<uint16_t>(pcm[i]);
            hash = (hash ^ (u & 0xFF)) * 1099511628211ull;
            hash = (hash ^ (u >> 8)) * 1099511628211ull;
        }
        values += 2 * pairs;
    }
    std::printf("%s|%s|%zu|%016llx\n", player.meta("title").c_str(), plinkbox::Player::version(),
                values, static_cast<unsigned long long>(hash));
    return 0;
}
