/*
 * Implements the queued wave-out device. Open wraps the provider's sink in a WaveOutStream and
 * starts a thread running RunStream, which waits on the stream's condition variable, plays the
 * head block through the sink and hands it back. Write appends under the stream's mutex; Reset and
 * Close set flags and `interrupted`, wake the thread and interrupt the sink. The owner lists open
 * streams under streamsMutex_, and liveThreads_ counts running stream threads, so ShutDownStreams
 * can also wait for threads detached by a close made inside their own callback.
 */
#include "device/queued_wave_out.h"

#include <new>
#include <system_error>
#include <thread>

namespace plinkbox {

// One open stream. Its queue, reset and close requests are guarded by `mutex`; `interrupted`
// is read by the sink without the lock while it plays.
struct WaveOutStream {
    QueuedWaveOut* owner = nullptr;
    std::unique_ptr<BlockSink> sink;
    WaveOutProc callback = nullptr;
    uintptr_t instance = 0;

    std::mutex mutex;
    std::condition_variable wake;
    WaveHeader* head = nullptr;  // queued blocks, oldest first, chained through lpNext
    WaveHeader* tail = nullptr;
    // Set by Reset; the thread clears it once it has discarded held output and handed the queue
    // back.
    bool resetPending = false;
    // Set by Close or ShutDownStreams; the thread leaves its loop at its next wake.
    bool closing = false;
    bool closedFromOwnThread = false;  // the thread deletes the stream when it ends
    std::atomic<bool> interrupted{false};

    std::thread thread;
    WaveOutStream* next = nullptr;  // the owner's list of open streams
};

namespace {

void HandBack(WaveOutStream* stream, WaveHeader* header) {
    // Done first, then out of the queue: whoever sees kWhdrInQueue clear also sees kWhdrDone.
    SetFlagBits(*header, kWhdrDone);
    ClearFlagBits(*header, kWhdrInQueue);
    // No lock is held here, so the callback may Write the header again or Close the stream, both
    // of which take the stream's mutex.
    stream->callback(stream, kWomDone, stream->instance, reinterpret_cast<uintptr_t>(header), 0);
}

bool ValidHeader(const WaveHeader* header, uint32_t size) {
    // A larger size is accepted; only a size too small for the whole header is refused.
    return header != nullptr && size >= sizeof(WaveHeader);
}

}  // namespace

QueuedWaveOut::~QueuedWaveOut() {
    ShutDownStreams();
}

MmResult QueuedWaveOut::Open(WaveOutHandle* device, const PcmWaveFormat& format,
                             WaveOutProc callback, uintptr_t instance) {
    // From here on, every failure leaves *device null.
    if (device == nullptr || callback == nullptr) return CodeFor(QueueFailure::kInvalidParameter);
    *device = nullptr;
    std::unique_ptr<BlockSink> sink;
    // The sink is opened first, so every later failure must Finish it to release its output.
    if (MmResult rc = OpenSink(format, sink)) return rc;

    std::unique_ptr<WaveOutStream> stream;
    try {
        stream = std::make_unique<WaveOutStream>();
    } catch (const std::bad_alloc&) {
        sink->Finish();
        return CodeFor(QueueFailure::kNoMemory);
    }
    stream->owner = this;
    stream->sink = std::move(sink);
    stream->callback = callback;
    stream->instance = instance;
    {
        std::lock_guard<std::mutex> lock(streamsMutex_);
        stream->next = streams_;
        streams_ = stream.get();
        // Counted before the thread exists, because RunStream decrements liveThreads_ when it
        // ends.
        ++liveThreads_;
    }
    try {
        stream->thread = std::thread(&QueuedWaveOut::RunStream, this, stream.get());
    } catch (const std::system_error&) {
        // No RunStream will run, so the stream is unlisted and uncounted here; the unique_ptr
        // frees it on return.
        Forget(stream.get());
        {
            std::lock_guard<std::mutex> lock(streamsMutex_);
            --liveThreads_;
        }
        stream->sink->Finish();
        return CodeFor(QueueFailure::kNoMemory);
    }
    *device = stream.release();
    return kMmNoError;
}

MmResult QueuedWaveOut::PrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) {
    if (device == nullptr) return CodeFor(QueueFailure::kInvalidHandle);
    if (!ValidHeader(header, size)) return CodeFor(QueueFailure::kInvalidParameter);
    // A queued header belongs to the stream's thread until it is handed back, so its flags are
    // left alone.
    if (LoadFlags(*header) & kWhdrInQueue) return CodeFor(QueueFailure::kStillPlaying);
    SetFlagBits(*header, kWhdrPrepared);
    return kMmNoError;
}

