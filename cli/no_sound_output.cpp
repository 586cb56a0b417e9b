// SoundOutput in a build without sound output (no ALSA): opening always fails, saying so, and
// play reports it in one line as it reports a missing device.
#include "cli/sound_output.h"

namespace plinkbox::cli {

std::unique_ptr<SoundOutput> OpenSoundOutput(const std::string&, uint32_t, std::string& error) {
    error =
        "this build of plinkbox has no sound output (it was built without ALSA); "
        "render writes the song to a file instead";
    return nullptr;
}

}  // namespace plinkbox::cli
