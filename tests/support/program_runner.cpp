/*
 * Starts a child process with its stdout and stderr on pipes, gathers what it writes, and tells
 * whether and how it ended; the free functions at the end look up processes through /proc and read
 * and write files. The waiting methods share one loop: Drain moves pipe bytes into result_, and
 * Alive reaps the child without blocking and keeps its status. Draining while waiting matters,
 * since a child blocks once a pipe is full. Once ended_ is set, status_ is final and the pid is
 * neither waited for nor signalled again.
 */
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

// Steady time does not jump when the system clock is set; only differences between two results
// mean anything. The 64-bit result lets a limit add the largest int without overflow.
long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Any early return leaves pid_ at -1, which is how Started reports failure. O_CLOEXEC keeps the
// pipes' own descriptors out of the new program; the copies made on 1 and 2 do not carry that
// flag.
RunningProgram::RunningProgram(const ProgramOptions& options) {
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    // Keyed by name, so an entry from the options replaces an inherited one instead of standing
    // beside it. The split is at the first '=': "A=b=c" gives name A and value "b=c".
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string& entry : options.environment) {
        size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::vector<std::string> envStrings;
    for (auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    // These pointers reach into envStrings, so they are taken only once that vector has stopped
    // growing, and it must outlive the spawn call. argv depends on argStrings in the same way.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{options.program};
    argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    pid_t pid = -1;
    int rc =
        posix_spawn(&pid, options.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the pipes would never report end of file after the
    // child has gone.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    if (rc == 0)
        pid_ = pid;
}

// A child still running is killed and reaped here, so it neither outlives the object nor stays a
// zombie.
RunningProgram::~RunningProgram() {
    if (pid_ > 0 && !ended_) {
        Kill();
    }
    if (outFd_ >= 0)
        close(outFd_);
    if (errFd_ >= 0)
        close(errFd_);
}

// One round: at most 4096 bytes from each pipe, returning as soon as either has something. poll
// skips a descriptor of -1, so this also works on a program that never started.
void RunningProgram::Drain(int waitMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, waitMs) <= 0)
        return;
    char buffer[4096];
    // Any event counts, not just POLLIN, because a closed pipe may report only a hangup; read then
    // gives 0 and nothing is added.
    if (fds[0].revents) {
        ssize_t n = read(outFd_, buffer, sizeof(buffer));
        if (n > 0)
            result_.out.append(buffer, static_cast<size_t>(n));
    }
    if (fds[1].revents) {
        ssize_t n = read(errFd_, buffer, sizeof(buffer));
        if (n > 0)
            result_.err.append(buffer, static_cast<size_t>(n));
    }
}

bool RunningProgram::Alive() {
    if (pid_ <= 0 || ended_)
        return false;
    pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_)
        ended_ = true;
    return !ended_;
}

ProgramResult RunningProgram::Wait(int timeoutMs) {
    long long limit = NowMs() + timeoutMs;
    while (Alive() && NowMs() < limit)
        Drain(20);
    if (Alive()) {
        // Set before the kill, so that the SIGKILL sent here is not reported below as the
        // program's own ending; exitCode stays -1 and signal 0.
        result_.timedOut = true;
        Kill();
    }
    // Whatever is still in the pipes.
    for (int i = 0; i < 50; ++i) {
        // Stops at the first round that brings nothing. The cap of 50 rounds, at most 204800 bytes
        // per pipe, ends the loop even if a descendant of the program holds the pipe and keeps
        // writing.
        size_t before = result_.out.size() + result_.err.size();
        Drain(10);
        if (result_.out.size() + result_.err.size() == before)
            break;
    }
    if (ended_ && WIFEXITED(status_) && !result_.timedOut)
        result_.exitCode = WEXITSTATUS(status_);
    if (ended_ && WIFSIGNALED(status_) && !result_.timedOut)
        result_.signal = WTERMSIG(status_);
    return result_;
}

bool RunningProgram::WaitForErr(const std::string& text, int timeoutMs) {
    long long limit = NowMs() + timeoutMs;
    // Searches all of stderr gathered so far, so a text that came before the call counts at once
    // and one split over two reads is still found.
    while (result_.err.find(text) == std::string::npos && NowMs() < limit) {
        Drain(20);
        if (!Alive()) {
            // The program may have written between the last read and its end.
            Drain(0);
            break;
        }
    }
    return result_.err.find(text) != std::string::npos;
}

