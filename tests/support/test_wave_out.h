// TestWaveOut: an in-process wave device for tests. It behaves as the platform devices do
// (QueuedWaveOut: blocks played in order and handed back on a thread of the stream's own,
// Reset hands back every queued block at once) and records the PCM of every block it plays.
//
// Pace: kInstant plays a block as soon as it reaches the head of the queue; kManual plays one
// block per unit released with Release, so a test decides when each block comes back.
// WaitForHandBacks waits until the callbacks of that many blocks (counted since construction)
// have returned. FailCall makes one chosen call of one operation fail with a chosen code,
// doing nothing else; ErrorText gives "test device error <code>".
//
// Recording appends to a buffer that ReserveRecording can size in advance, so a test that
// counts allocations while streaming sees none from the device.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "device/queued_wave_out.h"

namespace plinkbox {

class TestWaveOut final : public QueuedWaveOut {
  public:
    enum class Op { kOpen, kPrepareHeader, kUnprepareHeader, kWrite, kReset, kClose, kCount };
    enum class Pace { kInstant, kManual };

    explicit TestWaveOut(Pace pace = Pace::kInstant) : pace_(pace) {}
    ~TestWaveOut() override;

    MmResult Open(WaveOutHandle* device, const PcmWaveFormat& format, WaveOutProc callback,
                  uintptr_t instance) override;
    MmResult PrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) override;
    MmResult UnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) override;
    MmResult Write(WaveOutHandle device, WaveHeader* header, uint32_t size) override;
    MmResult Reset(WaveOutHandle device) override;
    MmResult Close(WaveOutHandle device) override;
    void ErrorText(MmResult code, char* text, size_t size) override;

    // The call of `op` numbered `call` from now (0 = the next one) fails with `code`.
    void FailCall(Op op, uint32_t call, MmResult code);
    void Release(uint32_t blocks);
    bool WaitForHandBacks(uint64_t count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
    uint64_t HandBacks();
    uint32_t Calls(Op op);  // calls made of `op`, failed ones included
    size_t OpenStreamCount() { return OpenStreams(); }
    PcmWaveFormat LastFormat();
    std::vector<int16_t> Recorded();
    void ReserveRecording(size_t values);
    // Ends every open stream without callbacks (after a failure left one open).
    void Abandon() { ShutDownStreams(); }

  protected:
    MmResult CodeFor(QueueFailure failure) override;
    MmResult OpenSink(const PcmWaveFormat& format, std::unique_ptr<BlockSink>& sink) override;
    void OnHandedBack() override;

  private:
    friend class TestSink;
    MmResult Injected(Op op);

    const Pace pace_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t calls_[static_cast<int>(Op::kCount)] = {};
    int64_t failAt_[static_cast<int>(Op::kCount)] = {-1, -1, -1, -1, -1, -1};
    MmResult failCode_[static_cast<int>(Op::kCount)] = {};
    uint64_t released_ = 0;
    uint64_t handBacks_ = 0;
    PcmWaveFormat lastFormat_;
    std::vector<int16_t> recorded_;
};

}  // namespace plinkbox
