// A one-line progress bar on standard error, redrawn in place at most ten times a second; only
// when standard error is a terminal (a log file or a pipe gets nothing).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace plinkbox::cli {

class ProgressBar {
public:
    // `total` and the positions count sample pairs at `rate`; a total of 0 shows no bar, only
    // the time done.
    ProgressBar(std::string label, uint64_t total, uint32_t rate, bool enabled);
    ~ProgressBar();
    void Update(uint64_t done);
    void Finish();  // the last line, then a line break

private:
    void Draw(uint64_t done);

    std::string label_;
    uint64_t total_;
    uint32_t rate_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Whether standard error is a terminal.
bool StderrIsTerminal();

// "mm:ss" (or "h:mm:ss").
std::string FormatTime(double seconds);

}  // namespace plinkbox::cli
