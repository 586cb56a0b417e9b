// Offline rendering: the fills that playback runs, pulled by the caller instead of a device.
#include "common/error.h"
#include "engine/ym_engine.h"

namespace plinkbox {

void CYmEngine::StartOffline() {
    if (Playing.load()) throw Error("cannot render offline while the engine plays");
    Rewind();
}

std::span<const int16_t> CYmEngine::RenderBlock() {
    if (!Loaded || sequencer.Finished || Playing.load()) return {};
    return {Buffer1.get(), FillBuffer(Buffer1.get())};
}

}  // namespace plinkbox
