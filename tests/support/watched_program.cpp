// A program for the watchdog's test to watch.
//   watched_program hang      a second thread, a child process and the main thread each wait
//                             forever in a function of their own; "HANGING <pid> <child pid>"
//                             on stderr once all three stand in them
//   watched_program exit N    ends with exit code N
//   watched_program signal N  ends by signal N
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_worker_waits = false;

} // namespace

// Not inlined and not static, so that each stands by its own name in a stack.
__attribute__((noinline)) void WorkerWaitsForever() {
    std::unique_lock lock(g_mutex);
    g_worker_waits = true;
    g_changed.notify_all();
    g_changed.wait(lock, [] { return false; });
}

__attribute__((noinline)) void ChildWaitsForever(int ready) {
    const char byte = 1;
    (void)!write(ready, &byte, 1);
    for (;;)
        pause();
}

__attribute__((noinline)) void MainWaitsForever(pid_t child) {
    std::fprintf(stderr, "HANGING %d %d\n", static_cast<int>(getpid()), static_cast<int>(child));
    std::fflush(stderr);
    for (;;)
        pause();
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "signal") == 0) {
        const int sig = std::atoi(argv[2]);
        signal(sig, SIG_DFL);
        raise(sig);
        return 100;
    }
    if (argc != 2 || std::strcmp(argv[1], "hang") != 0)
        return 2;
    int ready[2];
    if (pipe(ready) != 0)
        return 3;
    const pid_t child = fork();
    if (child < 0)
        return 3;
    if (child == 0)
        ChildWaitsForever(ready[1]);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1)
        return 3;
    std::thread worker(WorkerWaitsForever);
    pthread_setname_np(worker.native_handle(), "stuck-worker");
    {
        std::unique_lock lock(g_mutex);
        g_changed.wait(lock, [] { return g_worker_waits; });
    }
    worker.detach();
    MainWaitsForever(child);
}
