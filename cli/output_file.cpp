#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/interrupt.h"

namespace plinkbox::cli {

namespace {

std::string Reason(int code) { return std::strerror(code); }

}  // namespace

bool CheckOutputPath(const std::string& path, const std::vector<std::string>& inputs, bool force,
                     std::string& error) {
    if (path == "-") return true;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;  // a dangling link is replaced, too
    for (const std::string& input : inputs) {
        std::error_code same;
        if (std::filesystem::equivalent(path, input, same)) {
            error = path + ": is the song " + input + " itself; choose another output";
            return false;
        }
    }
    if (std::filesystem::is_directory(path, ec)) {
        error = path + ": is a directory";
        return false;
    }
    if (!force) {
        error = path + ": exists (--force replaces it)";
        return false;
    }
    return true;
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Create(const std::string& path, bool force, std::string& error) {
    path_ = path;
    force_ = force;
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        return true;
    }
    const std::filesystem::path target(path);
    const std::string dir = target.has_parent_path() ? target.parent_path().string() + "/" : "";
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = dir + "." + target.filename().string() + ".plinkbox-" + std::to_string(getpid()) +
                "-" + std::to_string(counter.fetch_add(1));
        // 0666 less the umask, as any new file of the user's.
        fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return true;
        if (errno != EEXIST) break;
    }
    error = path + ": cannot be written: " + Reason(errno);
    temp_.clear();
    return false;
}

bool OutputFile::Commit(std::string& error) {
    if (path_ == "-") {
        fd_ = -1;
        return true;
    }
    if (fd_ < 0) return false;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        error = path_ + ": cannot be written: " + Reason(errno);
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
        if ((failed == EPERM || failed == ENOTSUP || failed == EXDEV) && access(path_.c_str(), F_OK) != 0) {
            failed = rename(temp_.c_str(), path_.c_str()) == 0 ? 0 : errno;
        }
    }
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
    if (path_ == "-") {
        fd_ = -1;
        return;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

bool WriteAll(int fd, const void* data, size_t size, const std::string& name, std::string& error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR && InterruptSignal() == 0) continue;
            error = name + ": " + (errno == EINTR ? std::string("interrupted") : "cannot be written: " + Reason(errno));
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace plinkbox::cli
