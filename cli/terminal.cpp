#include "cli/terminal.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plinkbox::cli {

namespace {

// The terminal as the shell had it and in raw mode; written before the handlers below are
// installed and only read by them.
struct termios g_saved;
struct termios g_raw;
struct sigaction g_oldStop, g_oldContinue, g_oldTtin, g_oldTtou;

// The terminal in `mode`, when it is ours: a job in the background (started with '&', continued
// with `bg`) leaves it to the shell.
void SetIfForeground(const struct termios& mode) {
    if (TerminalIsOurs(STDIN_FILENO)) tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

extern "C" void OnContinue(int) {
    const int saved = errno;
    SetIfForeground(g_raw);
    errno = saved;
}

// Ctrl-Z: the terminal goes back to the shell as it was (line editing, echo) while the job is
// stopped, and the job stops as the signal's default would stop it; once continued, OnContinue
// takes the keys back. Everything here is async-signal-safe.
extern "C" void OnStop(int) {
    const int saved = errno;
    SetIfForeground(g_saved);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stops here, until SIGCONT
    sigaction(SIGTSTP, &ours, nullptr);
    errno = saved;
}

}  // namespace

bool TerminalIsOurs(int fd) {
    return tcgetpgrp(fd) == getpgrp();
}

KeyReader::KeyReader() {
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
    g_raw = g_saved;
    g_raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C is SIGINT
    g_raw.c_cc[VMIN] = 0;
    g_raw.c_cc[VTIME] = 0;
    active_ = !TerminalIsOurs(STDIN_FILENO) || tcsetattr(STDIN_FILENO, TCSANOW, &g_raw) == 0;
    if (!active_) return;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    sigaction(SIGTTIN, &action, &g_oldTtin);
    sigaction(SIGTTOU, &action, &g_oldTtou);
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnStop;
    sigaction(SIGTSTP, &action, &g_oldStop);
    action.sa_handler = OnContinue;
    sigaction(SIGCONT, &action, &g_oldContinue);
}

KeyReader::~KeyReader() {
    if (!active_) return;
    sigaction(SIGTSTP, &g_oldStop, nullptr);
    sigaction(SIGCONT, &g_oldContinue, nullptr);
    SetIfForeground(g_saved);
    sigaction(SIGTTIN, &g_oldTtin, nullptr);
    sigaction(SIGTTOU, &g_oldTtou, nullptr);
}

bool KeyReader::Foreground() const {
    return active_ && TerminalIsOurs(STDIN_FILENO);
}

int KeyReader::Descriptor() const {
    return active_ ? STDIN_FILENO : -1;
}

KeyPress KeyReader::Read() {
    if (!Foreground()) return {};
    if (have_ < static_cast<int>(sizeof buffer_)) {
        const ssize_t n =
            read(STDIN_FILENO, buffer_ + have_, sizeof buffer_ - static_cast<size_t>(have_));
        if (n > 0) have_ += static_cast<int>(n);
    }
    if (have_ == 0) return {};
    KeyPress press;
    int used = 1;
    // Arrow keys arrive as ESC [ A..D (or ESC O A..D in application mode).
    if (buffer_[0] == '\x1b' && have_ >= 3 && (buffer_[1] == '[' || buffer_[1] == 'O')) {
        used = 3;
        switch (buffer_[2]) {
            case 'A':
                press.key = Key::Up;
                break;
            case 'B':
                press.key = Key::Down;
                break;
            case 'C':
                press.key = Key::Right;
                break;
            case 'D':
                press.key = Key::Left;
                break;
            default:
                press.key = Key::None;
        }
    } else {
        press.key = Key::Char;
        press.c = buffer_[0];
    }
    have_ -= used;
    std::memmove(buffer_, buffer_ + used, static_cast<size_t>(have_));
    return press;
}

}  // namespace plinkbox::cli
