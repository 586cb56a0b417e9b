/*
 * Turns SIGINT and SIGTERM into a recorded request, kept in one atomic shared by the handler,
 * RequestStop and InterruptSignal, which EndAsSignalled later acts on by raising that signal with
 * its default action. InterruptScope installs the handlers and ignores SIGPIPE and SIGXFSZ, saving
 * the old actions in globals that its destructor restores, so a second live scope would overwrite
 * the saved actions.
 */
#include "cli/interrupt.h"

#include <signal.h>

#include <atomic>
#include <cstdio>

namespace plinkbox::cli {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void RecordSignal(int signal) {
    int none = 0;
    // Exchanging only from 0 keeps the first signal: a SIGTERM after a SIGINT leaves the exit
    // status at 130.
    g_signal.compare_exchange_strong(none, signal);
}

struct sigaction g_oldInt, g_oldTerm, g_oldPipe, g_oldXfsz;

// Catches `signal` unless it was ignored when the program started.
void Catch(int signal, struct sigaction& old) {
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = RecordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: blocked calls return EINTR
    sigaction(signal, &action, nullptr);
}

}  // namespace

InterruptScope::InterruptScope() {
    Catch(SIGINT, g_oldInt);
    Catch(SIGTERM, g_oldTerm);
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

int InterruptSignal() {
    return g_signal.load();
}

int InterruptExitCode() {
    // With no request recorded this is 128.
    return 128 + InterruptSignal();
}

void RequestStop(int signal) {
    RecordSignal(signal);
}

void EndAsSignalled() {
    const int signal = InterruptSignal();
    if (signal == 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

}  // namespace plinkbox::cli
