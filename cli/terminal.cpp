#include "cli/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace plinkbox::cli {

namespace {

struct termios g_saved;

}  // namespace

KeyReader::KeyReader() {
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
    struct termios raw = g_saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C is SIGINT
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

KeyReader::~KeyReader() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
}

int KeyReader::Descriptor() const { return active_ ? STDIN_FILENO : -1; }

KeyPress KeyReader::Read() {
    if (!active_) return {};
    if (have_ < static_cast<int>(sizeof buffer_)) {
        const ssize_t n = read(STDIN_FILENO, buffer_ + have_, sizeof buffer_ - static_cast<size_t>(have_));
        if (n > 0) have_ += static_cast<int>(n);
    }
    if (have_ == 0) return {};
    KeyPress press;
    int used = 1;
    // Arrow keys arrive as ESC [ A..D (or ESC O A..D in application mode).
    if (buffer_[0] == '\x1b' && have_ >= 3 && (buffer_[1] == '[' || buffer_[1] == 'O')) {
        used = 3;
        switch (buffer_[2]) {
            case 'A': press.key = Key::Up; break;
            case 'B': press.key = Key::Down; break;
            case 'C': press.key = Key::Right; break;
            case 'D': press.key = Key::Left; break;
            default: press.key = Key::None;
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
