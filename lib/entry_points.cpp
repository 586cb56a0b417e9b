// The exported entry points: a thin layer over one CYmEngine, and the library's one exception
// barrier. Every export runs its body through Guarded, which turns any exception into result 0
// and keeps its message for error_ym; a body that returns normally gives 1 and clears it.
//
// State: the engine, the chip it plays on (one for the whole process, so that its noise
// sequence runs on across songs and engines, as a single hardware chip's would), the last valid
// stereo choice, all process-wide as the C interface implies, and the last failure's message.
// The entry points are called from the host's one thread; the engine does its own hand-over with
// the device's.
//
// Lifetime: the state is never destroyed, and ending playback at exit is done explicitly
// (EndPlaybackAtExit), not left to the order in which static objects happen to be destroyed.
// A host may exit with a song playing, without free_ym; the engine is then stopped and
// destroyed before anything it uses goes away, and an entry point called later still (a host's
// own exit handler calling free_ym) finds the state whole.
#include "lib/entry_points.h"

#include <exception>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/never_destroyed.h"
#include "engine/ym_engine.h"
#include "lib/text_argument.h"
#include "plinkbox/plinkbox.h"

namespace plinkbox {

namespace {

struct EntryPointState {
    YmChip chip;                        // the process chip every engine plays on
    std::unique_ptr<CYmEngine> engine;  // made by init_ym, destroyed by free_ym
    uint8_t stereoMode = 0;             // preset 0..7; survives free_ym and init_ym
    WaveOutDevice* device = nullptr;    // where new engines stream; null: the platform's device
    std::string lastError;
};

EntryPointState& State() {
    static NeverDestroyed<EntryPointState> state;
    return *state;
}

void Remember(const char* message) noexcept {
    std::string& lastError = State().lastError;
    try {
        lastError = message;
    } catch (...) {
        lastError.clear();  // no memory for the message: an empty text still says "failed"
    }
}

template <typename Body>
int Guarded(Body&& body) noexcept {
    try {
        body();
        State().lastError.clear();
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

CYmEngine& ExportsEngine() {
    CYmEngine* engine = State().engine.get();
    if (engine == nullptr) throw Error("no player: call init_ym first");
    return *engine;
}

// Loads the song play_ym is given. A song that does not load is not the host's failure: a file
// that is missing, cannot be read (a directory), is too short to be an archive, is not one, is
// damaged or holds no known song all leave the engine with no song, and play_ym then plays
// nothing and succeeds. Only the device (which the caller has stopped before) fails play_ym.
void LoadForPlay(CYmEngine& engine, const std::string& name) {
    try {
        engine.LoadFile(name);
    } catch (const std::exception&) {
        // LoadFile left no song loaded.
    }
}

#if !defined(_WIN32)
// Runs when the process exits (a return from main, exit(), an interpreter's exit) or the
// library is unloaded: registered when the library is loaded, so it runs after everything the
// host registered later, while the device's thread may still be filling blocks. That thread is
// stopped here, before the engine it fills goes; the device outlives both (it is never
// destroyed). Windows needs no such step: by the time a DLL learns that its process is ending,
// the system has ended every other thread, the device's included, and frees the rest itself.
// (Unloading the DLL while a song plays is the host's mistake there: free_ym comes first.)
struct EndPlaybackAtExit {
    ~EndPlaybackAtExit() {
        EntryPointState& state = State();
        if (!state.engine) return;
        try {
            state.engine->Stop();
        } catch (...) {
            // A device that fails to stop may still be using the engine: leave both to the end
            // of the process rather than destroy what its thread reads.
            static_cast<void>(state.engine.release());
            return;
        }
        state.engine.reset();
        state.lastError = std::string();  // nothing of ours left on the heap after an unload
    }
};
const EndPlaybackAtExit EndAtExit;
#endif

}  // namespace

CYmEngine* EntryPointsEngine() {
    return State().engine.get();
}

void SetEntryPointsWaveDevice(WaveOutDevice* device) {
    State().device = device;
}

void ReturnEntryPointsToLoadState() {
    EntryPointState& state = State();
    if (state.engine) state.engine->Stop();
    state.engine.reset();
    state.stereoMode = 0;
    state.lastError.clear();
    state.chip = YmChip{};
}

}  // namespace plinkbox

using namespace plinkbox;

extern "C" {

PLINKBOX_EXPORT int PLINKBOX_CALL init_ym(const char* setting) {
    return Guarded([&] {
        const int32_t n = IntegerArgument(setting);
        EntryPointState& state = State();
        if (state.engine) {
            // The old engine goes first: the device callback must never outlive it.
            // If stopping it fails, it stays and nothing new is made.
            state.engine->Stop();
            state.engine.reset();
        }
        state.engine = std::make_unique<CYmEngine>(state.chip);
        CYmEngine& e = *state.engine;
        if (state.device != nullptr) e.SetWaveDevice(*state.device);
        switch (n) {
            case 0:
            case 1:
            case 2:
                e.SetSampleRate(static_cast<uint8_t>(n));
                e.SetQuality(0);
                break;
            case 3:
                e.SetSampleRate(2);
                e.SetQuality(1);
                break;
            default:
                break;  // the defaults: 44100 Hz, oversampled
        }
    });
}

PLINKBOX_EXPORT int PLINKBOX_CALL play_ym(const char* file_name) {
    return Guarded([&] {
        CYmEngine& e = ExportsEngine();
        // Stopped before the loop flag is set: while a song plays, the device's thread reads
        // the flag at every frame past the song's end. Stop reports a device failure; loading
        // (whose own stop then finds nothing playing) reports none.
        e.Stop();
        e.SetLoop(1);
        LoadForPlay(e, std::string(ArgumentValue(file_name)));
        e.Play();
    });
}

PLINKBOX_EXPORT int PLINKBOX_CALL stop_ym(void) {
    return Guarded([] { ExportsEngine().Stop(); });
}

PLINKBOX_EXPORT int PLINKBOX_CALL free_ym(void) {
    return Guarded([] {
        EntryPointState& state = State();
        if (!state.engine) return;  // a second free_ym
        // Stopped before it is destroyed, so that a device failure is reported (a destructor
        // cannot); the engine then stays, and a later free_ym tries again.
        state.engine->Stop();
        state.engine.reset();
    });
}

PLINKBOX_EXPORT int PLINKBOX_CALL mode_ym(const char* placement) {
    return Guarded([&] {
        CYmEngine& e = ExportsEngine();
        const int32_t n = IntegerArgument(placement);
        uint8_t& stereoMode = State().stereoMode;
        if (n >= 1 && n <= 8) stereoMode = static_cast<uint8_t>(n - 1);
        e.SetStereoMode(stereoMode);  // an out-of-range n re-applies the last valid choice
    });
}

PLINKBOX_EXPORT int PLINKBOX_CALL volume_ym(const char* volume) {
    return Guarded([&] {
        CYmEngine& e = ExportsEngine();
        int32_t n = IntegerArgument(volume);
        if (n < 0) n = 0;
        if (n > 255) n = 255;
        e.SetVolume(static_cast<uint8_t>(n));
    });
}

PLINKBOX_EXPORT const char* PLINKBOX_CALL error_ym(void) {
    return State().lastError.c_str();
}

}  // extern "C"
