// The ALSA device behind the engine, against ALSA's "default" PCM pointed at a file: each test
// writes its own ALSA configuration (a HOME with an .asoundrc) into a temporary directory and has
// ALSA read it afresh. The library itself reads no configuration; ALSA does.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "engine/ym_engine.h"
#include "tests/support/ramp_song.h"

using namespace plinkbox;
using namespace plinkbox::testing;

namespace {

class AlsaDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/plinkbox-alsa-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        sink_ = dir_ / "sink.raw";
        unsetenv("ALSA_CONFIG_PATH");
        unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        snd_config_update_free_global();
        std::filesystem::remove_all(dir_);
    }

    // ALSA reads its configuration once and keeps it for the process: it is dropped here so that
    // the next PCM opened reads this test's, whichever test ran before in the same process.
    void Configure(const std::string& defaultPcm) {
        std::ofstream(dir_ / ".asoundrc") << "pcm.!default " << defaultPcm << "\n";
        snd_config_update_free_global();
    }
    void ConfigureFileSink() {
        Configure("{ type file; slave.pcm \"null\"; file \"" + sink_.string() +
                  "\"; format \"raw\"; }");
    }

    std::vector<int16_t> Sink() {
        std::ifstream in(sink_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::vector<int16_t> values(bytes.size() / 2);
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                             (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        }
        return values;
    }

    template <typename Condition>
    static bool WaitFor(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::filesystem::path dir_;
    std::filesystem::path sink_;
};

TEST_F(AlsaDeviceTest, StreamsTheBlocksInOrderUntilStopped) {
    ConfigureFileSink();
    CYmEngine engine;
    engine.SetWaveDevice(PlatformWaveOut());
    constexpr uint32_t kLength = 100000;
    InstallRamp(engine, kLength, true);
    engine.Play();
    ASSERT_TRUE(WaitFor([&] { return engine.BytesPlayed.load() >= 4 * CYmEngine::kBlockBytes; }));
    engine.Stop();
    EXPECT_FALSE(engine.Playing.load());

    const std::vector<int16_t> heard = Sink();
    ASSERT_GE(heard.size(), 4u * CYmEngine::kBlockValues);
    for (size_t i = 0; i < heard.size(); ++i) {
        ASSERT_EQ(heard[i], RampValue(static_cast<uint32_t>(i % kLength))) << "value " << i;
    }
}

TEST_F(AlsaDeviceTest, ASongWithoutLoopIsHeardToItsEndAndClosesTheDeviceItself) {
    ConfigureFileSink();
    CYmEngine engine;
    engine.SetWaveDevice(PlatformWaveOut());
    const uint32_t length = 2 * CYmEngine::kBlockValues + 100;
    InstallRamp(engine, length, false);
    engine.Play();
    ASSERT_TRUE(WaitFor([&] { return !engine.Playing.load(); }));
    engine.Stop();  // waits until the device thread has closed the PCM
    EXPECT_EQ(engine.BytesPlayed.load(), engine.TotalBytes);

    const std::vector<int16_t> heard = Sink();
    ASSERT_EQ(heard.size(), length);
    for (uint32_t i = 0; i < length; ++i) ASSERT_EQ(heard[i], RampValue(i)) << "value " << i;
}

TEST_F(AlsaDeviceTest, ADefaultPcmThatCannotBeOpenedGivesAlsasTextForTheCode) {
    Configure("{ type hw; card 37; device 0; }");
    // What ALSA itself says when asked for this PCM.
    snd_pcm_t* pcm = nullptr;
    const int code = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    ASSERT_LT(code, 0);
    const std::string expected = std::string("[WaveOutOpen]\r\n") + snd_strerror(code);

    CYmEngine engine;
    engine.SetWaveDevice(PlatformWaveOut());
    InstallRamp(engine, 1000, false);
    try {
        engine.Play();
        FAIL() << "nothing raised";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_FALSE(engine.Playing.load());
}

}  // namespace
