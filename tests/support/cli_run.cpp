/*
 * Runs the command-line program in a child process, collects what it shows, and offers file and
 * WAV helpers for checking its results. RunShell forks a child whose standard output and error go
 * to two pipes. The parent polls both pipes together until each reaches end of file, then reaps
 * the child with wait4 to get its status and peak memory. RunShellOnPty instead forks onto a
 * pseudo-terminal and hands the test a Pty whose three functions all read from the one master
 * descriptor into a shared transcript. After the test's drive returns, it keeps reading until the
 * child exits or is killed. TestDir keeps one directory per running test in static state.
 */
#include "tests/support/cli_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace plinkbox::testing {

namespace {

// Folds a wait status into one number: a normal exit gives its code and signal n gives 128 + n, as
// a shell reports it (SIGKILL, 9, gives 137). Anything else, such as a stopped child, gives -1.
int StatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Does a single read of up to 64 KiB, so each ready descriptor gets one read per poll round. A
// read of 0 (end of file) or an error leaves `into` unchanged, and the caller takes that as the
// end of the stream.
void Drain(int fd, std::string& into) {
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<size_t>(n));
}

}  // namespace

RunResult RunShell(const std::string& command) {
    RunResult r;
    int out[2], err[2];
    // On failure r keeps status -1 and empty outputs.
    if (pipe(out) != 0 || pipe(err) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, standard input comes from /dev/null so the command never waits on the
        // test's input, and the pipe read ends are closed so only the parent reads them.
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails; 127 is the shell's code for a command that cannot be run.
        // _exit is used so the child neither runs the parent's atexit handlers nor flushes its
        // copied stdio buffers.
        _exit(127);
    }
    // The parent closes its write ends, or the pipes would never report end of file to the loop
    // below, since the parent itself would still hold a writer.
    close(out[1]);
    close(err[1]);
    // Both pipes at once: a child that fills one while we wait on the other must not stall.
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read, so a closed pipe is seen as end of file
            // rather than reported by poll again and again.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            std::string& into = i == 0 ? r.out : r.err;
            const size_t before = into.size();
            Drain(fds[i].fd, into);
            if (into.size() == before) fds[i].fd = -1;  // end of file: poll ignores it from now
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    struct rusage usage {};
    // The child is reaped only after both streams end. wait4 also fills rusage, whose ru_maxrss is
    // in kilobytes on Linux.
    wait4(pid, &status, 0, &usage);
    r.status = StatusOf(status);
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

RunResult RunPlinkbox(const std::string& args) {
    // PLINKBOX_CLI is a compile-time definition of the program's path. args go to the shell
    // unquoted, so any quoting and redirections in them are the shell's to interpret.
    return RunShell(std::string(PLINKBOX_CLI) + " " + args);
}

RunResult RunOnPty(const std::string& args, int columns, const std::vector<std::string>& env,
                   const std::function<void(Pty&)>& drive) {
    // `exec` makes the shell replace itself with the program, so the pid that is waited on and
    // killed is the program itself.
    return RunShellOnPty(std::string("exec ") + PLINKBOX_CLI + " " + args, columns, env, drive);
}

RunResult RunShellOnPty(const std::string& command, int columns,
                        const std::vector<std::string>& env,
                        const std::function<void(Pty&)>& drive) {
    RunResult r;
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    // The height is fixed at 24 rows; only the width comes from the caller.
    size.ws_row = 24;
    int master = -1;
    // forkpty gives the child the terminal as its standard input, output, error and controlling
    // terminal, and gives the parent the master end.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return r;
    if (pid == 0) {
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        // Removed after the caller's variables are added, so it is absent even if `env` sets it.
        unsetenv("ALSA_CONFIG_PATH");
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    // pump waits up to ms for output, appends at most one 4 KiB read to `shown`, and reports
    // whether anything came. End of file or a read error gives false.
    auto pump = [&](int ms) {
        struct pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, ms) > 0) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) shown.append(buffer, static_cast<size_t>(n));
            return n > 0;
        }
        return false;
    };
    Pty pty;
    // Bytes written to the master reach the child as terminal input.
    pty.type = [&](const std::string& text) { (void)!write(master, text.data(), text.size()); };
    // Reads until nothing is ready at once, then returns the whole transcript, not just the new
    // part.
    pty.screen = [&] {
        while (pump(0)) {
        }
        return shown;
    };
    pty.waitFor = [&](const std::string& wanted, int ms) {
        // The search starts 4096 bytes before the output present at the call, so text shown just
        // before the call still counts without rescanning an old transcript. For example, with
        // 10000 bytes shown it searches from 5904.
        const size_t from = shown.size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (shown.find(wanted, from > 4096 ? from - 4096 : 0) != std::string::npos) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            // Each wait lasts at most 50 ms, so the deadline is checked at least that often even
            // when no output comes.
            pump(static_cast<int>(std::min<long long>(left, 50)));
        }
    };
    drive(pty);
    // Whatever the test did, the program ends: read until it does, or end it after 20 s.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The terminal is read while waiting, so a child blocked on a full terminal buffer can still
    // finish.
    for (;;) {
        pump(20);
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    // Collects output written just before exit that is still in the terminal, before the master is
    // closed.
    while (pump(0)) {
    }
    close(master);
    r.status = StatusOf(status);
    // Standard output and error share the terminal, so everything lands in `out` and `err` stays
    // empty.
    r.out = shown;
    return r;
}

