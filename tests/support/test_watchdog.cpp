// Runs one test program under its time limit, so that a hang names its place in the test log.
//
//   q2-test-watchdog SECONDS PROGRAM [ARGUMENTS...]
//
// The program runs as a child with the watchdog's output and environment. When it ends first,
// the watchdog ends the same way (its exit code, or the signal that killed it). When the limit
// comes first, every thread of the program and of every process it started is printed, first as
// the kernel sees it (state, wait channel), then as gdb in batch mode sees it (the stack of each
// thread); then those processes are killed and the watchdog exits with TimeLimitStatus.
//
// The limit is an alarm: a SIGALRM sent to the watchdog before it counts as the limit reached.
// SIGTERM, SIGINT, SIGHUP and SIGQUIT are passed on to the program.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int TimeLimitStatus = 124;
constexpr int CannotStartStatus = 127;
// How long the gdbs may take together to print the stacks (within the allowance that ctest's
// own limit gives beyond the watchdog's); a gdb still running then is stopped and what it printed
// so far is kept.
constexpr int StacksLimitMs = 75000;

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The fields of /proc/<pid>/stat after the command name (which may hold blanks and brackets):
// state first, then the parent.
std::vector<std::string> stat_fields_after_name(const std::string& stat) {
    std::vector<std::string> fields;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    return fields;
}

std::vector<int> numeric_entries(const std::string& folder) {
    std::vector<int> numbers;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return numbers;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long n = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && n > 0)
            numbers.push_back(static_cast<int>(n));
    }
    closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The process and everything below it that still runs, parents before their children.
std::vector<int> process_tree(int root) {
    std::map<int, std::vector<int>> children;
    for (int pid : numeric_entries("/proc")) {
        const std::vector<std::string> fields =
            stat_fields_after_name(read_text("/proc/" + std::to_string(pid) + "/stat"));
        if (fields.size() >= 2 && fields[0] != "Z")
            children[std::atoi(fields[1].c_str())].push_back(pid);
    }
    std::vector<int> tree{root};
    for (size_t i = 0; i < tree.size(); ++i)
        for (int child : children[tree[i]])
            tree.push_back(child);
    return tree;
}

std::string command_line(int pid) {
    std::string line = read_text("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    return trimmed(line);
}

// Each thread as the kernel sees it: its name, its state and what it waits in.
std::string thread_states(int pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::string text;
    for (int tid : numeric_entries(folder + "/task")) {
        const std::string task = folder + "/task/" + std::to_string(tid);
        const std::vector<std::string> fields = stat_fields_after_name(read_text(task + "/stat"));
        const std::string wchan = trimmed(read_text(task + "/wchan"));
        text += "  thread " + std::to_string(tid) + " \"" + trimmed(read_text(task + "/comm")) +
                "\" state " + (fields.empty() ? "?" : fields[0]) +
                (wchan.empty() || wchan == "0" ? "" : " waiting in " + wchan) + "\n";
    }
    return text;
}

// For a child about to run another program: the watchdog's blocked signals are its own (gdb,
// for one, learns of its inferior's stops through SIGCHLD).
void unblock_all_signals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

struct GdbRun {
    int pid = -1;
    int fd = -1;
    std::string text;
};

GdbRun start_gdb(int target) {
    GdbRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    const std::string pid = std::to_string(target);
    const pid_t gdb = fork();
    if (gdb == 0) {
        unblock_all_signals();
        dup2(out[1], 1);
        dup2(out[1], 2);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        // No fetching of debug information over the network: the stacks are wanted now.
        execlp("gdb", "gdb", "-nx", "-q", "-batch", "-iex", "set debuginfod enabled off", "-ex",
               "set pagination off", "-ex", "set width 0", "-ex", "thread apply all bt", "-p",
               pid.c_str(), static_cast<char*>(nullptr));
        const char* missing = "gdb could not be run: the threads' states above are all there is\n";
        (void)!write(1, missing, std::strlen(missing));
        _exit(CannotStartStatus);
    }
    close(out[1]);
    if (gdb < 0) {
        close(out[0]);
        return run;
    }
    run.pid = gdb;
    run.fd = out[0];
    return run;
}

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads what one gdb prints until it ends or the time is up; the gdb is then gone.
std::string collect_gdb(GdbRun run, long long end) {
    while (run.fd >= 0) {
        const long long left = end - now_ms();
        if (left <= 0)
            break;
        pollfd fd{run.fd, POLLIN, 0};
        const int polled = poll(&fd, 1, static_cast<int>(std::min(left, 1000LL)));
        if (polled < 0 && errno != EINTR)
            break;
        if (polled <= 0)
            continue;
        char buffer[8192];
        const ssize_t n = read(run.fd, buffer, sizeof buffer);
        if (n > 0) {
            run.text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(run.fd);
            run.fd = -1;
        }
    }
    if (run.fd >= 0) {
        close(run.fd);
        run.text += "(gdb was stopped: the time for the stacks was up)\n";
    }
    if (run.pid > 0) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, nullptr, 0);
    } else {
        run.text += "(gdb could not be started)\n";
    }
    return run.text;
}

