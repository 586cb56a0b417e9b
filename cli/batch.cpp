#include "cli/batch.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "common/printable.h"

namespace plinkbox::cli {

namespace {

constexpr size_t kBlockPairs = 8192;

}  // namespace

RenderResult RenderSong(const RenderRequest& request, JobProgress& progress) {
    RenderResult result;
    const PlaybackSettings& settings = *request.settings;
    Player player;
    if (!LoadSong(player, request.song, settings, result.error, result.warning)) return result;
    SongPlan plan;
    if (!PlanSong(player, settings, request.song, plan, result.error)) return result;
    result.rate = static_cast<uint32_t>(player.sample_rate());
    const uint64_t total = plan.end - plan.start;
    progress.total.store(total);
    progress.done.store(0);

    if (!CheckOutputPath(request.output, request.inputs, request.force, result.error)) return result;
    OutputFile out;
    if (!out.Create(request.output, request.force, result.error)) return result;
    AudioInfo info;
    info.rate = result.rate;
    info.pairs = total;
    info.title = PrintableText(player.meta("title"));
    info.author = PrintableText(player.meta("author"));
    info.comment = PrintableText(player.meta("comment"));
    info.mp3 = request.mp3;
    std::unique_ptr<AudioWriter> writer =
        OpenAudioWriter(request.format, {out.Descriptor(), out.Name(), out.Seekable()}, info, result.error);
    if (!writer) return result;  // `out` removes the file

    SongStream stream;
    stream.Begin(player, plan, !settings.exact);
    std::vector<int16_t> block(2 * kBlockPairs);
    uint64_t written = 0;
    while (written < total) {
        if (InterruptSignal() != 0) {
            result.error = out.Name() + ": interrupted; removed";
            return result;
        }
        const size_t n = stream.Next(block.data(), kBlockPairs);
        if (n == 0) break;
        if (!writer->Write(block.data(), n, result.error)) return result;
        written += n;
        progress.done.store(written);
    }
    if (written != total) {  // a song cannot end before its planned length; never write a lie
        result.error = request.song + ": ended " + std::to_string(total - written) + " pairs early";
        return result;
    }
    if (!writer->Finish(result.error) || !out.Commit(result.error)) return result;
    result.ok = true;
    result.pairs = written;
    return result;
}

BatchSummary RenderBatch(const std::vector<RenderRequest>& requests, int threads,
                         std::vector<JobProgress>& slots) {
    BatchSummary summary;
    const auto started = std::chrono::steady_clock::now();
    std::vector<RenderResult> results(requests.size());
    std::atomic<size_t> next{0};
    auto work = [&](JobProgress& slot) {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= requests.size() || InterruptSignal() != 0) break;
            slot.job.store(static_cast<int>(i));
            results[i] = RenderSong(requests[i], slot);
            if (!results[i].warning.empty()) PrintWarning(results[i].warning);
            if (!results[i].ok && InterruptSignal() == 0) PrintError(results[i].error);
        }
        slot.job.store(-1);
    };
    const int n = std::max(1, std::min<int>(threads, static_cast<int>(slots.size())));
    std::vector<std::thread> pool;
    for (int t = 1; t < n; ++t) pool.emplace_back(work, std::ref(slots[static_cast<size_t>(t)]));
    work(slots[0]);
    for (std::thread& t : pool) t.join();
    for (const RenderResult& r : results) {
        if (r.ok) {
            ++summary.rendered;
            summary.audioMs += static_cast<int64_t>(r.pairs * 1000 / r.rate);
        } else if (!r.error.empty()) {
            summary.failures.push_back(r.error);
        }
    }
    summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}

std::string NameFromTemplate(const std::string& pattern, const std::string& title,
                             const std::string& author, const std::string& stem, int number) {
    // A file's name is text from a file too: a Latin-1 name's stem is decoded as song texts are.
    const std::string stemText = DecodeText(stem);
    std::string name;
    for (size_t i = 0; i < pattern.size();) {
        bool replaced = false;
        for (const auto& [field, value] :
             {std::pair<const char*, std::string>{"{title}", title.empty() ? stemText : title},
              {"{author}", author.empty() ? "unknown" : author},
              {"{stem}", stemText},
              {"{n}", std::to_string(number)}}) {
            const size_t len = std::char_traits<char>::length(field);
            if (pattern.compare(i, len, field) == 0) {
                name += value;
                i += len;
                replaced = true;
                break;
            }
        }
        if (!replaced) name += pattern[i++];
    }
    // Control characters, what is unsafe in file names and bytes that are no UTF-8 become '_';
    // no trailing blanks or dots (Windows drops them), no hidden or empty names.
    const auto safe = [](std::string_view text) {
        std::string out;
        ScanUtf8(
            text,
            [&](std::string_view sequence, bool control) {
                const bool unsafe = control || (sequence.size() == 1 && std::string_view("/\\:*?\"<>|").find(sequence[0]) != std::string_view::npos);
                unsafe ? void(out += '_') : void(out.append(sequence));
            },
            [&](char) { out += '_'; });
        while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
        out.erase(0, std::min(out.size(), out.find_first_not_of(' ')));
        if (!out.empty() && out[0] == '.') out[0] = '_';
        return out;
    };
    name = safe(name);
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
