// Rendering songs to files, one or many at a time: what `plinkbox render` does once its command
// line is understood, and what `make bench` measures.
//
//   RenderRequest r{"song.lzh", "out.flac", AudioFormat::Flac, force, &settings, {"song.lzh"}};
//   JobProgress progress;
//   RenderResult result = RenderSong(r, progress);     // result.error "out.flac: ..." on failure
//
//   std::vector<RenderRequest> jobs = ...;
//   std::vector<JobProgress> slots(2);
//   BatchSummary summary = RenderBatch(jobs, 2, slots);  // two independent players on two threads
//
// Each song gets a player of its own, so songs render in parallel with no shared state; the
// output appears only once complete (OutputFile), and a stop request (InterruptSignal) ends
// every job at its next block with its file removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/audio_writer.h"
#include "cli/playback.h"

namespace plinkbox::cli {

struct RenderRequest {
    std::string song;
    std::string output;  // "-" for standard output
    AudioFormat format = AudioFormat::Wav;
    bool force = false;
    const PlaybackSettings* settings = nullptr;
    std::vector<std::string> inputs;  // every song of the command: no output may be one of them
    Mp3Choice mp3 = {};               // how an MP3 is encoded
    int channels = 2;                 // 1: the mono mix, whatever settings->separation says
};

// What a job is doing, for a progress display on another thread.
struct JobProgress {
    std::atomic<int> job{-1};        // index of the request, -1 when idle
    std::atomic<uint64_t> done{0};   // pairs written
    std::atomic<uint64_t> total{0};  // pairs to write
};

struct RenderResult {
    bool ok = false;
    std::string error;    // "FILE: reason"
    std::string warning;  // a damaged archive rendered with --ignore-crc
    uint64_t pairs = 0;
    uint32_t rate = 0;
    uint64_t clipped = 0;  // samples --gain pushed past full scale
};

RenderResult RenderSong(const RenderRequest& request, JobProgress& progress);

struct BatchSummary {
    int rendered = 0;
    std::vector<std::string> failures;  // "FILE: reason", in the order of the requests
    int64_t audioMs = 0;
    double wallSeconds = 0;
    uint64_t clipped = 0;  // samples --gain pushed past full scale, in all songs
    int clippedSongs = 0;
};

// Renders every request with `threads` players at once (each takes the next request as it
// finishes one); `slots` (one per thread) show what each is doing. Warnings and failures are
// printed as they happen.
BatchSummary RenderBatch(const std::vector<RenderRequest>& requests, int threads,
                         std::vector<JobProgress>& slots);

// A file name from the template's fields, {title}, {author}, {stem} (the song's file name
// without its extension, decoded as a song's texts are) and {n} (its number in the list, from
// 1, with zeros in front up to `numberWidth` digits): characters that are unsafe in file names
// (/ \ : * ? " < > |, control characters, bytes that are no UTF-8) become '_', a leading dot
// too; an empty title is the stem, an empty author "unknown". The fields are UTF-8 (title and
// author as the player returns them). Other text, braces that hold no field name among it,
// stays as it is.
std::string NameFromTemplate(const std::string& pattern, const std::string& title,
                             const std::string& author, const std::string& stem, int number,
                             int numberWidth = 1);
// False with `error` naming the first {field} of `pattern` that NameFromTemplate does not know.
bool CheckNameTemplate(const std::string& pattern, std::string& error);

}  // namespace plinkbox::cli
