#include "engine/wave_streaming.h"

#include <string>
#include <thread>

#include "chip/ym_chip.h"
#include "common/error.h"
#include "engine/ym_engine.h"

namespace plinkbox {

namespace {

constexpr uint32_t kHeaderSize = sizeof(WaveHeader);

// The waits below last at most until a device thread finishes a callback or a close; yielding
// keeps the spinning thread from starving it on a busy machine.
void PoliteSpin() {
    std::this_thread::yield();
}

[[noreturn]] void RaiseFor(CYmEngine& e, MmResult rc, const char* context) {
    char text[256];
    e.Device->ErrorText(rc, text, sizeof text);
    RaiseWaveError(text, context);
}

bool Retired(WaveHeader& h) {
    return RetiredFlag(h).load() != 0;
}
void Retire(WaveHeader& h) {
    RetiredFlag(h).store(1);
}
bool Done(const WaveHeader& h) {
    return (LoadFlags(h) & kWhdrDone) != 0;
}

void SetUpHeader(WaveHeader& h, int16_t* buffer, uint32_t bytes) {
    h.lpData = reinterpret_cast<char*>(buffer);
    h.dwBufferLength = bytes;
    StoreFlags(h, 0);
    RetiredFlag(h).store(0);
    h.dwLoops = 0;
}

// A second block that this play will not queue: done, so that the end-of-song test finds both
// blocks done when the first comes back, and retired, since it will never come back.
void SetAside(WaveHeader& h) {
    SetFlagBits(h, kWhdrDone);
    Retire(h);
}

// Clears DeviceInUse when the operation that owns the device is done with it, also when it
// raises. After that the engine may be destroyed by another thread: nothing may follow.
struct DeviceRelease {
    CYmEngine& e;
    ~DeviceRelease() { e.DeviceInUse.store(false); }
};

struct StartingRelease {
    CYmEngine& e;
    ~StartingRelease() { e.Starting.store(false); }
};

void WaitForDevice(CYmEngine& e) {
    while (e.DeviceInUse.load()) PoliteSpin();
}

uint32_t BlockBytes(const CYmEngine& e, uint32_t values) {
    return values * (e.BitsPerSample / 8u);
}

PcmWaveFormat OutputFormat(const CYmEngine& e) {
    PcmWaveFormat f;
    f.wFormatTag = 1;
    f.nChannels = static_cast<uint16_t>(e.Channels);
    f.nSamplesPerSec = e.sequencer.SampleRate;
    f.nBlockAlign = static_cast<uint16_t>(e.BitsPerSample / 8 * e.Channels);
    f.nAvgBytesPerSec = e.sequencer.SampleRate * f.nBlockAlign;
    f.wBitsPerSample = e.BitsPerSample;
    return f;
}

// The first block could not be prepared or queued: nothing plays, so Play puts the device back
// as it found it before raising. A failing clean-up step is the one reported, since it is the
// one that leaves the device open.
[[noreturn]] void AbandonFirstBlock(CYmEngine& e, MmResult cause, const char* context,
                                    bool prepared) {
    DeviceRelease release{e};
    e.Playing.store(false);
    e.Starting.store(false);  // nothing is queued, so no callback waits; Close must not meet one
    if (prepared) {
        if (MmResult rc = e.Device->UnprepareHeader(e.WaveOut, &e.Header1, kHeaderSize)) {
            RaiseFor(e, rc, "WaveOutUnprepareHeader1(Init)");
        }
    }
    if (MmResult rc = e.Device->Close(e.WaveOut)) {
        RaiseFor(e, rc, prepared ? "WaveOutClose(Init2)" : "WaveOutClose(Init1)");
    }
    RaiseFor(e, cause, context);
}

// Stop's work, run by the one thread that turned Playing off.
void StopStreaming(CYmEngine& e) {
    DeviceRelease release{e};
    if (MmResult rc = e.Device->Reset(e.WaveOut)) RaiseFor(e, rc, "WaveOutReset");
    // Every queued block comes back and is retired by the callback (Playing is off); a block
    // that was not queued is retired already.
    while (!(Retired(e.Header1) && Retired(e.Header2))) PoliteSpin();
    if (MmResult rc = e.Device->UnprepareHeader(e.WaveOut, &e.Header1, kHeaderSize)) {
        RaiseFor(e, rc, "WaveOutUnprepareHeader1(Stop)");
    }
    if (MmResult rc = e.Device->UnprepareHeader(e.WaveOut, &e.Header2, kHeaderSize)) {
        RaiseFor(e, rc, "WaveOutUnprepareHeader2(Stop)");
    }
    if (MmResult rc = e.Device->Close(e.WaveOut)) RaiseFor(e, rc, "WaveOutClose(Stop)");
    e.WaveOut = nullptr;
}

}  // namespace

[[noreturn]] void RaiseWaveError(const char* deviceText, const char* context) {
    throw Error(std::string("[") + context + "]\r\n" + deviceText);
}

void CYmEngine::Play() {
    if (!Loaded || Playing.load()) return;
    // A song that ended may still be closing its device on the device's thread.
    WaitForDevice(*this);
    if (MmResult rc = Device->Open(&WaveOut, OutputFormat(*this), WaveOutDone,
                                   reinterpret_cast<uintptr_t>(this))) {
        RaiseFor(*this, rc, "WaveOutOpen");
    }
    DeviceInUse.store(true);
    Rewind();  // Playing is still off, so the render state is reset
    Playing.store(true);

    const uint32_t first = FillBuffer(Buffer1.get());
    if (first == 0) {
        DeviceRelease release{*this};
        const MmResult rc = Device->Close(WaveOut);
        Playing.store(false);
        if (rc) RaiseFor(*this, rc, "WaveOutClose(Init)");
        return;
    }
    SetUpHeader(Header1, Buffer1.get(), BlockBytes(*this, first));
    SetUpHeader(Header2, Buffer2.get(), 0);

    // The first block may come back before the second is filled and queued (a device with no
    // clock of its own, a fast sink). Its callback waits until this is done, so that fills
    // never overlap and the refill is queued after the second block.
    Starting.store(true);
    StartingRelease starting{*this};
    if (MmResult rc = Device->PrepareHeader(WaveOut, &Header1, kHeaderSize)) {
        AbandonFirstBlock(*this, rc, "WaveOutPrepareHeaderN1", false);
    }
    if (MmResult rc = Device->Write(WaveOut, &Header1, kHeaderSize)) {
        AbandonFirstBlock(*this, rc, "WaveOutWriteN1", true);
    }
    // The song ended inside the first block: no second block in this play.
    if (sequencer.Finished) {
        SetAside(Header2);
        return;
    }
    const uint32_t second = FillBuffer(Buffer2.get());
    Header2.dwBufferLength = BlockBytes(*this, second);
    if (second == 0) {
        SetAside(Header2);
        return;
    }
    // A failure from here on leaves the first block playing and being refilled; the second one
    // is set aside so that Stop and the end-of-song test do not wait for it.
    if (MmResult rc = Device->PrepareHeader(WaveOut, &Header2, kHeaderSize)) {
        SetAside(Header2);
        RaiseFor(*this, rc, "WaveOutPrepareHeaderN2");
    }
    if (MmResult rc = Device->Write(WaveOut, &Header2, kHeaderSize)) {
        SetAside(Header2);
        RaiseFor(*this, rc, "WaveOutWriteN2");
    }
}

void CYmEngine::Stop() {
    if (!Playing.exchange(false)) {
        // Not playing, or a song that ended is being stopped on the device's thread: return
        // once that is done, so that the caller may free or reopen what the device uses.
        WaitForDevice(*this);
        return;
    }
    StopStreaming(*this);
}

void PLINKBOX_WAVE_CALLBACK WaveOutDone(WaveOutHandle, uint32_t message, uintptr_t instance,
                                        uintptr_t param1, uintptr_t) {
    if (message != kWomDone) return;  // open and close notifications
    WaveHeader& header = *reinterpret_cast<WaveHeader*>(param1);
    if (Retired(header)) return;
    CYmEngine& e = *reinterpret_cast<CYmEngine*>(instance);
    while (e.Starting.load()) PoliteSpin();
    if (!e.Playing.load()) {  // a Stop is waiting for the blocks
        Retire(header);
        return;
    }
    if (!e.sequencer.Finished) {
        int16_t* block = &header == &e.Header1 ? e.Buffer1.get() : e.Buffer2.get();
        e.BytesPlayed.fetch_add(header.dwBufferLength);
        const uint32_t values = e.FillBuffer(block);
        if (values == 0) {
            Retire(header);
            return;
        }
        header.dwBufferLength = BlockBytes(e, values);
        // A block the device refuses is not reported (there is no one to tell on this
        // thread); it is retired, so that Stop does not wait for it.
        if (e.Device->Write(e.WaveOut, &header, kHeaderSize) != kMmNoError) Retire(header);
        return;
    }
    // The song has ended: no more refills; each block is retired as it comes back.
    if (Done(e.Header1) && Done(e.Header2)) {
        Retire(e.Header1);
        Retire(e.Header2);
        e.BytesPlayed.store(e.TotalBytes);
        try {
            // Unless the host's Stop got there first, the device is closed from here.
            if (e.Playing.exchange(false)) StopStreaming(e);
        } catch (...) {
            // Nothing may leave a device callback. Playing is off, so the host's next Stop
            // returns at once; a device that failed to close stays open, as after a failed Stop.
        }
        return;
    }
    if (Done(e.Header1)) Retire(e.Header1);
    if (Done(e.Header2)) Retire(e.Header2);
    e.BytesPlayed.fetch_add(CYmEngine::kBlockBytes);
}

}  // namespace plinkbox
