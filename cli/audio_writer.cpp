#include "cli/audio_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "cli/cli_common.h"
#include "cli/output_file.h"

namespace plinkbox::cli {

namespace {

int SndfileFormat(AudioFormat format) {
    switch (format) {
        case AudioFormat::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case AudioFormat::Ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case AudioFormat::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        case AudioFormat::Wav: break;
    }
    return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

void Put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
}

// 16-bit stereo PCM in a RIFF WAVE file whose sizes are known from the start.
class WavWriter final : public AudioWriter {
public:
    WavWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)), bytes_(kBlockBytes) {}

    bool Start(const AudioInfo& info, std::string& error) {
        const uint64_t data = info.pairs * 4;
        if (data > 0xFFFFFFFFull - 36) {
            error = name_ + ": " + FormatTime(static_cast<int64_t>(info.pairs * 1000 / info.rate)) +
                    " at " + std::to_string(info.rate) + " Hz does not fit a WAV file (4 GiB); "
                    "write FLAC or less";
            return false;
        }
        uint8_t h[44];
        std::copy_n("RIFF", 4, h);
        Put32(h + 4, static_cast<uint32_t>(36 + data));
        std::copy_n("WAVEfmt ", 8, h + 8);
        Put32(h + 16, 16);
        Put16(h + 20, 1);  // PCM
        Put16(h + 22, 2);  // channels
        Put32(h + 24, info.rate);
        Put32(h + 28, info.rate * 4);  // bytes per second
        Put16(h + 32, 4);              // bytes per sample pair
        Put16(h + 34, 16);             // bits per sample
        std::copy_n("data", 4, h + 36);
        Put32(h + 40, static_cast<uint32_t>(data));
        return WriteAll(fd_, h, sizeof h, name_, error);
    }

    bool Write(const int16_t* pcm, size_t pairs, std::string& error) override {
        size_t values = 2 * pairs;
        while (values > 0) {
            const size_t n = std::min(values, bytes_.size() / 2);
            for (size_t i = 0; i < n; ++i) {  // little-endian whatever the host
                const uint16_t v = static_cast<uint16_t>(pcm[i]);
                bytes_[2 * i] = static_cast<uint8_t>(v);
                bytes_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
            if (!WriteAll(fd_, bytes_.data(), 2 * n, name_, error)) return false;
            pcm += n;
            values -= n;
        }
        return true;
    }

    bool Finish(std::string&) override { return true; }

private:
    static constexpr size_t kBlockBytes = 1 << 16;
    int fd_;
    std::string name_;
    std::vector<uint8_t> bytes_;
};

class SndfileWriter final : public AudioWriter {
public:
    SndfileWriter(SNDFILE* file, std::string name) : file_(file), name_(std::move(name)) {}
    ~SndfileWriter() override {
        if (file_) sf_close(file_);
    }

    bool Write(const int16_t* pcm, size_t pairs, std::string& error) override {
        const sf_count_t n = sf_writef_short(file_, pcm, static_cast<sf_count_t>(pairs));
        if (n != static_cast<sf_count_t>(pairs)) {
            error = name_ + ": cannot be written: " + sf_strerror(file_);
            return false;
        }
        return true;
    }

    bool Finish(std::string& error) override {
        SNDFILE* file = file_;
        file_ = nullptr;
        if (sf_close(file) != 0) {
            error = name_ + ": cannot be written";
            return false;
        }
        return true;
    }

private:
    SNDFILE* file_;
    std::string name_;
};

}  // namespace

std::optional<AudioFormat> FormatByName(const std::string& name) {
    for (AudioFormat f : {AudioFormat::Wav, AudioFormat::Flac, AudioFormat::Ogg, AudioFormat::Mp3}) {
        if (name == FormatName(f)) return f;
    }
    return std::nullopt;
}

std::optional<AudioFormat> FormatByExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "oga") return AudioFormat::Ogg;
    return FormatByName(ext);
}

const char* FormatName(AudioFormat format) {
    switch (format) {
        case AudioFormat::Wav: return "wav";
        case AudioFormat::Flac: return "flac";
        case AudioFormat::Ogg: return "ogg";
        case AudioFormat::Mp3: return "mp3";
    }
    return "wav";
}

bool FormatAvailable(AudioFormat format, std::string& why) {
    if (format == AudioFormat::Wav) return true;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SndfileFormat(format);
    if (sf_format_check(&info)) return true;
    why = std::string(FormatName(format)) + " output is not available: the libsndfile this program "
          "runs with (" + sf_version_string() + ") cannot write it";
    return false;
}

std::unique_ptr<AudioWriter> OpenAudioWriter(AudioFormat format, int fd, const std::string& name,
                                             const AudioInfo& info, std::string& error) {
    if (format == AudioFormat::Wav) {
        auto wav = std::make_unique<WavWriter>(fd, name);
        if (!wav->Start(info, error)) return nullptr;
        return wav;
    }
    if (!FormatAvailable(format, error)) return nullptr;
    SF_INFO sf{};
    sf.samplerate = static_cast<int>(info.rate);
    sf.channels = 2;
    sf.format = SndfileFormat(format);
    if (!sf_format_check(&sf)) {
        error = name + ": " + FormatName(format) + " cannot hold audio at " + std::to_string(info.rate) + " Hz";
        return nullptr;
    }
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &sf, SF_FALSE);
    if (!file) {
        error = name + ": cannot be written as " + FormatName(format) + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    if (!info.title.empty()) sf_set_string(file, SF_STR_TITLE, info.title.c_str());
    if (!info.author.empty()) sf_set_string(file, SF_STR_ARTIST, info.author.c_str());
    sf_set_string(file, SF_STR_SOFTWARE, "plinkbox");
    return std::make_unique<SndfileWriter>(file, name);
}

}  // namespace plinkbox::cli
