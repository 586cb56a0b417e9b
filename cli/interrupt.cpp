#include "cli/interrupt.h"

#include <signal.h>

#include <atomic>

#include "cli/cli_common.h"

namespace plinkbox::cli {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void RecordSignal(int signal) { g_signal.store(signal); }

struct sigaction g_oldInt, g_oldTerm, g_oldPipe, g_oldXfsz;

}  // namespace

InterruptScope::InterruptScope() {
    struct sigaction action {};
    action.sa_handler = RecordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocked calls return EINTR
    sigaction(SIGINT, &action, &g_oldInt);
    sigaction(SIGTERM, &action, &g_oldTerm);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &g_oldPipe);
    sigaction(SIGXFSZ, &ignore, &g_oldXfsz);
}

InterruptScope::~InterruptScope() {
    sigaction(SIGINT, &g_oldInt, nullptr);
    sigaction(SIGTERM, &g_oldTerm, nullptr);
    sigaction(SIGPIPE, &g_oldPipe, nullptr);
    sigaction(SIGXFSZ, &g_oldXfsz, nullptr);
}

int InterruptSignal() { return g_signal.load(); }

int InterruptExitCode() { return InterruptSignal() == SIGTERM ? kTerminated : kInterrupted; }

}  // namespace plinkbox::cli
