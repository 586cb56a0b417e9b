// 16-bit stereo PCM into a RIFF WAVE file, or to standard output for the path "-".
//
// A seekable output is streamed and its sizes are filled in by Close; a pipe cannot be patched,
// so its samples are held until Close writes header and data in one go.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plinkbox::cli {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // false with `error` naming the file and the reason.
    bool Open(const std::string& path, uint32_t rate, std::string& error);
    // `values` interleaved left, right.
    bool Write(const int16_t* values, size_t count, std::string& error);
    bool Close(std::string& error);

private:
    bool WriteBytes(const void* data, size_t size, std::string& error);
    bool WriteHeader(uint64_t dataBytes, std::string& error);

    std::string path_;
    std::FILE* file_ = nullptr;
    bool toStdout_ = false;
    bool seekable_ = false;
    uint32_t rate_ = 0;
    uint64_t dataBytes_ = 0;
    std::vector<uint8_t> held_;  // a pipe's data until Close
};

}  // namespace plinkbox::cli