bool RunningProgram::WaitUntil(const std::function<bool()>& condition, int timeoutMs, int everyMs) {
    const long long limit = NowMs() + timeoutMs;
    // The condition is asked before the time is checked, so even a timeout of 0 asks it once.
    while (!condition()) {
        if (!Alive()) {
            Drain(0);
            return condition();
        }
        if (NowMs() >= limit)
            return false;
        for (const long long next = NowMs() + everyMs; NowMs() < next;)
            Drain(static_cast<int>(next - NowMs()));
    }
    return true;
}

std::string RunningProgram::Report() {
    // Starting from npos, which no size equals, makes at least one read happen; it goes on until
    // stderr stops growing.
    for (size_t before = std::string::npos; before != result_.err.size();) {
        before = result_.err.size();
        Drain(0);
    }
    std::string report;
    if (pid_ <= 0)
        report = "the program did not start";
    else if (Alive())
        report = "the program still runs";
    else if (WIFEXITED(status_))
        report = "the program ended with exit code " + std::to_string(WEXITSTATUS(status_));
    else
        report = "the program was ended by signal " + std::to_string(WTERMSIG(status_));
    return report + "; it said on stderr:\n" + result_.err;
}

namespace {
// Counts without overlap: "aaa" holds "aa" once. The text must not be empty, since the search
// moves on by its length.
int CountOf(const std::string& haystack, const std::string& text) {
    int n = 0;
    for (size_t at = haystack.find(text); at != std::string::npos;
         at = haystack.find(text, at + text.size()))
        ++n;
    return n;
}
} // namespace

int RunningProgram::WaitForErrCount(const std::string& text, int count, int timeoutMs) {
    long long limit = NowMs() + timeoutMs;
    while (CountOf(result_.err, text) < count && NowMs() < limit) {
        Drain(20);
        if (!Alive()) {
            Drain(0);
            break;
        }
    }
    return CountOf(result_.err, text);
}

void RunningProgram::Kill() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (pid_ <= 0 || ended_)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    ended_ = true;
}

bool ProcessRuns(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The state follows the command name, which may hold blanks and brackets of its own.
    const size_t close = stat.rfind(')');
    // In "12 (a) b) S 1" the last ')' is followed by a blank and then the state, hence +2. A
    // missing process gives an empty line and so false; Z marks one ended but not reaped.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Polls because waitpid serves only the caller's own children. There is no time limit.
void WaitForEnd(int pid) {
    while (ProcessRuns(pid))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::vector<int> ChildrenRunning(int pid, const std::string& program) {
    namespace fs = std::filesystem;
    std::vector<int> children;
    std::error_code ec;
    // The kernel lists children per thread, so each task is read. With no such process the error
    // code leaves the loop empty.
    for (const fs::directory_entry& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "children");
        int child = 0;
        while (in >> child) {
            // A child not yet past exec still shows its parent's program file here, and one that
            // has gone gives an error; neither is matched by mistake.
            const fs::path exe = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec);
            if (!ec && exe.filename() == program)
                children.push_back(child);
        }
    }
    return children;
}

std::vector<std::string> ArgumentsOf(int pid) {
    namespace fs = std::filesystem;
    const std::string folder = "/proc/" + std::to_string(pid);
    // A child seen running its new program may still be inside exec, its arguments not yet in
    // place (they read as nothing): wait for them while the process stands.
    for (const long long limit = NowMs() + 10000;;) {
        std::ifstream in(folder + "/cmdline", std::ios::binary);
        std::vector<std::string> arguments;
        std::string argument;
        // Arguments end in a zero byte each, so an empty one in the middle is kept as an empty
        // string.
        while (std::getline(in, argument, '\0'))
            arguments.push_back(argument);
        std::error_code gone;
        (void)fs::read_symlink(folder + "/exe", gone);
        if (!arguments.empty() || gone || NowMs() > limit)
            return arguments;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A program that did not start gives the default result: exitCode -1, timedOut false and no
// output.
ProgramResult RunProgram(const ProgramOptions& options) {
    RunningProgram program(options);
    if (!program.Started())
        return {};
    return program.Wait(options.timeoutMs);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace testsupport
