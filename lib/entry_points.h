// What the entry points' in-process tests need beyond the seven exports (not exported).
#pragma once

namespace plinkbox {

class CYmEngine;
class WaveOutDevice;

// Puts the entry points back in the state a freshly loaded library has: no player (the current
// one is stopped and destroyed), stereo choice 0, no message, the process chip at rest with its
// noise generator at state 0. The in-process tests play many host processes one after another,
// and each starts from here.
void ReturnEntryPointsToLoadState();

// The player the entry points drive: null before init_ym and after free_ym.
CYmEngine* EntryPointsEngine();

// The device the players init_ym makes from now on stream to; nullptr: the platform's. The device
// must outlive them. Not while an entry point runs.
void SetEntryPointsWaveDevice(WaveOutDevice* device);

}  // namespace plinkbox
