#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace plinkbox::cli {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string FormatTime(double seconds) {
    const long total = static_cast<long>(seconds < 0 ? 0 : seconds);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
    }
    return text;
}

ProgressBar::ProgressBar(std::string label, uint64_t total, uint32_t rate, bool enabled)
    : label_(std::move(label)), total_(total), rate_(rate ? rate : 1), enabled_(enabled) {}

ProgressBar::~ProgressBar() {
    if (drawn_) std::fputc('\n', stderr);
}

void ProgressBar::Update(uint64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    Draw(done);
}

void ProgressBar::Finish() {
    if (!enabled_) return;
    Draw(total_ ? total_ : 0);
    std::fputc('\n', stderr);
    drawn_ = false;
}

void ProgressBar::Draw(uint64_t done) {
    constexpr int kWidth = 30;
    const std::string elapsed = FormatTime(static_cast<double>(done) / rate_);
    char line[256];
    if (total_ > 0) {
        const double fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
        const int filled = static_cast<int>(fraction * kWidth);
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
        bar[kWidth] = '\0';
        std::snprintf(line, sizeof line, "\r%s [%s] %3d%%  %s / %s\x1b[K", label_.c_str(), bar,
                      static_cast<int>(fraction * 100), elapsed.c_str(),
                      FormatTime(static_cast<double>(total_) / rate_).c_str());
    } else {
        // "\x1b[K" clears what a longer earlier line left.
        std::snprintf(line, sizeof line, "\r%s %s\x1b[K", label_.c_str(), elapsed.c_str());
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace plinkbox::cli
