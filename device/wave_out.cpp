#include "device/wave_out.h"

namespace plinkbox {

namespace {

// The device new engines stream to, when a program chose one. Process-wide because the
// exported entry points construct their engine themselves and take no device argument; a
// program that wants another device (a test, a tool) selects it before that construction.
std::atomic<WaveOutDevice*> g_selected{nullptr};

}  // namespace

WaveOutDevice& DefaultWaveOut() {
    WaveOutDevice* selected = g_selected.load();
    return selected != nullptr ? *selected : PlatformWaveOut();
}

void SelectWaveOut(WaveOutDevice* device) {
    g_selected.store(device);
}

}  // namespace plinkbox
