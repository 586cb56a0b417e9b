// Running the `plinkbox` program as a user does, for the command's tests: through the shell (so
// a test can set the environment, a file size limit or a pipe), or on a pseudo-terminal of a
// chosen width with keys typed into it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plinkbox::testing {

struct RunResult {
    int status = -1;    // exit status; 128 + n when ended by signal n
    std::string out;    // standard output
    std::string err;    // standard error
    long maxRssKb = 0;  // the largest resident size of the shell and what it ran
};

// Runs `/bin/sh -c command` with standard input from /dev/null.
RunResult RunShell(const std::string& command);

// Runs `plinkbox ARGS` (ARGS as the shell reads them).
RunResult RunPlinkbox(const std::string& args);

// `plinkbox ARGS` on a new pseudo-terminal `columns` wide, standard input, output and error all
// on it, with `env` ("NAME=value" words) added to the environment. `drive` is called with a
// function that types text into the terminal and one that returns what the terminal has shown
// so far, waiting up to `ms` for `wanted` to appear (returns whether it did).
struct Pty {
    std::function<void(const std::string&)> type;
    std::function<bool(const std::string& wanted, int ms)> waitFor;
    std::function<std::string()> screen;
};
RunResult RunOnPty(const std::string& args, int columns, const std::vector<std::string>& env,
                   const std::function<void(Pty&)>& drive);
// The same for `/bin/sh -c command` (the program is PLINKBOX_CLI in it).
RunResult RunShellOnPty(const std::string& command, int columns,
                        const std::vector<std::string>& env,
                        const std::function<void(Pty&)>& drive);

// Per test: a new empty directory under the test temporary directory.
std::string TestDir();

std::string ReadFile(const std::string& path);
// The names of the files in `dir`, sorted.
std::vector<std::string> Listing(const std::string& dir);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);

// A HOME whose .asoundrc makes ALSA's "default" PCM `pcm` ("{ type null }", ...), as the words
// to put in front of a command: "env -u ALSA_CONFIG_PATH HOME=dir ".
std::string AlsaHome(const std::string& pcm);
// The PCM that writes what it is given to `sink` (raw 16-bit little-endian) through the null
// device, which takes data as fast as it comes.
std::string FileSinkPcm(const std::string& sink);

// 16-bit little-endian values.
std::vector<int16_t> Pcm16(const std::string& bytes);

// A WAV file read as RIFF lays it out: its chunks walked in order, whatever they are. `valid`
// when it is a RIFF WAVE file whose RIFF size is the file's, with a "fmt " and a "data" chunk
// inside it.
struct Wav {
    bool valid = false;
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    std::vector<int16_t> samples;                           // the "data" chunk
    std::vector<std::pair<std::string, std::string>> info;  // LIST/INFO: ("INAM", "title"), ...
};
Wav ParseWav(const std::string& bytes);

}  // namespace plinkbox::testing
