// Ctrl-C and SIGTERM as requests to stop: while an InterruptScope lives, SIGINT and SIGTERM
// only record which signal came, so that the command can stop its work, remove what it did not
// finish and exit with 130 or 143 as a shell expects.
//
// The handlers are installed without SA_RESTART: a write blocked on a pipe or a full device
// returns EINTR and the loop around it sees the request at once. SIGPIPE and SIGXFSZ are ignored
// for the same reason: a closed pipe or a file size limit becomes a write error (EPIPE, EFBIG)
// that the command reports, instead of a silent death that leaves a half-written file.
#pragma once

namespace plinkbox::cli {

class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// The signal that asked to stop (SIGINT, SIGTERM), 0 while none has.
int InterruptSignal();
// 130 after SIGINT, 143 after SIGTERM.
int InterruptExitCode();

}  // namespace plinkbox::cli
