// Progress on standard error while songs render: one line per job, redrawn in place by the
// thread that waits for the jobs, ten times a second; only when standard error is a terminal
// (a log file or a pipe gets nothing but the summary).
//
//   ProgressBoard board(names, slots, TerminalWidth());
//   while (!done) { board.Draw(); wait(100 ms); }
//   board.Finish();
#pragma once

#include <string>
#include <vector>

#include "cli/batch.h"

namespace plinkbox::cli {

class ProgressBoard {
  public:
    // `names[i]` labels request i; `rate` converts pairs to time.
    ProgressBoard(std::vector<std::string> names, std::vector<JobProgress>& slots, uint32_t rate,
                  int width);
    void Draw();
    void Finish();  // leaves the board as it is, the cursor below it

  private:
    std::vector<std::string> names_;
    std::vector<JobProgress>& slots_;
    uint32_t rate_;
    int width_;
    bool drawn_ = false;
};

// One job's line: "label [#####-----]  45%  1:02 / 2:15", at most `width` columns.
std::string ProgressLine(const std::string& label, uint64_t done, uint64_t total, uint32_t rate,
                         int width);

// Whether standard error is a terminal.
bool StderrIsTerminal();
// Columns of the terminal on standard error (80 when unknown).
int TerminalWidth();

// The first `columns` characters of UTF-8 `text` (every character counted as one column).
std::string CutToColumns(const std::string& text, int columns);
// The columns UTF-8 `text` takes, counted the same way.
int ColumnsOf(const std::string& text);

}  // namespace plinkbox::cli
