// Keys from the terminal for `plinkbox play`: while a KeyReader lives and standard input is a
// terminal, the terminal is in raw mode (no echo, no line editing; Ctrl-C still sends SIGINT)
// and ReadKey returns one key at a time. Ctrl-Z gives the terminal back to the shell as it was
// while the job is stopped, and raw mode returns when it is continued in the foreground. Without
// a terminal (piped input) there are no keys. One KeyReader at a time.
#pragma once

namespace plinkbox::cli {

enum class Key { None, Char, Left, Right, Up, Down };

struct KeyPress {
    Key key = Key::None;
    char c = 0;  // for Key::Char
};

class KeyReader {
public:
    KeyReader();   // raw mode when standard input is a terminal
    ~KeyReader();  // the terminal as it was
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    bool Active() const { return active_; }
    int Descriptor() const;  // to poll; -1 when not active
    // The next key, reading what is available without waiting (None when nothing is).
    KeyPress Read();

private:
    bool active_ = false;
    char buffer_[16] = {};
    int have_ = 0;
};

}  // namespace plinkbox::cli
