/*
 * Draws progress on standard error: it checks whether stderr is a terminal and how wide it is,
 * cuts and measures text by characters, and builds one line per job with a bar sized to fit.
 * ProgressBoard draws one line per JobProgress slot, reading each slot's job index, done and total
 * with load(). It redraws in place by moving the cursor back up over the lines it drew before.
 * Finish clears the board and marks it undrawn, so the next Draw starts at the cursor instead of
 * moving up.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace plinkbox::cli {

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

int TerminalWidth() {
    struct winsize size {};
    // The window size of stderr is tried first, then a positive COLUMNS, then 80.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

namespace {

// Bytes of the UTF-8 character that starts with `lead`.
size_t CharacterBytes(unsigned char lead) {
    // A continuation byte (0x80..0xBF) counts as one byte, so broken UTF-8 still moves forward.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string CutToColumns(const std::string& text, int columns) {
    int used = 0;
    size_t i = 0;
    // One column per character, whatever its display width. A character cut short by the text's
    // end pushes i past the size, hence the min below.
    while (i < text.size() && used < columns) {
        ++used;
        i += CharacterBytes(static_cast<unsigned char>(text[i]));
    }
    return text.substr(0, std::min(i, text.size()));
}

int ColumnsOf(const std::string& text) {
    int columns = 0;
    for (size_t i = 0; i < text.size(); i += CharacterBytes(static_cast<unsigned char>(text[i])))
        ++columns;
    return columns;
}

std::string ProgressLine(const std::string& label, uint64_t done, uint64_t total, uint32_t rate,
                         int width) {
    // A total of 0 shows 0%, and done beyond total is held at 100%.
    const double fraction =
        total ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 0;
    char tail[96];
    // Times are whole milliseconds rounded down. `rate` must not be 0; the board always passes at
    // least 1.
    std::snprintf(tail, sizeof tail, " %3d%%  %s / %s", static_cast<int>(fraction * 100),
                  FormatTime(static_cast<int64_t>(done * 1000 / rate)).c_str(),
                  FormatTime(static_cast<int64_t>(total * 1000 / rate)).c_str());
    // The bar takes what the label and the numbers leave, between 10 and 30 columns.
    const int tailColumns = static_cast<int>(std::char_traits<char>::length(tail));
    int labelColumns = std::min(ColumnsOf(label), 40);
    // The 3 columns are " [" and "]", and 1 more is kept free at the right. Example: width 80,
    // tail 20 and label 30 give a bar of 26. At width 60 that would be 6, so the bar becomes 10
    // and the label is cut to 26.
    int barColumns = std::min(30, width - 1 - tailColumns - labelColumns - 3);
    if (barColumns < 10) {
        barColumns = 10;
        labelColumns = std::max(0, width - 1 - tailColumns - barColumns - 3);
    }
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on chains of '+'.
    std::string line = CutToColumns(label, labelColumns);
    line += " [";
    const int filled = std::clamp(static_cast<int>(fraction * barColumns), 0, barColumns);
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(barColumns - filled), '-');
    line += ']';
    line += tail;
    // The last cut covers widths so narrow that even an empty label leaves no room.
    return CutToColumns(line, width - 1);
}

ProgressBoard::ProgressBoard(std::vector<std::string> names, std::vector<JobProgress>& slots,
                             uint32_t rate, int width)
    : names_(std::move(names)), slots_(slots), rate_(rate ? rate : 1), width_(width) {}

void ProgressBoard::Draw() {
    std::string out;
    // After a draw the cursor sits below the board, one newline per slot, so moving up
    // slots_.size() lines returns to its top.
    if (drawn_) out += "\x1b[" + std::to_string(slots_.size()) + "A";  // back to the board's top
    for (JobProgress& slot : slots_) {
        const int job = slot.job.load();
        out += "\r";
        // A job index outside the names, such as one below 0, leaves the line blank. \x1b[K erases
        // what an earlier draw left on it.
        if (job >= 0 && static_cast<size_t>(job) < names_.size()) {
            out += ProgressLine(names_[static_cast<size_t>(job)], slot.done.load(),
                                slot.total.load(), rate_, width_);
        }
        out += "\x1b[K\n";
    }
    // The whole board goes out in one fputs and is flushed.
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBoard::Finish() {
    if (drawn_) {
        // Clear the board: the summary says what happened.
        std::string out = "\x1b[" + std::to_string(slots_.size()) + "A\r\x1b[J";
        std::fputs(out.c_str(), stderr);
        std::fflush(stderr);
    }
    drawn_ = false;
}

}  // namespace plinkbox::cli
