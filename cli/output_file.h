// Output files that never destroy a user's file and never leave half a file behind.
//
//   std::string error;
//   if (!CheckOutputPath("out.wav", {"song.lzh"}, force, error)) fail(error);
//   OutputFile out;
//   if (!out.Create("out.wav", force, error)) fail(error);
//   WriteAll(out.Descriptor(), ..., out.Name(), error);
//   if (!out.Commit(error)) fail(error);    // only now does out.wav appear (or get replaced)
//
// A regular file (or a new one) is written under a new name beside the target
// (".out.wav.plinkbox-PID-N", made with O_EXCL) and takes the target's name only when complete:
// without `force` by link(2), which fails rather than replace a file that appeared meanwhile;
// with `force` by rename(2), atomically. A render that fails or is interrupted removes its file
// (the destructor does, too), so the target either holds a whole render or is as it was.
//
// Anything else is written directly and never replaced or removed, and needs no `force`: "-"
// (standard output), a character device (/dev/null), a FIFO, and the names of descriptors the
// program already has open (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), which are
// written through that descriptor, as a shell's redirection set it up. A terminal is refused
// (audio is no text to show), and so are block devices and directories.
#pragma once

#include <string>
#include <vector>

namespace plinkbox::cli {

// False with `error` "OUT: ..." when `path` names one of `inputs` (the same file after resolving
// links, also with `force`), a directory, or an existing regular file while `force` is off.
// "-", devices and FIFOs pass.
bool CheckOutputPath(const std::string& path, const std::vector<std::string>& inputs, bool force,
                     std::string& error);

// Whether `path` is written in place rather than as a new regular file: "-", a descriptor's
// name, or an existing file that is no regular file (a device, a FIFO).
bool WrittenInPlace(const std::string& path);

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
    // Whether the output may be read back and written at any offset (a new regular file; a
    // pipe, a device or a descriptor given by name is written once, in order).
    bool Seekable() const { return !temp_.empty(); }
    // Closes the output and, for a regular file, gives it its name. False with `error` (and
    // the file removed).
    bool Commit(std::string& error);
    // Closes the output; an unfinished regular file is removed.
    void Abandon();

  private:
    bool OpenDirect(int fd, std::string& error);

    std::string path_;
    std::string temp_;  // the new file's name while it is written; empty for direct outputs
    int fd_ = -1;
    bool force_ = false;
};

// What a failed write's errno means to a user: "disk full", "file size limit reached", ...
std::string WriteFailure(int code);

// Writes all of `size` bytes, retrying after EINTR unless a stop was asked for. False with
// `error` "NAME: reason" ("interrupted" when stopped). A reader that closed its end of a pipe
// (EPIPE) stops the command as SIGPIPE would, quietly (RequestStop, cli/interrupt.h).
bool WriteAll(int fd, const void* data, size_t size, const std::string& name, std::string& error);

}  // namespace plinkbox::cli