// A directory of the running test's own, made unique (mkdtemp) so that suites running at the same
// time in other build trees never share it; the same one for every call within a test, and the
// previous test's removed when the next asks for one.
std::string TestDir() {
    static const ::testing::TestInfo* owner = nullptr;
    static std::string dir;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == owner && !dir.empty()) return dir;
    if (!dir.empty()) std::filesystem::remove_all(dir);
    // mkdtemp replaces XXXXXX in place and creates the directory. The stored path ends in '/' so
    // callers can append a file name directly.
    std::string pattern = ::testing::TempDir() + "plinkbox_cli_" + info->test_suite_name() + "_" +
                          info->name() + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a directory " << pattern << ": " << std::strerror(errno);
        return {};
    }
    owner = info;
    dir = pattern + "/";
    return dir;
}

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Sorted because directory iteration order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string AlsaHome(const std::string& pcm) {
    // Beside the test's directory, not in it: TestDir() starts it afresh.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string home =
        ::testing::TempDir() + "plinkbox_home_" + info->test_suite_name() + "_" + info->name();
    // Removed and made again so that a .asoundrc left by an earlier run of the same test is
    // replaced.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    WriteFile(home + "/.asoundrc", "pcm.!default " + pcm + "\n");
    // The trailing space lets the caller append the command directly.
    return "env -u ALSA_CONFIG_PATH HOME=" + home + " ";
}

std::string FileSinkPcm(const std::string& sink) {
    // sink is placed between double quotes as it stands, so it must contain no double quote.
    return "{ type file; slave.pcm \"null\"; file \"" + sink + "\"; format \"raw\"; }";
}

std::vector<int16_t> Pcm16(const std::string& bytes) {
    // An odd final byte is dropped. Each pair is low byte first: bytes 0x34 0x12 give 0x1234, and
    // 0xFF 0xFF give -1.
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return pcm;
}

Wav ParseWav(const std::string& bytes) {
    Wav w;
    // Reads n bytes at `at` as a little-endian number, from the highest byte down; for example,
    // bytes 10 00 00 00 give 16.
    const auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
        return v;
    };
    // The RIFF size counts everything after its own first eight bytes, so a 44-byte file must say
    // 36.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0 ||
        le(4, 4) != bytes.size() - 8) {
        return w;
    }
    bool format = false, data = false;
    // The walk stops when fewer than eight bytes remain for a chunk header. A chunk whose size
    // runs past the end returns w still invalid.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = le(at + 4, 4), body = at + 8;
        if (body + size > bytes.size()) return w;
        if (id == "fmt " && size >= 16) {
            // Format tag 1 is integer PCM; any other tag makes the file invalid even if the rest
            // parses. A later "fmt " chunk overwrites an earlier one.
            format = le(body, 2) == 1;  // PCM
            w.channels = static_cast<uint16_t>(le(body + 2, 2));
            w.rate = le(body + 4, 4);
            w.bits = static_cast<uint16_t>(le(body + 14, 2));
        } else if (id == "data") {
            data = true;
            // The samples are read as 16-bit whatever `bits` says.
            w.samples = Pcm16(bytes.substr(body, size));
        } else if (id == "LIST" && size >= 4 && bytes.compare(body, 4, "INFO") == 0) {
            // Each INFO item is a four-letter id and a length. A trailing NUL is dropped from the
            // text, and odd lengths are padded to even, as for chunks.
            for (size_t item = body + 4; item + 8 <= body + size;) {
                const size_t length = le(item + 4, 4);
                std::string text = bytes.substr(item + 8, length);
                if (!text.empty() && text.back() == '\0') text.pop_back();
                w.info.emplace_back(bytes.substr(item, 4), text);
                item += 8 + length + (length & 1);
            }
        }
        at = body + size + (size & 1);  // chunks are padded to even sizes
    }
    w.valid = format && data;
    return w;
}

}  // namespace plinkbox::testing
