// What render writes, checked from outside: MP3 and Ogg Vorbis decoded by other programs
// (mpg123, ffmpeg) against the WAV of the same render; files of one channel, the mono mix, in
// every format, read by Python, sox, ffmpeg and mpg123; write failures of every kind (a file size
// limit, a full disk, EIO) for every format; outputs that are no regular files (a device, a
// FIFO, a descriptor's name, a pipe, a terminal); the length of one pass; and a stop by Ctrl-C
// as a shell loop sees it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "loader/lha_packer.h"
#include "loader/ym_writer.h"
#include "tests/support/cli_run.h"
#include "tests/support/test_songs.h"

using namespace plinkbox;
using namespace plinkbox::testing;
namespace fs = std::filesystem;

namespace {

const std::string kCli = PLINKBOX_CLI;
const std::string kDemo = PLINKBOX_SOURCE_DIR "/examples/overture.lzh";

std::string WriteSong(const std::string& path, const YmSongFile& song) {
    WriteFile(path, PackLhaArchive(BuildYmFile(song), "song.ym"));
    return path;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// How well a decoded channel matches the rendered one: the normalised correlation at the best
// alignment (a decoder may keep an encoder's delay), and the decoded level against the rendered
// one (RMS over the same stretch).
struct Match {
    double correlation = 0;
    long lag = 0;
    double level = 0;
};

Match Compare(const std::vector<int16_t>& decoded, const std::vector<int16_t>& rendered,
              int channel, int channels = 2) {
    const size_t width = static_cast<size_t>(channels);
    const auto at = [width](const std::vector<int16_t>& pcm, long i, int c) {
        return static_cast<double>(pcm[width * static_cast<size_t>(i) + static_cast<size_t>(c)]);
    };
    const long decodedPairs = static_cast<long>(decoded.size() / width);
    const long pairs = static_cast<long>(rendered.size() / width);
    // The lag first, on 8192 pairs from the second second: LAME's delay is 1105 pairs when a
    // decoder does not take it off.
    constexpr long kMaxLag = 1500, kWindow = 8192, kFrom = 44100;
    Match best;
    double bestScore = -2;
    for (long lag = -kMaxLag; lag <= kMaxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (long i = kFrom; i < kFrom + kWindow; ++i) {
            const double x = at(rendered, i, channel), y = at(decoded, i + lag, channel);
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double score = xy / std::sqrt(xx * yy + 1e-9);
        if (score > bestScore) {
            bestScore = score;
            best.lag = lag;
        }
    }
    double xy = 0, xx = 0, yy = 0;
    for (long i = kMaxLag; i < pairs - kMaxLag && i + best.lag < decodedPairs; ++i) {
        const double x = at(rendered, i, channel), y = at(decoded, i + best.lag, channel);
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    best.correlation = xy / std::sqrt(xx * yy + 1e-9);
    best.level = std::sqrt(yy / (xx + 1e-9));
    return best;
}

// Defect: MP3 went through libsndfile 1.2.0's 16-bit path, which scales every sample to near
// full scale on both sides: the file correlated 0.46/0.54 with the song, clipped, and ignored
// --volume. MP3 (decoded by mpg123) and Ogg Vorbis (decoded by ffmpeg) are the song: at the best
// alignment they correlate above 0.99 with the WAV of the same render, at its level, at full
// volume and at a low one.
TEST(CliEncoded, Mp3AndOggDecodeToTheSongAtTheVolumeRendered) {
    const std::string dir = TestDir();
    struct Decoder {
        const char* extension;
        std::string command;  // the file's name follows
    };
    const Decoder decoders[] = {{"mp3", "mpg123 -q -s "}, {"ogg", "ffmpeg -v error -i "}};
    for (const char* volume : {"255", "96"}) {
        const std::string flags = " --seconds 10 --volume " + std::string(volume) + " -q --force";
        ASSERT_EQ(RunPlinkbox("render " + kDemo + " -o " + dir + "song.wav" + flags).status, 0);
        const std::vector<int16_t> rendered = ParseWav(ReadFile(dir + "song.wav")).samples;
        ASSERT_EQ(rendered.size(), 2u * 441000);
        for (const Decoder& d : decoders) {
            SCOPED_TRACE(std::string(d.extension) + " at volume " + volume);
            const std::string file = dir + "song." + d.extension;
            const RunResult r = RunPlinkbox("render " + kDemo + " -o " + file + flags);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string tail = std::string(d.extension) == "ogg" ? " -f s16le -ac 2 -" : "";
            const RunResult decoded = RunShell(d.command + file + tail);
            ASSERT_EQ(decoded.status, 0) << decoded.err;
            const std::vector<int16_t> pcm = Pcm16(decoded.out);
            ASSERT_GT(pcm.size(), rendered.size() * 9 / 10);
            for (int channel = 0; channel < 2; ++channel) {
                const Match m = Compare(pcm, rendered, channel);
                EXPECT_GT(m.correlation, 0.99) << "channel " << channel << " lag " << m.lag;
                EXPECT_NEAR(m.level, 1.0, 0.03) << "channel " << channel;
            }
        }
    }
    // A constant bitrate, as ffprobe reads it from the file.
    ASSERT_EQ(RunPlinkbox("render " + kDemo + " -o " + dir + "cbr.mp3 --seconds 10 -b 192").status,
              0);
    const RunResult probed =
        RunShell("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 " + dir + "cbr.mp3");
    EXPECT_EQ(probed.out, "192000\n");
}

// render --channels 1 writes one channel holding the mean of the two sides, (L + R) / 2 with
// halves to even, worked out here from the stereo render; --separation does not change it, and
// it is what both sides of a render at --separation 0 hold. Python's wave module and soxi read
// the WAV as one channel of 16 bits (block align 2, bytes per second 2 x rate); sox gives back
// the WAV's and the FLAC's samples exactly; ffprobe reads the Ogg and the MP3 as mono, and
// their decodings (ffmpeg, mpg123) correlate above 0.99 with the mix at its level.
TEST(CliMono, OneChannelHoldsTheMeanOfTheSidesInEveryFormat) {
    const std::string dir = TestDir();
    const std::string flags = " --seconds 10 --exact -q";
    ASSERT_EQ(RunPlinkbox("render " + kDemo + " -o " + dir + "stereo.wav" + flags).status, 0);
    const std::vector<int16_t> stereo = ParseWav(ReadFile(dir + "stereo.wav")).samples;
    ASSERT_EQ(stereo.size(), 2u * 441000);
    std::vector<int16_t> mean(stereo.size() / 2);
    bool sidesDiffer = false;
    for (size_t i = 0; i < mean.size(); ++i) {
        const int sum = stereo[2 * i] + stereo[2 * i + 1];
        const int half = (sum - (sum & 1)) / 2;  // the floor of sum / 2
        mean[i] = static_cast<int16_t>((sum & 1) && (half & 1) ? half + 1 : half);
        sidesDiffer |= stereo[2 * i] != stereo[2 * i + 1];
    }
    ASSERT_TRUE(sidesDiffer);
    const auto samplesBySox = [&](const std::string& file) {
        const RunResult r = RunShell("sox " + file + " -t raw -e signed -b 16 -L -");
        EXPECT_EQ(r.status, 0) << r.err;
        return Pcm16(r.out);
    };

    // Both sides at separation 0 are the mean.
    ASSERT_EQ(
        RunPlinkbox("render " + kDemo + " -o " + dir + "narrow.wav --separation 0" + flags).status,
        0);
    const std::vector<int16_t> narrow = samplesBySox(dir + "narrow.wav");
    ASSERT_EQ(narrow.size(), stereo.size());
    for (size_t i = 0; i < mean.size(); ++i) {
        ASSERT_EQ(narrow[2 * i], mean[i]) << "pair " << i;
        ASSERT_EQ(narrow[2 * i + 1], mean[i]) << "pair " << i;
    }

    for (const char* separation : {"", " --separation 30"}) {
        SCOPED_TRACE(separation);
        const std::string wav = dir + "mono.wav";
        const RunResult r = RunPlinkbox("render " + kDemo + " -o " + wav + " --channels 1 --force" +
                                        separation + flags);
        ASSERT_EQ(r.status, 0) << r.err;
        const RunResult python = RunShell(
            "python3 -c 'import sys, wave, struct; w = wave.open(sys.argv[1]); "
            "h = open(sys.argv[1], \"rb\").read(36); "
            "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
            "*struct.unpack(\"<IH\", h[28:34]))' " +
            wav);
        EXPECT_EQ(python.out, "1 2 44100 441000 88200 2\n") << python.err;
        EXPECT_EQ(RunShell("soxi -c " + wav).out, "1\n");
        EXPECT_TRUE(samplesBySox(wav) == mean);
    }

    ASSERT_EQ(
        RunPlinkbox("render " + kDemo + " -o " + dir + "mono.flac --channels 1" + flags).status, 0);
    EXPECT_EQ(RunShell("soxi -c " + dir + "mono.flac").out, "1\n");
    EXPECT_TRUE(samplesBySox(dir + "mono.flac") == mean);

    const std::pair<const char*, std::string> lossy[] = {
        {"ogg", "ffmpeg -v error -i FILE -f s16le -"}, {"mp3", "mpg123 -q -s FILE"}};
    for (const auto& [extension, decode] : lossy) {
        SCOPED_TRACE(extension);
        const std::string file = dir + "mono." + extension;
        const RunResult r = RunPlinkbox("render " + kDemo + " -o " + file +
                                        " --channels 1 --separation 70" + flags);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(
            RunShell("ffprobe -v error -show_entries stream=channels -of csv=p=0 " + file).out,
            "1\n");
        std::string command = decode;
        command.replace(command.find("FILE"), 4, file);
        const RunResult decoded = RunShell(command);
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const std::vector<int16_t> pcm = Pcm16(decoded.out);
        ASSERT_GT(pcm.size(), mean.size() * 9 / 10);
        ASSERT_LT(pcm.size(), mean.size() * 11 / 10);  // one channel, not two
        const Match m = Compare(pcm, mean, 0, 1);
        EXPECT_GT(m.correlation, 0.99) << "lag " << m.lag;
        EXPECT_NEAR(m.level, 1.0, 0.03);
    }
}

// A filesystem of 96 KiB mounted for the test (where it may mount one: as root), unmounted when
// done.
class SmallFilesystem {
  public:
    explicit SmallFilesystem(const std::string& dir) : dir_(dir) {
        mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=96k") == 0;
    }
    ~SmallFilesystem() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

  private:
    std::string dir_;
    bool mounted_ = false;
};

// Defect: an MP3 on a full disk or under a file size limit reported success and left a cut
// file; FLAC and Ogg failed with libsndfile's "System error : File too large." Every format, on
// every kind of write failure, ends with status 1, a message that says what happened, and
// nothing at the destination.
TEST(CliWriteErrors, EveryFormatEndsWithStatus1AMessageAndNothingLeft) {
    const std::string dir = TestDir();
    const std::string song =
        WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym6, 3000, 2));  // 60 s
    const std::string out = dir + "out/";
    fs::create_directories(out);
    SmallFilesystem full(out);
    const std::string failing = std::string("LD_PRELOAD=") + PLINKBOX_WRITE_FAILURE +
                                " PLINKBOX_FAIL_UNDER=" + out +
                                " PLINKBOX_FAIL_AFTER=49152 PLINKBOX_FAIL_ERRNO=";
    struct Case {
        std::string what, prefix, reason;
    };
    const std::vector<Case> cases = {
        {"a file size limit", "ulimit -f 64; ", "file size limit reached"},
        // A full filesystem: a real one where the test could mount it, else writes failing as
        // they would on one.
        {"a full disk", full.Mounted() ? "" : failing + "28 ", "disk full"},
        {"an I/O error", failing + "5 ", "input/output error"},
    };
    for (const Case& c : cases) {
        for (const char* format : {"wav", "flac", "ogg", "mp3"}) {
            SCOPED_TRACE(c.what + ", " + format);
            const std::string target = out + "song." + format;
            const RunResult r = RunShell(c.prefix + kCli + " render " + song + " -o " + target);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "plinkbox: " + target + ": cannot be written: " + c.reason + "\n");
            EXPECT_TRUE(Listing(out).empty());
        }
    }
}

struct Node {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    dev_t special = 0;
    bool operator==(const Node&) const = default;
};

Node NodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino, st.st_mode, st.st_rdev};
}