MmResult QueuedWaveOut::UnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t size) {
    if (device == nullptr) return CodeFor(QueueFailure::kInvalidHandle);
    if (!ValidHeader(header, size)) return CodeFor(QueueFailure::kInvalidParameter);
    if (LoadFlags(*header) & kWhdrInQueue) return CodeFor(QueueFailure::kStillPlaying);
    ClearFlagBits(*header, kWhdrPrepared);
    return kMmNoError;
}

MmResult QueuedWaveOut::Write(WaveOutHandle device, WaveHeader* header, uint32_t size) {
    if (device == nullptr) return CodeFor(QueueFailure::kInvalidHandle);
    if (!ValidHeader(header, size)) return CodeFor(QueueFailure::kInvalidParameter);
    const uint32_t flags = LoadFlags(*header);
    if (!(flags & kWhdrPrepared)) return CodeFor(QueueFailure::kUnprepared);
    if (flags & kWhdrInQueue) return CodeFor(QueueFailure::kStillPlaying);
    // A sink that has failed for good refuses the block before it is queued, and the caller gets
    // the sink's code.
    if (MmResult rc = device->sink->Failure()) return rc;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        // Close has already run, so a block queued now would never be played or handed back.
        if (device->closing) return CodeFor(QueueFailure::kInvalidHandle);
        header->lpNext = nullptr;
        // Done is cleared before InQueue is set, so a header seen as queued never still reads as
        // done.
        ClearFlagBits(*header, kWhdrDone);
        SetFlagBits(*header, kWhdrInQueue);
        if (device->tail) {
            device->tail->lpNext = header;
        } else {
            device->head = header;
        }
        device->tail = header;
        // Notified under the lock: once it is released the block may play, the song end and
        // the stream close and free itself on its own thread.
        device->wake.notify_one();
    }
    return kMmNoError;
}

MmResult QueuedWaveOut::Reset(WaveOutHandle device) {
    if (device == nullptr) return CodeFor(QueueFailure::kInvalidHandle);
    std::lock_guard<std::mutex> lock(device->mutex);
    // Reset does not wait: the thread discards held output and hands back the whole queue after it
    // wakes, including the block a PlayBlock was cut short on.
    device->resetPending = true;
    device->interrupted.store(true);
    device->wake.notify_one();
    device->sink->Interrupt();
    return kMmNoError;
}

MmResult QueuedWaveOut::Close(WaveOutHandle device) {
    if (device == nullptr) return CodeFor(QueueFailure::kInvalidHandle);
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        // Close only proceeds with an empty queue; the caller must Reset and wait for its blocks
        // to come back.
        if (device->head != nullptr) return CodeFor(QueueFailure::kStillPlaying);
        device->closing = true;
        device->interrupted.store(true);
        device->wake.notify_one();
        device->sink->Interrupt();
    }
    // Unlisted now, so ShutDownStreams never also tears this stream down.
    Forget(device);

    if (std::this_thread::get_id() == device->thread.get_id()) {
        // Closed from inside the callback (a song that ended): the sink is idle, since this
        // thread is the one that feeds it. The thread ends and frees the stream once the
        // callback returns.
        const MmResult rc = device->sink->Finish();
        device->callback(device, kWomClose, device->instance, 0, 0);
        std::lock_guard<std::mutex> lock(device->mutex);
        // Set under the mutex the thread reads it under once the callback returns and it leaves
        // its loop, so the thread sees it and deletes the stream.
        device->closedFromOwnThread = true;
        device->thread.detach();
        return rc;
    }
    // After the join no PlayBlock is running, so Finish and the delete are not raced by the
    // thread.
    device->thread.join();
    const MmResult rc = device->sink->Finish();
    device->callback(device, kWomClose, device->instance, 0, 0);
    delete device;
    return rc;
}

