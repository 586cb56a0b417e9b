// Audio files from the rendered PCM, with the song's title, author and comment as tags: WAV
// (16-bit PCM and a LIST/INFO chunk) and MP3 (LAME, with an ID3v2.4 tag) written here, FLAC and
// Ogg Vorbis through libsndfile.
//
//   AudioInfo info{44100, pairs, "Title", "Author", "Comment"};
//   auto writer = OpenAudioWriter(AudioFormat::Flac, {fd, "out.flac", seekable}, info, error);
//   writer->Write(pcm, n, error) ... writer->Finish(error);
//
// Each format is fed as its encoder wants it: FLAC the 16-bit samples as they are (it is
// lossless), the lossy encoders floats (Vorbis) or LAME's own 16-bit input, so that what a
// decoder gives back is the song at the level it was rendered. A file of one channel holds the
// mono mix of the pairs written, each pair's mean, (L + R) / 2 rounded with halves to even (as
// the player mixes at separation 0): a WAV of one channel, a mono FLAC or Ogg, LAME's mono
// mode. Every byte goes out through
// WriteAll, so a write that fails (disk full, file size limit, EIO) fails the writer with a
// message that says what happened, whatever the format. The length is known before the first
// sample, so a WAV header is right from its first byte and every format streams to a pipe as it
// renders (MP3's LAME tag and FLAC's stream information, which give the exact length and are
// written at the end, go in only where the output can be written at any offset). Writers hold
// one block of their own; memory stays flat whatever the length.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace plinkbox::cli {

enum class AudioFormat { Wav, Flac, Ogg, Mp3 };

// "wav", "flac", "ogg", "mp3".
std::optional<AudioFormat> FormatByName(const std::string& name);
// By a path's extension (.wav, .flac, .ogg/.oga, .mp3; any case); nothing for others.
std::optional<AudioFormat> FormatByExtension(const std::string& path);
// The extension of the path's last component without the dot ("" when it has none).
std::string ExtensionOf(const std::string& path);
const char* FormatName(AudioFormat format);  // also the extension, without the dot
// "wav, flac, ogg (.oga), mp3": what --format and extensions take.
extern const char* const kFormatList;
// Whether this build can write `format`; false with `why`.
bool FormatAvailable(AudioFormat format, std::string& why);

// MP3 encoding as LAME's users choose it: a constant bitrate (lame -b), or variable bitrate at
// a quality from 0 (best) to 9 (smallest) (lame -V).
struct Mp3Choice {
    int bitrateKbps = 0;  // 0: variable bitrate
    int vbrQuality = 2;   // lame -V 2, LAME's recommended standard
};
// The constant bitrates MP3 has at `rate` (MPEG-1 at 32000 Hz and above, MPEG-2 and 2.5
// below), "32, 40, ... 320"; and whether `kbps` is one of them.
std::string Mp3Bitrates(uint32_t rate);
bool Mp3BitrateValid(int kbps, uint32_t rate);
// The rates MP3 can hold: whether `rate` is one, and "8000, 11025, ... or 48000".
bool Mp3RateValid(uint32_t rate);
std::string Mp3Rates();

struct AudioInfo {
    uint32_t rate = 44100;
    uint64_t pairs = 0;  // the whole length, known before writing
    int channels = 2;    // 1: the mono mix of the pairs written
    std::string title;   // UTF-8 tags without control characters; empty ones are not written
    std::string author;
    std::string comment;
    Mp3Choice mp3;
};

// Where a writer's bytes go: a descriptor the caller keeps, what messages call it, and whether
// it may be written at any offset (a new regular file) or only in order (a pipe, a device).
struct AudioSink {
    int fd = -1;
    std::string name;
    bool seekable = false;
};

class AudioWriter {
  public:
    virtual ~AudioWriter() = default;
    // L,R interleaved pairs, whatever the file's channels. False with `error` "NAME: reason".
    virtual bool Write(const int16_t* pcm, size_t pairs, std::string& error) = 0;
    // Completes the file (not the descriptor: the caller closes or commits it).
    virtual bool Finish(std::string& error) = 0;
};

// Nothing with `error` when the format cannot hold the audio (a WAV over 4 GiB, an MP3 at
// 96000 Hz) or the first bytes cannot be written.
std::unique_ptr<AudioWriter> OpenAudioWriter(AudioFormat format, const AudioSink& sink,
                                             const AudioInfo& info, std::string& error);

}  // namespace plinkbox::cli
