// Streaming the engine's two output blocks to a wave device (CYmEngine::Play / Stop).
//
// Play opens the engine's Device with WaveOutDone as the callback and the engine as the
// instance value, rewinds, fills Buffer1 and queues it, then fills and queues Buffer2, on the
// calling thread. From then on the device's thread runs WaveOutDone for every block it hands
// back: the block is refilled by FillBuffer and queued again. Fills never overlap: a block that
// comes back while Play is still at work waits for it (Starting), and the device hands back one
// block at a time. Stop clears
// Playing, resets the device, waits until both blocks are retired, unprepares them and closes.
//
// Hand-over between the threads is by atomics only: Playing (host -> callback), the blocks'
// retired flags in the headers' dwUser words (callback -> Stop), BytesPlayed, DeviceInUse,
// Starting. A
// song without loop ends on the device thread: when both blocks are back, the callback runs
// the stop itself. Nothing in the refill path allocates or locks.
//
// Device failures in Play and Stop raise plinkbox::Error with the message
// "[" + context + "]" CR LF + the device's text for the result code (RaiseWaveError).
#pragma once

#include <atomic>
#include <cstdint>

#include "device/wave_out.h"

namespace plinkbox {

// The device callback; `instance` is the engine that opened the device.
void PLINKBOX_WAVE_CALLBACK WaveOutDone(WaveOutHandle device, uint32_t message, uintptr_t instance,
                                        uintptr_t param1, uintptr_t param2);

[[noreturn]] void RaiseWaveError(const char* deviceText, const char* context);

// A block's retired flag: nonzero once the block will not be queued again in this play.
inline std::atomic_ref<uintptr_t> RetiredFlag(WaveHeader& header) {
    return std::atomic_ref<uintptr_t>(header.dwUser);
}

}  // namespace plinkbox
