/*
 * Renders one song into an audio file, renders many songs across worker threads, and builds output
 * file names from a template. RenderSong loads and plans the song, checks and creates the output,
 * and opens a writer for the chosen format. It then streams fixed blocks from the player to the
 * writer until the planned length is reached, and commits the file only after Finish succeeds.
 * RenderBatch hands out request indices through one atomic counter to worker threads, each
 * reporting into its own progress slot, and sums the results in request order once every thread
 * has joined. NameFromTemplate and CheckNameTemplate both rely on FieldAt to recognise a {name} at
 * a given position.
 */
#include "cli/batch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "cli/song_input.h"
#include "common/printable.h"

namespace plinkbox::cli {

namespace {

// Pairs per block handed from the stream to the writer. The block buffer holds twice as many int16
// samples, L and R interleaved, so 8192 pairs take 32 KiB whatever the song's length.
constexpr size_t kBlockPairs = 8192;

}  // namespace

RenderResult RenderSong(const RenderRequest& request, JobProgress& progress) {
    RenderResult result;
    const PlaybackSettings& settings = *request.settings;
    Player player;
    // Each call builds its own Player, so RenderSong calls on different threads share no player
    // state. A failed load returns with result.ok still false and the error filled in.
    if (!LoadSong(player, request.song, settings, result.error, result.warning)) return result;
    // One channel holds the mono mix, the mean of the two sides: the player's own output at
    // separation 0, on both sides alike, from which the writer keeps one.
    if (request.channels == 1) player.set_separation(0);
    SongPlan plan;
    if (!PlanSong(player, settings, request.song, plan, result.error)) return result;
    // The rate is read from the player after loading; it goes into the writer's header and into
    // RenderBatch's audio duration.
    result.rate = static_cast<uint32_t>(player.sample_rate());
    const uint64_t total = plan.end - plan.start;
    // Progress is published before the output is checked or created, so a display on another
    // thread sees the song's length even if the job then fails on its output.
    progress.total.store(total);
    progress.done.store(0);

    // The output path is checked against every input of the command before it is created, so a
    // render cannot overwrite one of the songs being read.
    if (!CheckOutputPath(request.output, request.inputs, request.force, result.error))
        return result;
    OutputFile out;
    if (!out.Create(request.output, request.force, result.error)) return result;
    AudioInfo info;
    info.rate = result.rate;
    info.pairs = total;
    info.title = PrintableText(player.meta("title"));
    info.author = PrintableText(player.meta("author"));
    info.comment = PrintableText(player.meta("comment"));
    info.mp3 = request.mp3;
    info.channels = request.channels;
    std::unique_ptr<AudioWriter> writer = OpenAudioWriter(
        request.format, {out.Descriptor(), out.Name(), out.Seekable()}, info, result.error);
    if (!writer) return result;  // `out` removes the file

    SongStream stream;
    stream.Begin(player, plan, !settings.exact, settings.gainTenths);
    std::vector<int16_t> block(2 * kBlockPairs);
    uint64_t written = 0;
    while (written < total) {
        // The stop request is polled once per block, so an interrupt ends the job within one
        // block. Returning here, before Commit, leaves the partial output for `out` to remove, as
        // on a writer failure.
        if (InterruptSignal() != 0) {
            result.error = out.Name() + ": interrupted; removed";
            return result;
        }
        const size_t n = stream.Next(block.data(), kBlockPairs);
        // A stream that yields nothing before the planned total ends the loop; the check below
        // turns that into an error rather than a short file.
        if (n == 0) break;
        if (!writer->Write(block.data(), n, result.error)) return result;
        written += n;
        progress.done.store(written);
    }
    if (written != total) {  // a song cannot end before its planned length; never write a lie
        result.error =
            SongName(request.song) + ": ended " + std::to_string(total - written) + " pairs early";
        return result;
    }
    // Finish must come before Commit: the writer completes its file through the descriptor, and
    // only then is the output made to appear.
    if (!writer->Finish(result.error) || !out.Commit(result.error)) return result;
    result.ok = true;
    result.pairs = written;
    result.clipped = stream.Clipped();
    return result;
}

BatchSummary RenderBatch(const std::vector<RenderRequest>& requests, int threads,
                         std::vector<JobProgress>& slots) {
    BatchSummary summary;
    const auto started = std::chrono::steady_clock::now();
    std::vector<RenderResult> results(requests.size());
    std::atomic<size_t> next{0};
    // Each worker claims the next unclaimed index from the shared counter, so a thread that
    // finishes early picks up more songs. results[i] is written only by the thread that claimed i,
    // and read only after every thread has joined.
    auto work = [&](JobProgress& slot) {
        for (;;) {
            const size_t i = next.fetch_add(1);
            // After a stop request no new job starts. Requests never claimed keep a default
            // result, with ok false and an empty error, which the summary below neither counts nor
            // lists.
            if (i >= requests.size() || InterruptSignal() != 0) break;
            slot.job.store(static_cast<int>(i));
            results[i] = RenderSong(requests[i], slot);
            if (!results[i].warning.empty()) PrintWarning(results[i].warning);
            // An interrupted job's error is not printed here, but it stays in its result and so
            // ends up in summary.failures.
            if (!results[i].ok && InterruptSignal() == 0) PrintError(results[i].error);
        }
        slot.job.store(-1);
    };
    // The smaller of `threads` and the slot count, raised to at least 1. The calling thread runs
    // slot 0 itself, so only n - 1 threads are spawned.
    const int n = std::max(1, std::min<int>(threads, static_cast<int>(slots.size())));
    std::vector<std::thread> pool;
    for (int t = 1; t < n; ++t) pool.emplace_back(work, std::ref(slots[static_cast<size_t>(t)]));
    work(slots[0]);
    for (std::thread& t : pool) t.join();
    for (const RenderResult& r : results) {
        if (r.ok) {
            ++summary.rendered;
            // Milliseconds of audio: 2646000 pairs at 44100 Hz give 2646000 * 1000 / 44100 = 60000
            // ms. The rate is nonzero here because only successful results are summed.
            summary.audioMs += static_cast<int64_t>(r.pairs * 1000 / r.rate);
            summary.clipped += r.clipped;
            summary.clippedSongs += r.clipped > 0 ? 1 : 0;
        } else if (!r.error.empty()) {
            summary.failures.push_back(r.error);
        }
    }
    summary.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}

namespace {

// The order matters: a field's index here selects the value at the same position of `values` in
// NameFromTemplate.
constexpr const char* kNameFields[] = {"title", "author", "stem", "n"};

// A "{name}" at `at` in `pattern` (letters, digits and '_' between braces): the name, its
// length with the braces, and its index in kNameFields (-1 for a name that is none of them).
struct FieldRef {
    std::string name;
    size_t length = 0;
    int index = -1;
};

// Requires at < pattern.size(). For "{title}" at 0 the scan stops at the '}' at 6, giving name
// "title", length 7 and index 0. "{}", a blank or other character inside the braces, or an
// unclosed brace give nothing, while "{year}" gives index -1.
std::optional<FieldRef> FieldAt(const std::string& pattern, size_t at) {
    if (pattern[at] != '{') return std::nullopt;
    size_t end = at + 1;
    while (end < pattern.size() &&
           (std::isalnum(static_cast<unsigned char>(pattern[end])) || pattern[end] == '_'))
        ++end;
    if (end == at + 1 || end >= pattern.size() || pattern[end] != '}') return std::nullopt;
    FieldRef field{pattern.substr(at + 1, end - at - 1), end + 1 - at};
    const auto known = std::find(std::begin(kNameFields), std::end(kNameFields), field.name);
    if (known != std::end(kNameFields))
        field.index = static_cast<int>(known - std::begin(kNameFields));
    return field;
}

}  // namespace

bool CheckNameTemplate(const std::string& pattern, std::string& error) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Every position is tried, so a brace that starts no well-formed field is passed over;
        // only a well-formed name outside kNameFields is an error.
        if (const auto field = FieldAt(pattern, i); field && field->index < 0) {
            error = "--name: unknown field {" + field->name +
                    "} (the fields are {title}, {author}, {stem} and {n})";
            return false;
        }
    }
    return true;
}

