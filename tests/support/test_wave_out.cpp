/*
 * Drives QueuedWaveOut as a scripted device: each overridden call first passes Injected, which
 * counts it and may return an armed failure code instead of reaching the base class. OpenSink
 * gives each stream a TestSink whose PlayBlock appends the block's 16-bit values to the recording.
 * Counters, recording and released units sit under mutex_, and Release, Interrupt and OnHandedBack
 * notify changed_, which PlayBlock and WaitForHandBacks wait on.
 */
#include "tests/support/test_wave_out.h"

#include <cstdio>
#include <cstring>

namespace plinkbox {

class TestSink final : public BlockSink {
  public:
    explicit TestSink(TestWaveOut& owner) : owner_(owner) {}

    void PlayBlock(const char* data, uint32_t bytes,
                   const std::atomic<bool>& interrupted) override {
        std::unique_lock<std::mutex> lock(owner_.mutex_);
        if (owner_.pace_ == TestWaveOut::Pace::kManual) {
            // In manual pace a block waits for a released unit; an interrupt also ends the wait,
            // and the block then returns without taking a unit or being recorded.
            owner_.changed_.wait(lock, [&] { return owner_.released_ > 0 || interrupted.load(); });
            if (interrupted.load()) return;
            --owner_.released_;
        }
        // An odd trailing byte is dropped: a 65280-byte block adds 32640 values.
        const size_t values = bytes / 2;
        const size_t at = owner_.recorded_.size();
        owner_.recorded_.resize(at + values);
        std::memcpy(owner_.recorded_.data() + at, data, values * 2);
    }

    void Interrupt() override {
        // Notifying under the lock means a PlayBlock that has checked its predicate but not yet
        // begun waiting cannot miss this wake-up.
        std::lock_guard<std::mutex> lock(owner_.mutex_);
        owner_.changed_.notify_all();
    }

    MmResult Finish() override { return kMmNoError; }

  private:
    TestWaveOut& owner_;
};

TestWaveOut::~TestWaveOut() {
    // Streams are shut down before the members TestSink and OnHandedBack reach are destroyed.
    ShutDownStreams();
}

// failAt_ is -1 when nothing is armed; otherwise it counts down and the call finding it at 0 fails
// and leaves it at -1, so FailCall(kWrite, 2, 77) passes two writes and fails the third, once.
MmResult TestWaveOut::Injected(Op op) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int i = static_cast<int>(op);
    ++calls_[i];
    if (failAt_[i] < 0) return kMmNoError;
    if (failAt_[i]-- > 0) return kMmNoError;
    return failCode_[i];
}

MmResult TestWaveOut::Open(WaveOutHandle* device, const PcmWaveFormat& format, WaveOutProc callback,
                           uintptr_t instance) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored before the injection check, so LastFormat shows the format of a failed Open too.
        lastFormat_ = format;
    }
    // A nonzero code returns before QueuedWaveOut is reached, so the failed call has no other
    // effect.
    if (MmResult rc = Injected(Op::kOpen)) return rc;
    return QueuedWaveOut::Open(device, format, callback, instance);
}

MmResult TestWaveOut::PrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) {
    if (MmResult rc = Injected(Op::kPrepareHeader)) return rc;
    return QueuedWaveOut::PrepareHeader(device, header, size);
}

MmResult TestWaveOut::UnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) {
    if (MmResult rc = Injected(Op::kUnprepareHeader)) return rc;
    return QueuedWaveOut::UnprepareHeader(device, header, size);
}

MmResult TestWaveOut::Write(WaveOutHandle device, WaveHeader* header, uint32_t size) {
    if (MmResult rc = Injected(Op::kWrite)) return rc;
    return QueuedWaveOut::Write(device, header, size);
}

MmResult TestWaveOut::Reset(WaveOutHandle device) {
    if (MmResult rc = Injected(Op::kReset)) return rc;
    return QueuedWaveOut::Reset(device);
}

MmResult TestWaveOut::Close(WaveOutHandle device) {
    if (MmResult rc = Injected(Op::kClose)) return rc;
    return QueuedWaveOut::Close(device);
}

void TestWaveOut::ErrorText(MmResult code, char* text, size_t size) {
    // snprintf truncates to `size` and terminates the text; a size of 0 leaves `text` untouched.
    if (size > 0) std::snprintf(text, size, "test device error %u", static_cast<unsigned>(code));
}

void TestWaveOut::FailCall(Op op, uint32_t call, MmResult code) {
    std::lock_guard<std::mutex> lock(mutex_);
    failAt_[static_cast<int>(op)] = call;
    failCode_[static_cast<int>(op)] = code;
}

void TestWaveOut::Release(uint32_t blocks) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Units add up; each manual-pace PlayBlock consumes one.
    released_ += blocks;
    changed_.notify_all();
}

bool TestWaveOut::WaitForHandBacks(uint64_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // `count` is compared with the total since construction, not since this call; false on
    // timeout.
    return changed_.wait_for(lock, timeout, [&] { return handBacks_ >= count; });
}

uint64_t TestWaveOut::HandBacks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handBacks_;
}

uint32_t TestWaveOut::Calls(Op op) {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_[static_cast<int>(op)];
}

PcmWaveFormat TestWaveOut::LastFormat() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastFormat_;
}

std::vector<int16_t> TestWaveOut::Recorded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_;
}

void TestWaveOut::ReserveRecording(size_t values) {
    std::lock_guard<std::mutex> lock(mutex_);
    recorded_.reserve(values);
}

MmResult TestWaveOut::CodeFor(QueueFailure failure) {
    // Distinct codes, far from any a test injects, so a test can tell them apart.
    return 9000 + static_cast<MmResult>(failure);
}

MmResult TestWaveOut::OpenSink(const PcmWaveFormat&, std::unique_ptr<BlockSink>& sink) {
    sink = std::make_unique<TestSink>(*this);
    return kMmNoError;
}

void TestWaveOut::OnHandedBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++handBacks_;
    changed_.notify_all();
}

}  // namespace plinkbox