// Defect: -o /dev/null was refused as existing, and with --force, run as root, the device node
// was replaced by a regular file. Devices, FIFOs and the names of open descriptors are written
// in place: no --force, nothing replaced or removed, and what arrives is the render.
TEST(CliOutputPlaces, DevicesFifosAndDescriptorsAreWrittenInPlace) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym5, 100, 3));
    const std::string render = kCli + " render " + song + " --exact ";
    ASSERT_EQ(RunShell(render + "-o " + dir + "reference.wav").status, 0);
    const std::string reference = ReadFile(dir + "reference.wav");

    // /dev/null itself only without --force, which the command never needed to replace it; with
    // --force, a null device node of the test's own (where it may make one: as root), so that a
    // command that replaces devices cannot take the system's /dev/null with it.
    const Node null = NodeOf("/dev/null");
    const RunResult plain = RunShell(render + "-o /dev/null");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(NodeOf("/dev/null") == null);
    const std::string device = dir + "null";
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const Node node = NodeOf(device);
        for (const std::string flags : {"", " --force", " --format mp3 --force"}) {
            const RunResult r = RunShell(render + "-o " + device + flags);
            EXPECT_EQ(r.status, 0) << flags << ": " << r.err;
            EXPECT_TRUE(NodeOf(device) == node) << flags;
        }
        fs::remove(device);
    }

    const std::string fifo = dir + "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Node node = NodeOf(fifo);
    // The reader gives up after a while should the command never open the FIFO.
    const RunResult fed = RunShell("timeout 20 cat " + fifo + " > " + dir + "from-fifo & " +
                                   render + "-o " + fifo + "; wait");
    EXPECT_EQ(fed.status, 0) << fed.err;
    EXPECT_TRUE(NodeOf(fifo) == node);
    EXPECT_EQ(ReadFile(dir + "from-fifo"), reference);

    // Descriptors by name, where the shell's redirections point.
    const RunResult out = RunShell(render + "-o /dev/stdout > " + dir + "stdout.wav");
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(ReadFile(dir + "stdout.wav"), reference);
    const RunResult three = RunShell(render + "-o /dev/fd/3 3> " + dir + "fd3.wav");
    EXPECT_EQ(three.status, 0) << three.err;
    EXPECT_EQ(ReadFile(dir + "fd3.wav"), reference);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"fd3.wav", "fifo", "from-fifo",
                                                      "reference.wav", "song.lzh", "stdout.wav"}));
}