std::string NameFromTemplate(const std::string& pattern, const std::string& title,
                             const std::string& author, const std::string& stem, int number,
                             int numberWidth) {
    // A file's name is text from a file too: a Latin-1 name's stem is decoded as song texts are.
    const std::string stemText = DecodeText(stem);
    // Number 7 with width 3 becomes "007"; a number already as wide or wider is left as it is.
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < numberWidth)
        digits.insert(0, static_cast<size_t>(numberWidth) - digits.size(), '0');
    const std::string values[] = {title.empty() ? stemText : title,
                                  author.empty() ? "unknown" : author, stemText, digits};
    std::string name;
    for (size_t i = 0; i < pattern.size();) {
        const auto field = FieldAt(pattern, i);
        // Anything that is not a known field, including an unknown {name}, is copied one byte at a
        // time.
        if (!field || field->index < 0) {
            name += pattern[i++];
            continue;
        }
        name += values[field->index];
        i += field->length;
    }
    // Control characters, what is unsafe in file names and bytes that are no UTF-8 become '_';
    // no trailing blanks or dots (Windows drops them), no hidden or empty names.
    const auto safe = [](std::string_view text) {
        std::string out;
        ScanUtf8(
            text,
            [&](std::string_view sequence, bool control) {
                const bool unsafe = control || (sequence.size() == 1 &&
                                                std::string_view("/\\:*?\"<>|").find(sequence[0]) !=
                                                    std::string_view::npos);
                unsafe ? void(out += '_') : void(out.append(sequence));
            },
            [&](char) { out += '_'; });
        while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
        // Leading blanks are removed too. For a name of only blanks, find_first_not_of gives npos,
        // which is clamped to the size, so the whole name is erased.
        out.erase(0, std::min(out.size(), out.find_first_not_of(' ')));
        if (!out.empty() && out[0] == '.') out[0] = '_';
        return out;
    };
    name = safe(name);
    // When the template yields nothing usable the decoded stem is tried, and "song" is the last
    // resort, so the result is never empty.
    if (name.empty()) name = safe(stemText);
    if (name.empty()) name = "song";
    if (name.size() > 200) {  // cut at a character's start
        size_t cut = 200;
        while ((static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

}  // namespace plinkbox::cli
