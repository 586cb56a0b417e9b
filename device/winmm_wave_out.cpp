// The Windows wave device: the seam's operations are winmm's own. WaveHeader and PcmWaveFormat
// are laid out as WAVEHDR and PCMWAVEFORMAT (checked below), and the result codes and their
// texts are winmm's (waveOutGetErrorTextA).
//
// One thing is added: a relay thread per open device. Inside a winmm callback a program may
// call only a few synchronisation functions; calling back into winmm there can deadlock. The
// engine does exactly that from its callback (it requeues each refilled block, and closes the
// device when a song ends), and its callback may wait a moment for Play. So winmm's callback
// here only records the message in a small fixed ring and signals; the relay thread delivers
// the messages, in order, to the engine's callback. For the engine the relay is "the device's
// own thread". Nothing is allocated per message.
// mmsystem.h needs the types windows.h defines: the formatter must not sort it first.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <cstddef>
#include <cstdio>
#include <new>

#include "common/never_destroyed.h"
#include "device/wave_out.h"

namespace plinkbox {

static_assert(sizeof(WaveHeader) == sizeof(WAVEHDR));
static_assert(offsetof(WaveHeader, lpData) == offsetof(WAVEHDR, lpData));
static_assert(offsetof(WaveHeader, dwBufferLength) == offsetof(WAVEHDR, dwBufferLength));
static_assert(offsetof(WaveHeader, dwUser) == offsetof(WAVEHDR, dwUser));
static_assert(offsetof(WaveHeader, dwFlags) == offsetof(WAVEHDR, dwFlags));
static_assert(offsetof(WaveHeader, dwLoops) == offsetof(WAVEHDR, dwLoops));
static_assert(offsetof(WaveHeader, lpNext) == offsetof(WAVEHDR, lpNext));
static_assert(sizeof(PcmWaveFormat) == sizeof(PCMWAVEFORMAT));
static_assert(kWomOpen == MM_WOM_OPEN && kWomClose == MM_WOM_CLOSE && kWomDone == MM_WOM_DONE);
static_assert(kWhdrDone == WHDR_DONE && kWhdrPrepared == WHDR_PREPARED &&
              kWhdrInQueue == WHDR_INQUEUE);

// One open device: winmm's handle and the relay that calls the engine back.
struct WaveOutStream {
    struct Message {
        UINT message;
        DWORD_PTR param1;
        DWORD_PTR param2;
    };
    // At most two blocks are queued at a time, plus the open and close notices.
    static constexpr unsigned kRing = 16;

    HWAVEOUT handle = nullptr;
    WaveOutProc callback = nullptr;
    uintptr_t instance = 0;

