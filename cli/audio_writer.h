// Audio files from the rendered PCM: WAV written here, FLAC, Ogg Vorbis and MP3 through
// libsndfile, with the song's title and author as tags.
//
//   AudioInfo info{44100, pairs, "Title", "Author"};
//   auto writer = OpenAudioWriter(AudioFormat::Flac, out.Descriptor(), out.Name(), info, error);
//   writer->Write(pcm, n, error) ... writer->Finish(error);
//
// The length is known before the first sample, so a WAV header is right from its first byte
// and a WAV streams to a pipe as it renders. Writers hold one block of their own; memory stays
// flat whatever the length. MP3 needs a libsndfile built with LAME and mpg123 (Debian 12's is);
// FormatAvailable asks the library this program runs with.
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
const char* FormatName(AudioFormat format);  // also the extension, without the dot
// Whether this build can write `format`; false with `why`.
bool FormatAvailable(AudioFormat format, std::string& why);

struct AudioInfo {
    uint32_t rate = 44100;
    uint64_t pairs = 0;  // the whole length, known before writing
    std::string title;   // UTF-8 tags; empty ones are not written
    std::string author;
};

class AudioWriter {
public:
    virtual ~AudioWriter() = default;
    // L,R interleaved pairs. False with `error` "NAME: reason".
    virtual bool Write(const int16_t* pcm, size_t pairs, std::string& error) = 0;
    // Completes the file (not the descriptor: the caller closes or commits it).
    virtual bool Finish(std::string& error) = 0;
};

// Writes to `fd` (which the caller keeps); `name` is what messages call it. Nothing with
// `error` when the format cannot hold the audio (a WAV over 4 GiB, an MP3 at 96000 Hz).
std::unique_ptr<AudioWriter> OpenAudioWriter(AudioFormat format, int fd, const std::string& name,
                                             const AudioInfo& info, std::string& error);

}  // namespace plinkbox::cli
