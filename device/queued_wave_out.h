// QueuedWaveOut: the wave-out semantics for devices that are not winmm, built once and shared by
// the ALSA device and devices programs supply (the suite's test device). A provider supplies
// only a BlockSink per open stream, which turns one block of PCM into sound (or a recording).
//
// Per open stream: Write appends the block to a queue chained through the headers' lpNext (no
// allocation while streaming). A thread of the stream's own takes the blocks in order, hands
// each to the sink, then hands it back: kWhdrDone set, kWhdrInQueue cleared, then the callback
// with kWomDone, all on that thread. Reset interrupts the sink and hands every queued block
// back at once, on the stream's thread, right after the call (Reset itself does not wait; a
// Reset made inside the callback takes effect when the callback returns). Close refuses while
// blocks are queued; called inside the callback it closes the sink there and the thread ends
// when the callback returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "device/wave_out.h"

namespace plinkbox {

// One open stream's output.
class BlockSink {
  public:
    virtual ~BlockSink() = default;
    // Plays `bytes` of PCM; returns early once `interrupted` is true (a Reset or Close).
    virtual void PlayBlock(const char* data, uint32_t bytes,
                           const std::atomic<bool>& interrupted) = 0;
    // Called from the thread that resets or closes, after `interrupted` was set: wakes a
    // PlayBlock that waits on something else.
    virtual void Interrupt() {}
    // After a Reset, on the stream's thread: forget output that is held but not yet heard.
    virtual void Discard() {}
    // Let held output finish and release the output; the result is Close's result.
    virtual MmResult Finish() = 0;
    // Nonzero once the output has failed for good: Write then refuses blocks with this code,
    // so a dead device stops the stream instead of spinning through unplayable blocks.
    virtual MmResult Failure() const { return kMmNoError; }
};

class QueuedWaveOut : public WaveOutDevice {
  public:
    ~QueuedWaveOut() override;

    MmResult Open(WaveOutHandle* device, const PcmWaveFormat& format, WaveOutProc callback,
                  uintptr_t instance) override;
    MmResult PrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) override;
    MmResult UnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) override;
    MmResult Write(WaveOutHandle device, WaveHeader* header, uint32_t size) override;
    MmResult Reset(WaveOutHandle device) override;
    MmResult Close(WaveOutHandle device) override;

  protected:
    enum class QueueFailure {
        kInvalidHandle,
        kInvalidParameter,
        kStillPlaying,
        kUnprepared,
        kNoMemory
    };
    // The provider's result code for a failure of the queue itself.
    virtual MmResult CodeFor(QueueFailure failure) = 0;
    // Opens the provider's output for `format`; a nonzero result fails Open.
    virtual MmResult OpenSink(const PcmWaveFormat& format, std::unique_ptr<BlockSink>& sink) = 0;
    // On the stream's thread, after a kWomDone callback has returned.
    virtual void OnHandedBack() {}

    // Ends every stream still open, without callbacks, and waits until every stream thread
    // (also of streams closed from their own callback) has finished. A derived class whose
    // sinks use its members calls this in its destructor.
    void ShutDownStreams();
    size_t OpenStreams();

  private:
    friend struct WaveOutStream;
    void RunStream(WaveOutStream* stream);
    void HandBackQueued(WaveOutStream* stream, std::unique_lock<std::mutex>& lock);
    void Forget(WaveOutStream* stream);

    std::mutex streamsMutex_;
    std::condition_variable streamsDone_;
    WaveOutStream* streams_ = nullptr;  // open streams, chained through WaveOutStream::next
    int liveThreads_ = 0;
};

}  // namespace plinkbox
