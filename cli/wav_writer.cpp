/*
 * Writes interleaved 16-bit stereo samples as a RIFF WAVE file with a 44-byte header. Open finds
 * out whether the output can seek, Write turns each sample into little-endian bytes, and Close
 * finishes with a header that holds the final sizes. A seekable file gets a header with zero sizes
 * at Open, which Close rewrites in place. A pipe or standard output has its bytes held in memory,
 * and Close writes header and data together. Calls go Open, any number of Writes, then Close.
 */
#include "cli/wav_writer.h"

#include <cerrno>
#include <cstring>

namespace plinkbox::cli {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

WavWriter::~WavWriter() {
    // Close sets file_ to null, so this runs only when Close was never reached. Standard output is
    // never closed.
    if (file_ && !toStdout_) std::fclose(file_);
}

bool WavWriter::Open(const std::string& path, uint32_t rate, std::string& error) {
    path_ = path;
    rate_ = rate;
    toStdout_ = path == "-";
    file_ = toStdout_ ? stdout : std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    // Seeking to the current position succeeds on a regular file and fails on a pipe or terminal.
    seekable_ = std::fseek(file_, 0, SEEK_CUR) == 0;
    if (toStdout_) path_ = "standard output";
    return !seekable_ || WriteHeader(0, error);
}

bool WavWriter::WriteHeader(uint64_t dataBytes, std::string& error) {
    // A RIFF size field is 32 bits; longer data is written with the largest size it can hold.
    const uint32_t data = dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(dataBytes);
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    Put32(h, 36 + data);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(h, 16);
    Put16(h, 1);          // PCM
    Put16(h, 2);          // channels
    Put32(h, rate_);
    // The value is 2 channels × 2 bytes, so 48000 Hz gives 192000.
    Put32(h, rate_ * 4);  // bytes per second
    Put16(h, 4);          // bytes per sample pair
    Put16(h, 16);         // bits per sample
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    Put32(h, data);
    return WriteBytes(h.data(), h.size(), error);
}

bool WavWriter::WriteBytes(const void* data, size_t size, std::string& error) {
    if (size && std::fwrite(data, 1, size, file_) != size) {
        error = path_ + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WavWriter::Write(const int16_t* values, size_t count, std::string& error) {
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const uint16_t v = static_cast<uint16_t>(values[i]);  // little-endian whatever the host
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    // The count includes held bytes, so Close's header covers a pipe's data as well.
    dataBytes_ += bytes.size();
    if (!seekable_) {
        held_.insert(held_.end(), bytes.begin(), bytes.end());
        return true;
    }
    return WriteBytes(bytes.data(), bytes.size(), error);
}

bool WavWriter::Close(std::string& error) {
    bool ok = true;
    if (seekable_) {
        // This rewinds and overwrites the placeholder header; the data after the 44 bytes stays. A
        // failed fseek leaves `error` empty, so it is filled from errno.
        ok = std::fseek(file_, 0, SEEK_SET) == 0 && WriteHeader(dataBytes_, error);
        if (!ok && error.empty()) error = path_ + ": cannot be written: " + std::strerror(errno);
    } else {
        ok = WriteHeader(dataBytes_, error) && WriteBytes(held_.data(), held_.size(), error);
    }
    // A flush or close error is reported only when nothing failed before, so the first error is
    // the one kept.
    if (std::fflush(file_) != 0 && ok) {
        error = path_ + ": cannot be written: " + std::strerror(errno);
        ok = false;
    }
    if (!toStdout_) {
        if (std::fclose(file_) != 0 && ok) {
            error = path_ + ": cannot be written: " + std::strerror(errno);
            ok = false;
        }
    }
    file_ = nullptr;
    return ok;
}

}  // namespace plinkbox::cli