// The processes one after the other, parents first, so that the stacks read in the tree's order;
// together they get StacksLimitMs.
void print_stacks(const std::vector<int>& tree) {
    const long long end = now_ms() + StacksLimitMs;
    for (int pid : tree)
        print("---- stacks of process " + std::to_string(pid) + " ----\n" +
              (now_ms() < end ? collect_gdb(start_gdb(pid), end)
                              : std::string("(no time was left for them)\n")));
}

// Stops the whole tree at once, so that nothing in it starts anything more, then kills it.
void kill_tree(int root) {
    std::vector<int> tree = process_tree(root);
    for (int pid : tree)
        kill(pid, SIGSTOP);
    for (int pid : process_tree(root))
        if (std::find(tree.begin(), tree.end(), pid) == tree.end())
            tree.push_back(pid);
    for (int pid : tree)
        kill(pid, SIGKILL);
}

[[noreturn]] void end_like(int status) {
    if (WIFEXITED(status))
        std::exit(WEXITSTATUS(status));
    const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    // The same signal ends the watchdog, so the runner reports what ended the program; no core
    // file of the watchdog's own is written for it.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    std::exit(128 + sig);
}

} // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long seconds = argc >= 3 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc < 3 || !end || *end != '\0' || seconds <= 0 || seconds > 86400) {
        std::fprintf(stderr, "usage: %s SECONDS PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const char* slash = std::strrchr(argv[2], '/');
    const std::string name = slash ? slash + 1 : argv[2];
    const int watched[] = {SIGCHLD, SIGALRM, SIGTERM, SIGINT, SIGHUP, SIGQUIT};
    sigset_t set;
    sigemptyset(&set);
    for (int sig : watched)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);

    const pid_t child = fork();
    if (child < 0) {
        std::perror("q2-test-watchdog: fork");
        return CannotStartStatus;
    }
    if (child == 0) {
        unblock_all_signals();
        // Where the kernel only lets ancestors trace a process, the watchdog's gdb may still.
        prctl(PR_SET_PTRACER, static_cast<unsigned long>(getppid()), 0, 0, 0);
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "q2-test-watchdog: cannot run %s: %s\n", argv[2],
                     std::strerror(errno));
        _exit(CannotStartStatus);
    }
    alarm(static_cast<unsigned>(seconds));
    for (;;) {
        siginfo_t info{};
        const int sig = sigwaitinfo(&set, &info);
        if (sig == SIGCHLD) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child)
                end_like(status);
        } else if (sig == SIGALRM) {
            break;
        } else if (sig > 0) {
            kill(child, sig);
        }
    }

    const std::vector<int> tree = process_tree(child);
    std::string listing = "\n==== q2-test-watchdog: " + name + " reached its time limit of " +
                          std::to_string(seconds) + " s; the threads of its " +
                          std::to_string(tree.size()) + " process(es) follow ====\n";
    for (int pid : tree)
        listing += "---- process " + std::to_string(pid) + ": " + command_line(pid) + "\n" +
                   thread_states(pid);
    print(listing);
    print_stacks(tree);
    kill_tree(child);
    waitpid(child, nullptr, 0);
    print("==== q2-test-watchdog: " + name + " was stopped at its time limit of " +
          std::to_string(seconds) + " s ====\n");
    return TimeLimitStatus;
}
