// Ctrl-C and SIGTERM as requests to stop: while an InterruptScope lives, SIGINT and SIGTERM
// only record which signal came, so that the command can stop its work (the sound device
// stopped, unfinished files removed, the terminal given back) and then end as the signal would
// have ended it: main() calls EndAsSignalled, which raises the signal again with its default
// action, so that the shell sees a program killed by SIGINT (status 130) or SIGTERM (143) and a
// loop over songs stops. A signal the program was started with ignored (`cmd &` in a script
// ignores SIGINT) stays ignored.
//
// The handlers are installed without SA_RESTART: a write blocked on a pipe or a full device
// returns EINTR and the loop around it sees the request at once. SIGPIPE and SIGXFSZ are ignored
// for the same reason: a file size limit becomes a write error (EFBIG) that the command reports,
// instead of a silent death that leaves a half-written file, and a pipe whose reader went away
// (EPIPE) becomes a request to stop as if SIGPIPE had come (RequestStop): the command stops
// quietly, cleans up and ends killed by SIGPIPE, as `head` expects of what feeds it.
#pragma once

namespace plinkbox::cli {

class InterruptScope {
  public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// The signal that asked to stop (SIGINT, SIGTERM, SIGPIPE), 0 while none has.
int InterruptSignal();
// 128 + that signal: 130 after SIGINT, 143 after SIGTERM, 141 after a closed pipe.
int InterruptExitCode();
// Records a request to stop as if `signal` had come (the first request wins).
void RequestStop(int signal);
// When a stop was requested: flushes standard output and error, restores the signal's default
// action and raises it, which ends the process. Returns when none was.
void EndAsSignalled();

}  // namespace plinkbox::cli
