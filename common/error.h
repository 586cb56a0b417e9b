// The error type that crosses from the library's layers to their callers.
//
// Device failures (wave output), files that cannot be opened or read, and conversion errors of
// the exported entry points' text arguments are raised as plinkbox::Error, whose message is
// the one shown to the user. The library boundary (lib/) catches it and keeps the message for
// error_ym; the command-line player prints it. Ordinary outcomes (a song that does not load)
// are results, not exceptions.
#pragma once

#include <stdexcept>
#include <string>

namespace plinkbox {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace plinkbox