    CRITICAL_SECTION lock;
    HANDLE wake = nullptr;  // auto-reset: a message is waiting or the relay must end
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    Message ring[kRing] = {};
    unsigned head = 0;  // next message to deliver
    unsigned count = 0;
    bool closing = false;     // deliver what is queued, then end
    bool selfClosed = false;  // closed from the relay thread: it frees the stream when it ends
};

namespace {

HWAVEOUT Native(WaveOutHandle device) {
    return device->handle;
}
WAVEHDR* Native(WaveHeader* header) {
    return reinterpret_cast<WAVEHDR*>(header);
}

// winmm's callback: record and signal, nothing else (EnterCriticalSection and SetEvent are
// among the calls winmm allows here).
void CALLBACK WinmmCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2) {
    WaveOutStream* s = reinterpret_cast<WaveOutStream*>(instance);
    EnterCriticalSection(&s->lock);
    if (s->count < WaveOutStream::kRing) {
        s->ring[(s->head + s->count) % WaveOutStream::kRing] = {message, param1, param2};
        ++s->count;
    }
    LeaveCriticalSection(&s->lock);
    SetEvent(s->wake);
}

// Takes the next message, or reports that the relay is to end (nothing left and closed).
bool NextMessage(WaveOutStream* s, WaveOutStream::Message& m, bool& end, bool& selfClosed) {
    EnterCriticalSection(&s->lock);
    const bool any = s->count > 0;
    if (any) {
        m = s->ring[s->head];
        s->head = (s->head + 1) % WaveOutStream::kRing;
        --s->count;
    } else {
        end = s->closing;
        selfClosed = s->selfClosed;
    }
    LeaveCriticalSection(&s->lock);
    return any;
}

DWORD WINAPI Relay(LPVOID parameter) {
    WaveOutStream* s = static_cast<WaveOutStream*>(parameter);
    bool end = false;
    bool selfClosed = false;
    while (!end) {
        if (WaitForSingleObject(s->wake, INFINITE) != WAIT_OBJECT_0) break;
        WaveOutStream::Message m;
        while (NextMessage(s, m, end, selfClosed)) {
            s->callback(s, m.message, s->instance, m.param1, m.param2);
        }
    }
    if (selfClosed) {
        CloseHandle(s->thread);
        CloseHandle(s->wake);
        DeleteCriticalSection(&s->lock);
        delete s;
    }
    return 0;
}

void FreeStream(WaveOutStream* s) {
    if (s->wake) CloseHandle(s->wake);
    DeleteCriticalSection(&s->lock);
    delete s;
}

class WinmmWaveOut final : public WaveOutDevice {
  public:
    MmResult Open(WaveOutHandle* device, const PcmWaveFormat& format, WaveOutProc callback,
                  uintptr_t instance) override {
        *device = nullptr;
        WaveOutStream* s = new (std::nothrow) WaveOutStream;
        if (s == nullptr) return MMSYSERR_NOMEM;
        InitializeCriticalSection(&s->lock);
        s->callback = callback;
        s->instance = instance;
        s->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (s->wake == nullptr) {
            FreeStream(s);
            return MMSYSERR_NOMEM;
        }
        s->thread = CreateThread(nullptr, 0, Relay, s, 0, &s->threadId);
        if (s->thread == nullptr) {
            FreeStream(s);
            return MMSYSERR_NOMEM;
        }
        // The 16-byte PCM record is passed where winmm's prototype names WAVEFORMATEX: for
        // WAVE_FORMAT_PCM winmm does not read the extra-size field.
        const MMRESULT rc =
            waveOutOpen(&s->handle, WAVE_MAPPER, reinterpret_cast<const WAVEFORMATEX*>(&format),
                        reinterpret_cast<DWORD_PTR>(WinmmCallback), reinterpret_cast<DWORD_PTR>(s),
                        CALLBACK_FUNCTION);
        if (rc != MMSYSERR_NOERROR) {
            EndRelay(s);
            return rc;
        }
        *device = s;
        return MMSYSERR_NOERROR;
    }
    MmResult PrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) override {
        return waveOutPrepareHeader(Native(device), Native(header), size);
    }
    MmResult UnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) override {
        return waveOutUnprepareHeader(Native(device), Native(header), size);
    }
    MmResult Write(WaveOutHandle device, WaveHeader* header, uint32_t size) override {
        return waveOutWrite(Native(device), Native(header), size);
    }
    MmResult Reset(WaveOutHandle device) override { return waveOutReset(Native(device)); }
    MmResult Close(WaveOutHandle device) override {
        const MMRESULT rc = waveOutClose(Native(device));
        if (rc != MMSYSERR_NOERROR) return rc;  // still open: the relay stays
        EndRelay(device);
        return MMSYSERR_NOERROR;
    }
    void ErrorText(MmResult code, char* text, size_t size) override {
        if (size == 0) return;
        if (waveOutGetErrorTextA(code, text, static_cast<UINT>(size)) != MMSYSERR_NOERROR) {
            std::snprintf(text, size, "wave output error %u", static_cast<unsigned>(code));
        }
    }

  private:
    // The device is closed: the relay delivers what is queued (the close notice) and ends.
    // Closed from the relay itself (a song that ended), it frees the stream on its way out.
    static void EndRelay(WaveOutStream* s) {
        const bool fromRelay = GetCurrentThreadId() == s->threadId;
        EnterCriticalSection(&s->lock);
        s->closing = true;
        s->selfClosed = fromRelay;
        LeaveCriticalSection(&s->lock);
        SetEvent(s->wake);
        if (fromRelay) return;
        WaitForSingleObject(s->thread, INFINITE);
        CloseHandle(s->thread);
        FreeStream(s);
    }
};

}  // namespace

WaveOutDevice& PlatformWaveOut() {
    // Never destroyed: see wave_out.h.
    static NeverDestroyed<WinmmWaveOut> device;
    return *device;
}

}  // namespace plinkbox
