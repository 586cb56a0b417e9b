// Keys from the terminal for `plinkbox play`: while a KeyReader lives and standard input is a
// terminal, the terminal is in raw mode (no echo, no line editing; Ctrl-C still sends SIGINT)
// whenever the program is the terminal's foreground job, and Read returns one key at a time.
// Ctrl-Z gives the terminal back to the shell as it was while the job is stopped, and raw mode
// returns when it is continued in the foreground. A job in the background (started with '&', or
// continued with `bg`) leaves the terminal alone and plays on without keys: Foreground() says
// when the terminal is the program's, and SIGTTIN and SIGTTOU, which would stop a background
// job that touches it, are ignored meanwhile. Without a terminal (piped input) there are no
// keys. One KeyReader at a time.
#pragma once

namespace plinkbox::cli {

enum class Key { None, Char, Left, Right, Up, Down };

struct KeyPress {
    Key key = Key::None;
    char c = 0;  // for Key::Char
};

// Whether the terminal on `fd` has the program's process group in the foreground (false for a
// descriptor that is no terminal).
bool TerminalIsOurs(int fd);

class KeyReader {
  public:
    KeyReader();   // raw mode when standard input is a terminal
    ~KeyReader();  // the terminal as it was
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    bool Active() const { return active_; }
    // Whether the terminal is the program's now (keys can be read, the live line drawn).
    bool Foreground() const;
    int Descriptor() const;  // to poll; -1 when not active
    // The next key, reading what is available without waiting (None when nothing is).
    KeyPress Read();

  private:
    bool active_ = false;
    char buffer_[16] = {};
    int have_ = 0;
};

}  // namespace plinkbox::cli
