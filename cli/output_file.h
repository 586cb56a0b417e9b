// Output files that never destroy a user's file and never leave half a file behind.
//
//   std::string error;
//   if (!CheckOutputPath("out.wav", {"song.lzh"}, force, error)) fail(error);
//   OutputFile out;
//   if (!out.Create("out.wav", force, error)) fail(error);
//   write(out.Descriptor(), ...);
//   if (!out.Commit(error)) fail(error);    // only now does out.wav appear (or get replaced)
//
// The data goes to a new file beside the target (".out.wav.plinkbox-PID-N", made with O_EXCL)
// and takes the target's name only when complete: without `force` by link(2), which fails
// rather than replace a file that appeared meanwhile; with `force` by rename(2), atomically.
// A render that fails or is interrupted removes its file (the destructor does, too), so the
// target either holds a whole render or is as it was. The path "-" is standard output: written
// directly, nothing to commit or remove.
#pragma once

#include <string>
#include <vector>

namespace plinkbox::cli {

// False with `error` "OUT: ..." when `path` names one of `inputs` (the same file after resolving
// links, also with `force`) or an existing file while `force` is off. "-" always passes.
bool CheckOutputPath(const std::string& path, const std::vector<std::string>& inputs, bool force,
                     std::string& error);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Create(const std::string& path, bool force, std::string& error);
    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }
    // What messages call the output: the path, or "standard output".
    std::string Name() const { return path_ == "-" ? "standard output" : path_; }
    // Closes the file and gives it its name. False with `error` (and the file removed).
    bool Commit(std::string& error);
    // Closes and removes the unfinished file.
    void Abandon();

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
    bool force_ = false;
};

// Writes all of `size` bytes, retrying after EINTR unless a stop was asked for. False with
// `error` "NAME: reason" ("interrupted" when stopped).
bool WriteAll(int fd, const void* data, size_t size, const std::string& name, std::string& error);

}  // namespace plinkbox::cli
