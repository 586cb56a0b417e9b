/*
 * Writes command output either in place or through a hidden temporary file beside the target.
 * Create chooses the way: "-", a named descriptor or an existing non-regular file goes through
 * OpenDirect; anything else gets a new O_EXCL file whose name is kept in temp_. Callers write
 * through Descriptor, usually with WriteAll, then Commit links or renames the temporary onto the
 * path, or Abandon (also run by the destructor) closes it and removes it. An empty temp_ is what
 * marks a direct output in Seekable, Commit and Abandon. CheckOutputPath is meant to run before
 * Create, refusing inputs, directories and unforced replacements.
 */
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>

#include "cli/interrupt.h"

namespace plinkbox::cli {

namespace {

std::string Reason(int code) {
    return std::strerror(code);
}

// The descriptor a path names when it names one this process has open: /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N.
std::optional<int> NamedDescriptor(const std::string& path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t n = std::strlen(prefix);
        // At most nine digits, so fd * 10 + digit stays below 1,000,000,000 and cannot overflow
        // int; the bare prefix alone is skipped.
        if (path.size() <= n || path.compare(0, n, prefix) != 0 || path.size() > n + 9) continue;
        int fd = 0;
        for (size_t i = n; i < path.size(); ++i) {
            // "/dev/fd/3x" is no descriptor's name at all, and the other prefix is not tried.
            if (path[i] < '0' || path[i] > '9') return std::nullopt;
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return std::nullopt;
}

// Whether the output is written in place: an existing file that is not a regular one.
bool IsDirectTarget(const std::string& path, struct stat& st) {
    // `st` is filled only by the stat below, never for "-" or a descriptor's name; Create reads it
    // only after handling those two cases itself.
    if (path == "-" || NamedDescriptor(path)) return true;
    // A path stat cannot reach counts as a new regular file; directories are left to
    // CheckOutputPath to refuse.
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

bool WrittenInPlace(const std::string& path) {
    struct stat st {};
    return IsDirectTarget(path, st);
}

// Plain words for the codes a full or failing disk gives; any other code falls back to strerror.
std::string WriteFailure(int code) {
    switch (code) {
        case ENOSPC:
            return "disk full";
        case EDQUOT:
            return "disk quota exceeded";
        case EFBIG:
            return "file size limit reached";
        case EIO:
            return "input/output error";
        default:
            return Reason(code);
    }
}

bool CheckOutputPath(const std::string& path, const std::vector<std::string>& inputs, bool force,
                     std::string& error) {
    if (path == "-") return true;
    std::error_code ec;
    // An error from exists also yields false and passes, leaving Create to report why the path
    // cannot be written.
    if (!std::filesystem::exists(path, ec)) return true;  // a dangling link is replaced, too
    for (const std::string& input : inputs) {
        std::error_code same;
        // An input that cannot be compared sets `same` and counts as a different file. This check
        // comes before the force test, so --force never lets an input be overwritten.
        if (std::filesystem::equivalent(path, input, same)) {
            error = path + ": is the song " + input + " itself; choose another output";
            return false;
        }
    }
    if (std::filesystem::is_directory(path, ec)) {
        error = path + ": is a directory";
        return false;
    }
    struct stat st {};
    // "-" returned above, so IsDirectTarget is true here only for devices and FIFOs.
    if (!force && !IsDirectTarget(path, st)) {
        error = path + ": exists (--force replaces it)";
        return false;
    }
    return true;
}

OutputFile::~OutputFile() {
    Abandon();
}

bool OutputFile::OpenDirect(int fd, std::string& error) {
    // Held in fd_ before the terminal test so that Abandon closes it on refusal (standard output
    // under "-" excepted).
    fd_ = fd;
    if (isatty(fd) == 1) {
        error = path_ == "-"
                    ? "standard output is a terminal: send the audio to a file (-o FILE) or a pipe"
                    : path_ + ": is a terminal; choose a file";
        Abandon();
        return false;
    }
    return true;
}

bool OutputFile::Create(const std::string& path, bool force, std::string& error) {
    path_ = path;
    force_ = force;
    if (path == "-") return OpenDirect(STDOUT_FILENO, error);
    if (const std::optional<int> named = NamedDescriptor(path)) {
        // Written through a descriptor of its own, shared with the one named: where the shell's
        // redirection points, from where it stands (appending when it appends).
        const int fd = fcntl(*named, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            error = path + ": cannot be written: " + Reason(errno);
            return false;
        }
        return OpenDirect(fd, error);
    }
    struct stat st {};
    if (IsDirectTarget(path, st)) {
        // `st` holds the stat made by IsDirectTarget just above.
        if (S_ISBLK(st.st_mode)) {
            error = path + ": is a block device; choose a file";
            return false;
        }
        int fd;
        do {  // a FIFO's open waits for its reader; a stop asked for ends the wait
            fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR && InterruptSignal() == 0);
        if (fd < 0) {
            error = path + ": " +
                    (errno == EINTR ? std::string("interrupted")
                                    : "cannot be written: " + Reason(errno));
            return false;
        }
        return OpenDirect(fd, error);
    }
    const std::filesystem::path target(path);
    // Same directory as the target, so that link and rename stay on one file system: "out/a.wav"
    // gives "out/.a.wav.plinkbox-1234-0".
    const std::string dir = target.has_parent_path() ? target.parent_path().string() + "/" : "";
    // The PID keeps processes apart; the shared atomic counter keeps apart the parallel renders of
    // one process.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = dir + "." + target.filename().string() + ".plinkbox-" + std::to_string(getpid()) +
                "-" + std::to_string(counter.fetch_add(1));
        // 0666 less the umask, as any new file of the user's.
        fd_ = open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return true;
        // Only a name clash is retried, with the next counter value, up to 100 times.
        if (errno != EEXIST) break;
    }
    error = path + ": cannot be written: " + Reason(errno);
    // Cleared so that Abandon never unlinks a file this object did not create.
    temp_.clear();
    return false;
}

bool OutputFile::Commit(std::string& error) {
    if (fd_ < 0) return false;
    const int fd = fd_;
    // Cleared before closing, so a later Abandon or the destructor never closes the descriptor
    // twice.
    fd_ = -1;
    if (temp_.empty()) {  // written directly: nothing to name
        if (fd == STDOUT_FILENO && path_ == "-") return true;
        // close can report a write that failed late, so its error counts as a write failure.
        if (close(fd) != 0) {
            error = Name() + ": cannot be written: " + WriteFailure(errno);
            return false;
        }
        return true;
    }
    if (close(fd) != 0) {
        error = path_ + ": cannot be written: " + WriteFailure(errno);
        unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    int failed = 0;
    if (force_) {
        if (rename(temp_.c_str(), path_.c_str()) != 0) failed = errno;
    } else if (link(temp_.c_str(), path_.c_str()) != 0) {
        failed = errno;
        // File systems without hard links: rename, after checking once more.
        if ((failed == EPERM || failed == ENOTSUP || failed == EXDEV) &&
            access(path_.c_str(), F_OK) != 0) {
            failed = rename(temp_.c_str(), path_.c_str()) == 0 ? 0 : errno;
        }
    }
    // After link the temporary is a second name for the finished file; after rename it no longer
    // exists; after a failure this removes the unfinished render.
    unlink(temp_.c_str());
    temp_.clear();
    if (failed == EEXIST) {
        error = path_ + ": exists (--force replaces it)";
        return false;
    }
    if (failed != 0) {
        error = path_ + ": cannot be written: " + Reason(failed);
        return false;
    }
    return true;
}

void OutputFile::Abandon() {
    // Standard output under "-" stays open for the rest of the process.
    if (fd_ >= 0 && !(fd_ == STDOUT_FILENO && path_ == "-")) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

bool WriteAll(int fd, const void* data, size_t size, const std::string& name, std::string& error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop advances by what it took until none
        // are left.
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR && InterruptSignal() == 0) continue;
            if (errno == EPIPE) {
                // Lets the command end quietly, as SIGPIPE would end it, rather than as a failure.
                RequestStop(SIGPIPE);
                error = name + ": closed by its reader";
            } else {
                error = name + ": " +
                        (errno == EINTR ? std::string("interrupted")
                                        : "cannot be written: " + WriteFailure(errno));
            }
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace plinkbox::cli
