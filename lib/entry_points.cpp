// The exported entry points: a thin layer over one CYmEngine, and the library's one exception
// barrier. Every export runs its body through Guarded, which turns any exception into result 0
// and keeps its message for error_ym; a body that returns normally gives 1 and clears it.
//
// State: the player (LibEngine), the chip it plays on (one for the whole process, so that its
// noise sequence runs on across songs and players, as a single hardware chip's would), the last
// valid stereo choice (LibStereoMode), all process-wide as the C interface implies, and the last
// failure's message. The entry points
// are called from the host's one thread; the engine does its own hand-over with the device's.
#include <exception>
#include <memory>
#include <string>

#include "common/error.h"
#include "engine/ym_engine.h"
#include "plinkbox/plinkbox.h"
#include "lib/entry_points.h"
#include "lib/text_argument.h"

namespace plinkbox {

namespace {

// Trivially destructible, so it outlives everything that could still use it at exit.
YmChip ProcessChip;
std::unique_ptr<CYmEngine> LibEngine;
uint8_t LibStereoMode = 0;  // preset 0..7; survives free_ym and init_ym
std::string LastError;

void Remember(const char* message) noexcept {
    try {
        LastError = message;
    } catch (...) {
        LastError.clear();  // no memory for the message: an empty text still says "failed"
    }
}

template <typename Body>
int Guarded(Body&& body) noexcept {
    try {
        body();
        LastError.clear();
        return 1;
    } catch (const std::exception& failure) {
        Remember(failure.what());
    } catch (...) {
        Remember("unexpected failure");
    }
    return 0;
}

int32_t IntegerArgument(const char* text) {
    const std::string_view value = ArgumentValue(text);
    if (std::optional<int32_t> n = ParseInteger(value)) return *n;
    throw Error(InvalidIntegerMessage(value));
}

CYmEngine& Player() {
    if (!LibEngine) throw Error("no player: call init_ym first");
    return *LibEngine;
}

}  // namespace

void ReturnEntryPointsToLoadState() {
    if (LibEngine) LibEngine->Stop();
    LibEngine.reset();
    LibStereoMode = 0;
    LastError.clear();
    ProcessChip = YmChip{};
}

}  // namespace plinkbox

using namespace plinkbox;

extern "C" {

PLINKBOX_EXPORT int PLINKBOX_CALL init_ym(const char* setting) {
    return Guarded([&] {
        const int32_t n = IntegerArgument(setting);
        if (LibEngine) {
            // The old player goes first: the device callback must never outlive its engine.
            // If stopping it fails, it stays the player and nothing new is made.
            LibEngine->Stop();
            LibEngine.reset();
        }
        LibEngine = std::make_unique<CYmEngine>(ProcessChip);
        switch (n) {
            case 0:
            case 1:
            case 2:
                LibEngine->SetSampleRate(static_cast<uint8_t>(n));
                LibEngine->SetQuality(0);
                break;
            case 3:
                LibEngine->SetSampleRate(2);
                LibEngine->SetQuality(1);
                break;
            default:
                break;  // the defaults: 44100 Hz, oversampled
        }
    });
}

PLINKBOX_EXPORT int PLINKBOX_CALL play_ym(const char* file_name) {
    return Guarded([&] {
        CYmEngine& e = Player();
        e.SetLoop(1);
        e.LoadFile(std::string(ArgumentValue(file_name)));  // a song that does not load plays nothing
        e.Play();
    });
}

PLINKBOX_EXPORT int PLINKBOX_CALL stop_ym(void) {
    return Guarded([] { Player().Stop(); });
}

PLINKBOX_EXPORT int PLINKBOX_CALL free_ym(void) {
    return Guarded([] {
        if (!LibEngine) return;  // a second free_ym
        // Stopped before it is destroyed, so that a device failure is reported (a destructor
        // cannot); the player then stays, and a later free_ym tries again.
        LibEngine->Stop();
        LibEngine.reset();
    });
}

PLINKBOX_EXPORT int PLINKBOX_CALL mode_ym(const char* placement) {
    return Guarded([&] {
        CYmEngine& e = Player();
        const int32_t n = IntegerArgument(placement);
        if (n >= 1 && n <= 8) LibStereoMode = static_cast<uint8_t>(n - 1);
        e.SetStereoMode(LibStereoMode);  // an out-of-range n re-applies the last valid choice
    });
}

PLINKBOX_EXPORT int PLINKBOX_CALL volume_ym(const char* volume) {
    return Guarded([&] {
        CYmEngine& e = Player();
        int32_t n = IntegerArgument(volume);
        if (n < 0) n = 0;
        if (n > 255) n = 255;
        e.SetVolume(static_cast<uint8_t>(n));
    });
}

PLINKBOX_EXPORT const char* PLINKBOX_CALL error_ym(void) { return LastError.c_str(); }

}  // extern "C"