void QueuedWaveOut::RunStream(WaveOutStream* stream) {
    stream->callback(stream, kWomOpen, stream->instance, 0, 0);
    bool freeStream = false;
    {
        std::unique_lock<std::mutex> lock(stream->mutex);
        for (;;) {
            // The predicate covers spurious wakeups and a notify sent before the wait began.
            stream->wake.wait(lock, [stream] {
                return stream->head != nullptr || stream->resetPending || stream->closing;
            });
            // Checked before resetPending: closing ends the loop without handing anything back.
            if (stream->closing) break;
            if (stream->resetPending) {
                // Discard runs unlocked so Write, Reset and Close are not held up by the sink;
                // `interrupted` is cleared only afterwards, so the next block plays in full.
                lock.unlock();
                stream->sink->Discard();
                lock.lock();
                stream->resetPending = false;
                stream->interrupted.store(false);
                HandBackQueued(stream, lock);
                continue;
            }
            // The head stays queued while it plays, so a Close during playback sees a queued block
            // and is refused.
            WaveHeader* header = stream->head;
            lock.unlock();
            stream->sink->PlayBlock(header->lpData, header->dwBufferLength, stream->interrupted);
            lock.lock();
            // Interrupted: the block is still at the head and goes back with the reset.
            if (stream->resetPending || stream->closing) continue;
            stream->head = header->lpNext;
            if (stream->head == nullptr) stream->tail = nullptr;
            lock.unlock();
            HandBack(stream, header);
            OnHandedBack();
            lock.lock();
        }
        // A Close made inside this thread's callback set this before the callback returned;
        // otherwise the closing thread joins and deletes the stream.
        freeStream = stream->closedFromOwnThread;
    }
    if (freeStream) delete stream;
    // streamsMutex_ is the owner's, so it is still valid after the stream was deleted above.
    std::lock_guard<std::mutex> lock(streamsMutex_);
    --liveThreads_;
    streamsDone_.notify_all();
}

void QueuedWaveOut::HandBackQueued(WaveOutStream* stream, std::unique_lock<std::mutex>& lock) {
    // The whole chain is detached under the lock; a header the callback writes again starts a new
    // queue instead of joining this chain.
    WaveHeader* header = stream->head;
    stream->head = nullptr;
    stream->tail = nullptr;
    lock.unlock();
    while (header != nullptr) {
        WaveHeader* next = header->lpNext;  // the header is the caller's again after HandBack
        HandBack(stream, header);
        OnHandedBack();
        header = next;
    }
    lock.lock();
}

void QueuedWaveOut::Forget(WaveOutStream* stream) {
    std::lock_guard<std::mutex> lock(streamsMutex_);
    // Walking links lets the head be removed like any other entry; a stream not in the list is
    // ignored.
    for (WaveOutStream** link = &streams_; *link != nullptr; link = &(*link)->next) {
        if (*link == stream) {
            *link = stream->next;
            return;
        }
    }
}

void QueuedWaveOut::ShutDownStreams() {
    for (;;) {
        WaveOutStream* stream;
        {
            std::lock_guard<std::mutex> lock(streamsMutex_);
            stream = streams_;
            if (stream == nullptr) break;
            streams_ = stream->next;
        }
        {
            // Abandoned: queued blocks are dropped without a callback.
            std::lock_guard<std::mutex> lock(stream->mutex);
            stream->head = nullptr;
            stream->tail = nullptr;
            stream->closing = true;
            stream->interrupted.store(true);
        }
        stream->wake.notify_one();
        stream->sink->Interrupt();
        // The thread is joined before Finish and delete, so the sink is idle when it is released.
        stream->thread.join();
        stream->sink->Finish();
        delete stream;
    }
    std::unique_lock<std::mutex> lock(streamsMutex_);
    // Streams detached by a close from their own callback are no longer listed; this wait covers
    // their threads.
    streamsDone_.wait(lock, [this] { return liveThreads_ == 0; });
}

size_t QueuedWaveOut::OpenStreams() {
    std::lock_guard<std::mutex> lock(streamsMutex_);
    size_t count = 0;
    // Counts only listed streams: a stream whose own callback closed it is not counted even while
    // its thread still runs.
    for (WaveOutStream* s = streams_; s != nullptr; s = s->next) ++count;
    return count;
}

}  // namespace plinkbox
