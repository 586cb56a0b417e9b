#include "cli/audio_writer.h"

#include <lame/lame.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <new>
#include <vector>

#include "cli/cli_common.h"
#include "cli/output_file.h"
#include "engine/stereo_volume.h"
#include "plinkbox/version.h"

namespace plinkbox::cli {

namespace {

static_assert(sizeof(short) == sizeof(int16_t), "LAME and libsndfile take 16-bit samples as short");

// Pairs a writer converts or encodes at a time: the size of its own buffer.
constexpr size_t kBlockPairs = 8192;

constexpr std::array<int, 14> kMpeg1Bitrates = {32,  40,  48,  56,  64,  80,  96,
                                                112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 14> kMpeg2Bitrates = {8,  16, 24, 32,  40,  48,  56,
                                                64, 80, 96, 112, 128, 144, 160};
constexpr std::array<uint32_t, 9> kMp3Rates = {8000,  11025, 12000, 16000, 22050,
                                               24000, 32000, 44100, 48000};

const std::array<int, 14>& BitratesAt(uint32_t rate) {
    return rate >= 32000 ? kMpeg1Bitrates : kMpeg2Bitrates;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// A 28-bit size as ID3v2 stores it: seven bits per byte, the high bit clear.
void PutSyncsafe(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 21; shift >= 0; shift -= 7)
        out.push_back(static_cast<uint8_t>((v >> shift) & 0x7F));
}

std::string Software() {
    return "plinkbox " PLINKBOX_VERSION_STRING;
}

// ---- WAV --------------------------------------------------------------------------------------

// The RIFF header of 16-bit PCM, one channel or two, whose length is known: "fmt ", the texts
// in a LIST/INFO chunk (INAM title, IART artist, ICMT comment, ISFT software; each
// zero-terminated and padded to an even size, as RIFF wants), then "data". Empty when the file
// would pass 4 GiB.
std::vector<uint8_t> WavHeader(const AudioInfo& info) {
    std::vector<uint8_t> list;
    PutText(list, "INFO");
    for (const auto& [id, text] : {std::pair<const char*, std::string>{"INAM", info.title},
                                   {"IART", info.author},
                                   {"ICMT", info.comment},
                                   {"ISFT", Software()}}) {
        if (text.empty()) continue;
        PutText(list, id);
        Put32(list, static_cast<uint32_t>(text.size() + 1));
        PutText(list, text);
        list.push_back(0);
        if (list.size() % 2) list.push_back(0);
    }
    const uint32_t frameBytes = 2 * static_cast<uint32_t>(info.channels);  // block align
    const uint64_t data = info.pairs * frameBytes;
    const uint64_t riff = 4 + (8 + 16) + (8 + list.size()) + 8 + data;
    if (riff > 0xFFFFFFFFull) return {};
    std::vector<uint8_t> h;
    PutText(h, "RIFF");
    Put32(h, static_cast<uint32_t>(riff));
    PutText(h, "WAVEfmt ");
    Put32(h, 16);
    Put16(h, 1);  // PCM
    Put16(h, static_cast<uint32_t>(info.channels));
    Put32(h, info.rate);
    Put32(h, info.rate * frameBytes);  // bytes per second
    Put16(h, frameBytes);              // bytes per frame: a sample of each channel
    Put16(h, 16);                      // bits per sample
    PutText(h, "LIST");
    Put32(h, static_cast<uint32_t>(list.size()));
    h.insert(h.end(), list.begin(), list.end());
    PutText(h, "data");
    Put32(h, static_cast<uint32_t>(data));
    return h;
}

// The format writers below take frames of the file's channels: L,R pairs for stereo, the mono
// mix for one channel (MonoMix folds the pairs before them).
class WavWriter final : public AudioWriter {
  public:
    explicit WavWriter(AudioSink sink) : sink_(std::move(sink)), bytes_(4 * kBlockPairs) {}

    bool Start(const AudioInfo& info, std::string& error) {
        const std::vector<uint8_t> header = WavHeader(info);
        if (header.empty()) {
            error = sink_.name + ": " +
                    FormatTime(static_cast<int64_t>(info.pairs * 1000 / info.rate)) + " at " +
                    std::to_string(info.rate) +
                    " Hz does not fit a WAV file (4 GiB); "
                    "write FLAC or less";
            return false;
        }
        channels_ = static_cast<size_t>(info.channels);
        return WriteAll(sink_.fd, header.data(), header.size(), sink_.name, error);
    }

    bool Write(const int16_t* pcm, size_t frames, std::string& error) override {
        size_t values = channels_ * frames;
        if constexpr (std::endian::native == std::endian::little) {
            // The samples are the file's bytes already.
            return WriteAll(sink_.fd, pcm, 2 * values, sink_.name, error);
        } else {
            while (values > 0) {
                const size_t n = std::min(values, bytes_.size() / 2);
                uint8_t* out = bytes_.data();
                for (size_t i = 0; i < n; ++i) {
                    const auto v = static_cast<uint16_t>(pcm[i]);
                    out[2 * i] = static_cast<uint8_t>(v);
                    out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
                }
                if (!WriteAll(sink_.fd, out, 2 * n, sink_.name, error)) return false;
                pcm += n;
                values -= n;
            }
            return true;
        }
    }

    bool Finish(std::string&) override { return true; }

  private:
    AudioSink sink_;
    std::vector<uint8_t> bytes_;
    size_t channels_ = 2;
};

// ---- MP3 --------------------------------------------------------------------------------------

// An ID3v2.4 tag in UTF-8 (text encoding 3): TIT2 title, TPE1 artist, COMM comment (language
// "eng", no description), TSSE the software. Nothing when there is no text at all.
std::vector<uint8_t> Id3Tag(const AudioInfo& info) {
    std::vector<uint8_t> frames;
    const auto frame = [&](const char* id, const std::vector<uint8_t>& body) {
        PutText(frames, id);
        PutSyncsafe(frames, static_cast<uint32_t>(body.size()));
        Put16(frames, 0);  // flags
        frames.insert(frames.end(), body.begin(), body.end());
    };
    const auto text = [&](const char* id, const std::string& value) {
        if (value.empty()) return;
        std::vector<uint8_t> body = {3};
        PutText(body, value);
        frame(id, body);
    };
    text("TIT2", info.title);
    text("TPE1", info.author);
    if (!info.comment.empty()) {
        std::vector<uint8_t> body = {3, 'e', 'n', 'g', 0};  // UTF-8, English, empty description
        PutText(body, info.comment);
        frame("COMM", body);
    }
    text("TSSE", Software() + ", LAME " + get_lame_version());
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
    PutSyncsafe(tag, static_cast<uint32_t>(frames.size()));
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

// MP3 through LAME: the samples go to the encoder as rendered, so the file decodes to the song
// at its level (the --volume it was rendered with). Before the audio, the ID3v2 tag. In a file,
// LAME's first frame is its Xing/LAME tag, rewritten at the end with the frame count and the
// encoder's delay and padding, from which decoders (mpg123, ffmpeg) give back exactly the
// samples encoded; a stream has none, and a decoder of it keeps the encoder's delay.
class Mp3Writer final : public AudioWriter {
  public:
    explicit Mp3Writer(AudioSink sink) : sink_(std::move(sink)) {}
    ~Mp3Writer() override {
        if (lame_) lame_close(lame_);
    }

    bool Start(const AudioInfo& info, std::string& error) {
        lame_ = lame_init();
        if (lame_ == nullptr) throw std::bad_alloc();
        lame_set_in_samplerate(lame_, static_cast<int>(info.rate));
        lame_set_out_samplerate(lame_, static_cast<int>(info.rate));
        mono_ = info.channels == 1;
        lame_set_num_channels(lame_, info.channels);
        lame_set_mode(lame_, mono_ ? MONO : JOINT_STEREO);
        if (info.mp3.bitrateKbps > 0) {
            lame_set_VBR(lame_, vbr_off);
            lame_set_brate(lame_, info.mp3.bitrateKbps);
        } else {
            lame_set_VBR(lame_, vbr_default);
            lame_set_VBR_quality(lame_, static_cast<float>(info.mp3.vbrQuality));
        }
        // The Xing/LAME tag frame is written first and completed at the end: only where the
        // output can be written at any offset, or a stream would keep a frame that says nothing.
        lame_set_bWriteVbrTag(lame_, sink_.seekable ? 1 : 0);
        if (lame_init_params(lame_) < 0) {
            error =
                sink_.name + ": LAME cannot encode " + std::to_string(info.rate) +
                (mono_ ? " Hz mono" : " Hz stereo") +
                (info.mp3.bitrateKbps > 0 ? " at " + std::to_string(info.mp3.bitrateKbps) + " kbps"
                                          : "");
            return false;
        }
        // What LAME asks of its output buffer: 1.25 times the samples, and 7200 bytes.
        mp3_.resize(kBlockPairs * 5 / 4 + 7200);
        const std::vector<uint8_t> tag = Id3Tag(info);
        tagBytes_ = tag.size();
        return WriteAll(sink_.fd, tag.data(), tag.size(), sink_.name, error);
    }

    bool Write(const int16_t* pcm, size_t frames, std::string& error) override {
        while (frames > 0) {
            const size_t n = std::min(frames, kBlockPairs);
            // LAME reads the samples only; its interface lacks the const. In mono it reads the
            // left buffer alone.
            short* in = const_cast<short*>(pcm);
            const int bytes =
                mono_ ? lame_encode_buffer(lame_, in, in, static_cast<int>(n), mp3_.data(),
                                           static_cast<int>(mp3_.size()))
                      : lame_encode_buffer_interleaved(lame_, in, static_cast<int>(n), mp3_.data(),
                                                       static_cast<int>(mp3_.size()));
            if (!Out(bytes, error)) return false;
            pcm += (mono_ ? 1 : 2) * n;
            frames -= n;
        }
        return true;
    }

    bool Finish(std::string& error) override {
        if (!Out(lame_encode_flush(lame_, mp3_.data(), static_cast<int>(mp3_.size())), error))
            return false;
        if (!sink_.seekable) return true;
        const size_t frame = lame_get_lametag_frame(lame_, mp3_.data(), mp3_.size());
        if (frame == 0) return true;
        if (lseek(sink_.fd, static_cast<off_t>(tagBytes_), SEEK_SET) < 0) {
            error = sink_.name + ": cannot be written: " + WriteFailure(errno);
            return false;
        }
        return WriteAll(sink_.fd, mp3_.data(), frame, sink_.name, error);
    }

  private:
    bool Out(int bytes, std::string& error) {
        if (bytes < 0) {
            error =
                sink_.name + ": the MP3 encoder failed (LAME error " + std::to_string(bytes) + ")";
            return false;
        }
        return WriteAll(sink_.fd, mp3_.data(), static_cast<size_t>(bytes), sink_.name, error);
    }

    AudioSink sink_;
    lame_t lame_ = nullptr;
    bool mono_ = false;
    std::vector<unsigned char> mp3_;
    size_t tagBytes_ = 0;
};

// ---- FLAC and Ogg Vorbis ----------------------------------------------------------------------

int SndfileFormat(AudioFormat format) {
    return format == AudioFormat::Flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                                       : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
}

// libsndfile's encoders writing through this program's own I/O (SF_VIRTUAL_IO), so that a
// failed write is known by its errno, not by libsndfile's paraphrase. FLAC takes the 16-bit
// samples as they are; Vorbis, a lossy encoder working in floating point, takes them as floats
// in [-1, 1). On a sink written only in order, the one seek allowed is to where it stands: the
// encoder's attempt to go back and complete its header (FLAC's stream information, with the
// length and checksum) fails, and what it writes for that place is dropped, leaving them unset
// as a stream may.
class SndfileWriter final : public AudioWriter {
  public:
    SndfileWriter(AudioFormat format, AudioSink sink)
        : sink_(std::move(sink)), useFloat_(format == AudioFormat::Ogg) {}
    ~SndfileWriter() override {
        if (file_) sf_close(file_);
    }

    bool Start(AudioFormat format, const AudioInfo& info, std::string& error) {
        SF_INFO sf{};
        sf.samplerate = static_cast<int>(info.rate);
        sf.channels = info.channels;
        sf.format = SndfileFormat(format);
        if (!sf_format_check(&sf)) {
            error = sink_.name + ": " + FormatName(format) + " cannot hold audio at " +
                    std::to_string(info.rate) + " Hz";
            return false;
        }
        static SF_VIRTUAL_IO io = {Length, Seek, Read, WriteBytes, Tell};
        file_ = sf_open_virtual(&io, SFM_WRITE, &sf, this);
        if (file_ == nullptr) {
            error = Failed() ? ioError_
                             : sink_.name + ": cannot be written as " + FormatName(format) + ": " +
                                   sf_strerror(nullptr);
            return false;
        }
        for (const auto& [field, text] : {std::pair{SF_STR_TITLE, info.title},
                                          {SF_STR_ARTIST, info.author},
                                          {SF_STR_COMMENT, info.comment},
                                          {SF_STR_SOFTWARE, Software()}}) {
            if (!text.empty()) sf_set_string(file_, field, text.c_str());
        }
        channels_ = static_cast<size_t>(info.channels);
        if (useFloat_) floats_.resize(channels_ * kBlockPairs);
        return true;
    }

    bool Write(const int16_t* pcm, size_t frames, std::string& error) override {
        while (frames > 0) {
            const size_t n = std::min(frames, kBlockPairs);
            sf_count_t done;
            if (useFloat_) {
                for (size_t i = 0; i < channels_ * n; ++i)
                    floats_[i] = static_cast<float>(pcm[i]) * (1.0f / 32768.0f);
                done = sf_writef_float(file_, floats_.data(), static_cast<sf_count_t>(n));
            } else {
                done = sf_writef_short(file_, pcm, static_cast<sf_count_t>(n));
            }
            if (Failed() || done != static_cast<sf_count_t>(n)) {
                error =
                    Failed() ? ioError_ : sink_.name + ": cannot be written: " + sf_strerror(file_);
                return false;
            }
            pcm += channels_ * n;
            frames -= n;
        }
        return true;
    }

    bool Finish(std::string& error) override {
        SNDFILE* file = file_;
        file_ = nullptr;
        const int closed = sf_close(file);
        if (Failed() || closed != 0) {
            error = Failed() ? ioError_
                             : sink_.name + ": cannot be written: " + sf_error_number(closed);
            return false;
        }
        return true;
    }

  private:
    bool Failed() const { return !ioError_.empty(); }

    static SndfileWriter& Of(void* self) { return *static_cast<SndfileWriter*>(self); }

    static sf_count_t Length(void* self) {
        SndfileWriter& w = Of(self);
        struct stat st {};
        if (!w.sink_.seekable) return w.written_;
        return fstat(w.sink_.fd, &st) == 0 ? static_cast<sf_count_t>(st.st_size) : -1;
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
        SndfileWriter& w = Of(self);
        if (w.sink_.seekable) return lseek(w.sink_.fd, static_cast<off_t>(offset), whence);
        const sf_count_t to = whence == SEEK_SET ? offset : w.written_ + offset;
        w.elsewhere_ = to != w.written_;
        return w.elsewhere_ ? -1 : to;
    }
    static sf_count_t Read(void* data, sf_count_t count, void* self) {
        SndfileWriter& w = Of(self);
        if (!w.sink_.seekable) return 0;
        const ssize_t n = read(w.sink_.fd, data, static_cast<size_t>(count));
        return n < 0 ? 0 : n;
    }
    static sf_count_t WriteBytes(const void* data, sf_count_t count, void* self) {
        SndfileWriter& w = Of(self);
        if (w.Failed()) return 0;
        if (w.elsewhere_) return count;  // meant for a place a stream has left behind: dropped
        if (!WriteAll(w.sink_.fd, data, static_cast<size_t>(count), w.sink_.name, w.ioError_))
            return 0;
        w.written_ += count;
        return count;
    }
    static sf_count_t Tell(void* self) {
        SndfileWriter& w = Of(self);
        return w.sink_.seekable ? lseek(w.sink_.fd, 0, SEEK_CUR) : w.written_;
    }

    AudioSink sink_;
    bool useFloat_;
    size_t channels_ = 2;
    SNDFILE* file_ = nullptr;
    std::vector<float> floats_;
    sf_count_t written_ = 0;  // bytes written to a sink written in order
    bool elsewhere_ = false;  // since a seek back into it, which such a sink refuses
    std::string ioError_;     // the first failed write's message
};

// One channel: each pair folded into its mean, (L + R) / 2 with halves to even, as the player
// mixes at separation 0, block by block into the format writer of one channel.
class MonoMix final : public AudioWriter {
  public:
    explicit MonoMix(std::unique_ptr<AudioWriter> file)
        : file_(std::move(file)), mono_(kBlockPairs) {}

    bool Write(const int16_t* pcm, size_t pairs, std::string& error) override {
        while (pairs > 0) {
            const size_t n = std::min(pairs, kBlockPairs);
            for (size_t i = 0; i < n; ++i)
                mono_[i] = SeparatedSample(pcm[2 * i], pcm[2 * i + 1], 0);
            if (!file_->Write(mono_.data(), n, error)) return false;
            pcm += 2 * n;
            pairs -= n;
        }
        return true;
    }

    bool Finish(std::string& error) override { return file_->Finish(error); }

  private:
    std::unique_ptr<AudioWriter> file_;
    std::vector<int16_t> mono_;
};

// The writer of `format` for frames of info.channels samples.
std::unique_ptr<AudioWriter> OpenFormatWriter(AudioFormat format, const AudioSink& sink,
                                              const AudioInfo& info, std::string& error) {
    switch (format) {
        case AudioFormat::Wav: {
            auto wav = std::make_unique<WavWriter>(sink);
            if (!wav->Start(info, error)) return nullptr;
            return wav;
        }
        case AudioFormat::Mp3: {
            if (!Mp3RateValid(info.rate)) {
                error = sink.name + ": mp3 takes " + Mp3Rates() + " Hz, not " +
                        std::to_string(info.rate);
                return nullptr;
            }
            auto mp3 = std::make_unique<Mp3Writer>(sink);
            if (!mp3->Start(info, error)) return nullptr;
            return mp3;
        }
        case AudioFormat::Flac:
        case AudioFormat::Ogg:
            break;
    }
    if (!FormatAvailable(format, error)) return nullptr;
    auto writer = std::make_unique<SndfileWriter>(format, sink);
    if (!writer->Start(format, info, error)) return nullptr;
    return writer;
}

}  // namespace

const char* const kFormatList = "wav, flac, ogg (.oga), mp3";

std::optional<AudioFormat> FormatByName(const std::string& name) {
    for (AudioFormat f :
         {AudioFormat::Wav, AudioFormat::Flac, AudioFormat::Ogg, AudioFormat::Mp3}) {
        if (name == FormatName(f)) return f;
    }
    return std::nullopt;
}

std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    // ".hidden" is a name, not an extension.
    if (dot == std::string::npos || dot <= name) return "";
    return path.substr(dot + 1);
}

std::optional<AudioFormat> FormatByExtension(const std::string& path) {
    std::string ext = ExtensionOf(path);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "oga") return AudioFormat::Ogg;
    return FormatByName(ext);
}

const char* FormatName(AudioFormat format) {
    switch (format) {
        case AudioFormat::Wav:
            return "wav";
        case AudioFormat::Flac:
            return "flac";
        case AudioFormat::Ogg:
            return "ogg";
        case AudioFormat::Mp3:
            return "mp3";
    }
    return "wav";
}

bool FormatAvailable(AudioFormat format, std::string& why) {
    if (format == AudioFormat::Wav || format == AudioFormat::Mp3) return true;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SndfileFormat(format);
    if (sf_format_check(&info)) return true;
    why = std::string(FormatName(format)) +
          " output is not available: the libsndfile this program "
          "runs with (" +
          sf_version_string() + ") cannot write it";
    return false;
}

std::string Mp3Bitrates(uint32_t rate) {
    std::string list;
    for (int kbps : BitratesAt(rate)) list += (list.empty() ? "" : ", ") + std::to_string(kbps);
    return list;
}

bool Mp3BitrateValid(int kbps, uint32_t rate) {
    const auto& rates = BitratesAt(rate);
    return std::find(rates.begin(), rates.end(), kbps) != rates.end();
}

bool Mp3RateValid(uint32_t rate) {
    return std::find(kMp3Rates.begin(), kMp3Rates.end(), rate) != kMp3Rates.end();
}

std::string Mp3Rates() {
    std::string list;
    for (size_t i = 0; i < kMp3Rates.size(); ++i) {
        list += (i == 0                      ? ""
                 : i + 1 == kMp3Rates.size() ? " or "
                                             : ", ") +
                std::to_string(kMp3Rates[i]);
    }
    return list;
}

std::unique_ptr<AudioWriter> OpenAudioWriter(AudioFormat format, const AudioSink& sink,
                                             const AudioInfo& info, std::string& error) {
    if (info.channels != 1 && info.channels != 2) {
        error =
            sink.name + ": " + std::to_string(info.channels) + " channels; the formats hold 1 or 2";
        return nullptr;
    }
    std::unique_ptr<AudioWriter> file = OpenFormatWriter(format, sink, info, error);
    if (file && info.channels == 1) return std::make_unique<MonoMix>(std::move(file));
    return file;
}

}  // namespace plinkbox::cli
