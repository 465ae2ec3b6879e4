#pragma once
// Runs one of the project's programs as a child process for end-to-end tests: its own working
// folder, extra environment, captured stderr and stdout, and a time limit.
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace testsupport {

// For a wait on what a program says: as long as it runs. A program's start can take long on a
// busy machine (the GL driver's start moves its thread onto every processor in turn); one that
// never gets there meets the test's own time limit, whose watchdog shows where it stood.
inline constexpr int AsLongAsItRuns = std::numeric_limits<int>::max();

// The wait of try i of tries that repeat an input the server may have lost: retryAfterMs before
// the next try, and the last try as long as the program runs.
inline int TryWaitMs(int i, int tries, int retryAfterMs) {
    return i + 1 < tries ? retryAfterMs : AsLongAsItRuns;
}

struct ProgramResult {
    int exitCode = -1; // -1 when it did not end by itself (killed at the time limit)
    int signal = 0;    // the signal that ended it, when one did
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::string program;
    std::vector<std::string> arguments;
    std::string workingFolder;
    std::vector<std::string> environment; // "NAME=value", added to (or replacing) ours
    int timeoutMs = 30000;
};

class RunningProgram {
  public:
    explicit RunningProgram(const ProgramOptions& options);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    int Pid() const { return pid_; }
    // True while the process has not ended.
    bool Alive();
    // Waits until it ends or the time passes (then kills it).
    ProgramResult Wait(int timeoutMs);
    // Waits until stderr holds the text or the time passes.
    bool WaitForErr(const std::string& text, int timeoutMs);
    // Waits until stderr holds the text at least count times; the number it holds then.
    int WaitForErrCount(const std::string& text, int count, int timeoutMs);
    // Asks the condition every everyMs, reading what the program says meanwhile, until it holds
    // (true), the program has ended (false, after a last look) or timeoutMs pass (false).
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = AsLongAsItRuns,
                   int everyMs = 20);
    // What stderr holds so far.
    const std::string& ErrSoFar() const { return result_.err; }
    // For the message of a wait that failed: whether the program still runs (the wait gave up)
    // or how it ended, then what it has said on stderr so far.
    std::string Report();
    // Takes in what the program has written, waiting up to waitMs for something to come.
    void ReadOutput(int waitMs) { Drain(waitMs); }
    void Kill();

  private:
    void Drain(int waitMs);
    int pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool ended_ = false;
    int status_ = 0;
    ProgramResult result_;
};

ProgramResult RunProgram(const ProgramOptions& options);

// Milliseconds of the steady clock, for time limits.
long long NowMs();

// Whether process pid still runs (one that has ended but is not yet reaped does not).
bool ProcessRuns(int pid);
// Waits until process pid has ended (or is left to be reaped).
void WaitForEnd(int pid);

// The children of process pid (of any of its threads) whose program file is named program.
std::vector<int> ChildrenRunning(int pid, const std::string& program);
// The arguments process pid was started with, its program first (waited for while it is still
// inside exec); empty once it has gone.
std::vector<std::string> ArgumentsOf(int pid);

// Writes bytes to the file, making its folders.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

} // namespace testsupport