// Standard output on a terminal gets no audio; a reader that goes away (head) ends the render
// quietly, killed by SIGPIPE as what feeds head is expected to be, not with "Broken pipe" and
// status 1.
TEST(CliOutputPlaces, StandardOutputMustBeNoTerminalAndMayCloseEarly) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym5, 100, 3));
    const RunResult terminal = RunOnPty("render " + song + " -o -", 80, {}, [](Pty&) {});
    EXPECT_EQ(terminal.status, 1);
    EXPECT_TRUE(Contains(terminal.out, "plinkbox: standard output is a terminal")) << terminal.out;
    EXPECT_FALSE(Contains(terminal.out, "RIFF")) << terminal.out;

    for (const char* format : {"wav", "flac", "ogg", "mp3"}) {
        const RunResult closed =
            RunShell("(" + kCli + " render " + song + " -o - --seconds 10:00 --format " + format +
                     "; echo \"status $?\" >&2) | head -c 100 > /dev/null");
        EXPECT_TRUE(closed.err == "status 141\n" || closed.err == "status 0\n")
            << format << ": " << closed.err;
    }
}

// Defect: info printed 4.000 s for a song with effects and render wrote 175526 pairs at 44100 Hz
// (3.980 s): a player with loop off ends such a song at its last frame's first effect event.
// One pass lasts the song's frames, 20 ms each, what info prints, at every rate and mode.
TEST(CliRender, OnePassLastsWhatInfoPrints) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", EffectsSong(YmVersion::Ym6, 200, 1));
    const RunResult info = RunPlinkbox("info " + song);
    ASSERT_TRUE(Contains(info.out, "duration_ms: 4000\n")) << info.out;
    struct Case {
        std::string flags;
        size_t pairs;
    };
    for (const Case& c : std::vector<Case>{{"", 176400},
                                           {" --rate 11025 --quality direct", 44100},
                                           {" --rate 48000 --exact", 192000},
                                           // Two passes: 4 s, then 3 s from the loop frame, 50.
                                           {" --loops 2", 308700}}) {
        const RunResult r =
            RunPlinkbox("render " + song + " -o " + dir + "out.wav --force" + c.flags);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ParseWav(ReadFile(dir + "out.wav")).samples.size(), 2 * c.pairs) << c.flags;
    }
}

// Defect: after Ctrl-C play exited with status 130 instead of dying from SIGINT, and a shell
// only ends its loop when the child was killed by the signal. A loop over three songs, Ctrl-C
// typed once: the loop ends there, and the shell itself is ended by SIGINT (status 130).
TEST(CliSignals, CtrlCEndsAShellLoopOverSongs) {
    const std::string dir = TestDir();
    const std::string song = WriteSong(dir + "song.lzh", ComposedSong(YmVersion::Ym5, 100, 3));
    const std::string home = AlsaHome("{ type null }");
    const std::string env = home.substr(home.find("HOME="), home.size() - home.find("HOME=") - 1);
    const std::string loop = "for s in 1 2 3; do " + kCli + " play " + song +
                             " --loops 0; echo \"went on after $s\"; done";
    const RunResult r = RunShellOnPty("exec bash -c '" + loop + "'", 80, {env}, [](Pty& pty) {
        ASSERT_TRUE(pty.waitFor("keys:", 10000));
        pty.type("\x03");
    });
    EXPECT_EQ(r.status, 130) << r.out;
    EXPECT_FALSE(Contains(r.out, "went on after")) << r.out;
}

}  // namespace
