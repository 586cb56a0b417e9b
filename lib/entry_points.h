// What the entry points' in-process tests need beyond the seven exports (not exported).
#pragma once

namespace plinkbox {

// Puts the entry points back in the state a freshly loaded library has: no player (the current
// one is stopped and destroyed), stereo choice 0, no message, the process chip at rest with its
// noise generator at state 0. The in-process tests play many host processes one after another,
// and each starts from here.
void ReturnEntryPointsToLoadState();

}  // namespace plinkbox
