// The `plinkbox` commands. Each takes the words after its name and returns the exit status:
// 0 success, 1 the song could not be loaded or the output not written (one line on standard
// error naming the file and the reason), 2 a usage error.
#pragma once

#include <string>
#include <vector>

namespace plinkbox::cli {

int RunInfo(const std::vector<std::string>& args);
int RunRender(const std::vector<std::string>& args);
int RunPack(const std::vector<std::string>& args);
int RunPlay(const std::vector<std::string>& args);

}  // namespace plinkbox::cli
