// The `plinkbox` commands. Each takes the words after its name and returns the exit status:
// 0 success, 1 a song could not be loaded or an output not written (a line on standard error
// "plinkbox: FILE: reason"), 2 a usage error, 130/143 stopped by SIGINT/SIGTERM.
#pragma once

#include <string>
#include <vector>

namespace plinkbox::cli {

int RunInfo(const std::vector<std::string>& args);
int RunRender(const std::vector<std::string>& args);
int RunPack(const std::vector<std::string>& args);
int RunPlay(const std::vector<std::string>& args);
int RunView(const std::vector<std::string>& args);

// What this build writes besides WAV, for the help texts.
std::string FormatsNote();

}  // namespace plinkbox::cli
