// plinkbox render SONG -o OUT.wav: the song through the engine's offline rendering into a WAV.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/wav_writer.h"
#include "engine/ym_engine.h"

namespace plinkbox::cli {

namespace {

constexpr const char* kHelp =
    "usage: plinkbox render SONG -o OUT.wav [options]\n"
    "\n"
    "Renders an LHA-packed YM song to a 16-bit stereo WAV file. Without --seconds the song\n"
    "plays once, to its end; with --seconds it loops and the file holds exactly that long.\n"
    "\n"
    "options:\n"
    "  -o, --output FILE   the WAV file to write; '-' writes to standard output\n"
    "  --rate HZ           11025, 22050 or 44100 (default 44100)\n"
    "  --quality MODE      hq: the chip runs tick by tick, each sample averages its ticks\n"
    "                      (default); direct: one chip step per sample, faster, harsher\n"
    "  --stereo PLACEMENT  1..8 as the library's mode_ym numbers them (1 every voice on both\n"
    "                      sides, 2 A left/B centre/C right, ... 8 keep), or the voices from\n"
    "                      left to right: mono, abc (default), acb, bac, bca, cab, cba\n"
    "  --volume N          master volume 0..255 (default 255; values outside are clamped)\n"
    "  --seconds S         loop the song and write exactly S seconds\n"
    "  --start T           render and drop the first T seconds; --seconds counts after them\n"
    "  --fade S            fade out linearly over the last S seconds written\n"
    "  -q, --quiet         no progress bar (it shows only when standard error is a terminal)\n"
    "  -h, --help          this text\n";

// Holds back the last `fadePairs` sample pairs so that a fade can be applied once the end is
// known; everything older goes straight to the writer.
class FadeTail {
public:
    explicit FadeTail(size_t fadePairs) : keep_(2 * fadePairs) {}

    bool Push(const int16_t* values, size_t count, WavWriter& out, std::string& error) {
        pending_.insert(pending_.end(), values, values + count);
        if (pending_.size() <= keep_ + kFlushChunk) return true;
        const size_t release = pending_.size() - keep_;
        if (!out.Write(pending_.data(), release, error)) return false;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(release));
        return true;
    }

    bool Finish(WavWriter& out, std::string& error) {
        const size_t hold = std::min(keep_, pending_.size());
        const size_t start = pending_.size() - hold;
        const size_t pairs = hold / 2;
        for (size_t i = 0; i < pairs; ++i) {
            // Pair i of n keeps (n - 1 - i) / n of its level: down to silence at the end.
            const double gain = static_cast<double>(pairs - 1 - i) / static_cast<double>(pairs);
            for (size_t c = 0; c < 2; ++c) {
                int16_t& v = pending_[start + 2 * i + c];
                v = static_cast<int16_t>(std::lround(v * gain));
            }
        }
        return out.Write(pending_.data(), pending_.size(), error);
    }

private:
    static constexpr size_t kFlushChunk = 1 << 16;
    size_t keep_;
    std::vector<int16_t> pending_;
};

uint64_t Pairs(double seconds, uint32_t rate) {
    return static_cast<uint64_t>(std::nearbyint(seconds * rate));
}

}  // namespace

int RunRender(const std::vector<std::string>& words) {
    PlaybackSettings settings;
    CommandLine line;
    if (auto done = ParseCommand(words, "render", kHelp, {"-o", "--output", "--start", "--fade"},
                                 {"--quiet", "-q"}, &settings, line)) {
        return *done;
    }
    std::string output;
    double start = 0;
    double fade = 0;
    bool quiet = false;
    for (const Arg& a : line.options) {
        if (a.name == "-o" || a.name == "--output") {
            output = a.value;
        } else if (a.name == "--quiet" || a.name == "-q") {
            quiet = true;
        } else {  // --start, --fade
            double v = 0;
            if (!ParseNumber(a.value, v) || v < 0 || v > 24 * 3600) {
                PrintError(a.name + " takes a number of seconds, not '" + a.value + "'");
                return kUsage;
            }
            (a.name == "--start" ? start : fade) = v;
        }
    }
    const std::vector<std::string>& songs = line.positionals;
    if (songs.size() != 1 || output.empty()) {
        PrintError("render takes one song and -o OUT.wav (see plinkbox render --help)");
        return kUsage;
    }

    CYmEngine engine;
    if (!LoadSong(engine, songs[0], &settings)) return kFailed;
    std::string error;
    engine.SetLoop(settings.seconds ? 1 : 0);

    const uint32_t rate = settings.rate;
    const uint64_t skip = Pairs(start, rate);
    const uint64_t limit = settings.seconds ? Pairs(*settings.seconds, rate) : UINT64_MAX;
    const uint64_t songPairs = Pairs(engine.DurationMs / 1000.0, rate);
    const uint64_t expected = settings.seconds ? limit : songPairs > skip ? songPairs - skip : 0;

    WavWriter wav;
    if (!wav.Open(output, rate, error)) {
        PrintError(error);
        return kFailed;
    }
    FadeTail tail(Pairs(fade, rate));
    ProgressBar progress("render", expected, rate, !quiet && StderrIsTerminal());

    engine.StartOffline();
    uint64_t skipped = 0;
    uint64_t written = 0;
    while (written < limit) {
        const std::span<const int16_t> block = engine.RenderBlock();
        if (block.empty()) break;  // the song has ended
        size_t pairs = block.size() / 2;
        size_t first = 0;
        if (skipped < skip) {
            first = static_cast<size_t>(std::min<uint64_t>(skip - skipped, pairs));
            skipped += first;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(pairs - first, limit - written));
        if (!tail.Push(block.data() + 2 * first, 2 * take, wav, error)) {
            PrintError(error);
            return kFailed;
        }
        written += take;
        progress.Update(written);
    }
    if (!tail.Finish(wav, error) || !wav.Close(error)) {
        PrintError(error);
        return kFailed;
    }
    progress.Finish();
    return kOk;
}

}  // namespace plinkbox::cli
