/*
 * Lets one process per name hold a lock, and lets a later start ask the holder to raise itself.
 * AcquireInstanceMutex either wins the lock and starts a listener thread on a socket beside the
 * lock file, or loses and sends one byte to that socket. The thread answers the byte by calling
 * onRaise. The lock alone decides who is first: without a working socket the mutex is still held,
 * only raise requests go unheard.
 */
#include "platform/instance_mutex.h"

#include "platform/instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace plat {

// The listener thread reads these fields without a lock, so they are set before it starts and left
// alone until it is joined.
struct InstanceMutex {
    int lockFd = -1;
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    std::string socketPath;
    RaiseRequestFn onRaise = nullptr;
    std::thread listener;
};

namespace {

std::string clean_name(const char* name) {
    std::string out;
    for (const char* p = name ? name : ""; *p; ++p) {
        char c = *p;
        bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
        // Different names can meet here: "a b" and "a_b" both give "a_b", and so share one lock.
        out += safe ? c : '_';
    }
    return out.empty() ? std::string("_") : out;
}

int make_socket(const std::string& path, sockaddr_un* address) {
    // The terminating NUL must fit too: with a sun_path of 108 bytes the longest path is 107.
    if (path.size() >= sizeof(address->sun_path))
        return -1;
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void ask_running_instance(const std::string& path) {
    sockaddr_un address;
    int fd = make_socket(path, &address);
    if (fd < 0)
        return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        const char request = 'R';
        ssize_t written = write(fd, &request, 1);
        (void)written;
    }
    close(fd);
}

void start_listening(InstanceMutex* mutex) {
    for (;;) {
        pollfd fds[2] = {{mutex->listenFd, POLLIN, 0}, {mutex->stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the listening socket, so a stop wins over clients still waiting.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int client = accept4(mutex->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        char request = 0;
        pollfd in = {client, POLLIN, 0};
        // A client that connects but stays silent holds up the loop, and a release waiting for it,
        // for at most 1000 ms. onRaise runs on this thread, not on the one that acquired the
        // mutex.
        if (poll(&in, 1, 1000) > 0 && read(client, &request, 1) == 1 && request == 'R' &&
            mutex->onRaise)
            mutex->onRaise();
        close(client);
    }
}

} // namespace

InstanceMutex* AcquireInstanceMutex(const char* name, RaiseRequestFn onRaise, int* alreadyRunning) {
    if (alreadyRunning)
        *alreadyRunning = 0;
    std::string folder = PrivateRuntimeFolder();
    if (folder.empty())
        return nullptr;
    std::string base = folder + "/" + clean_name(name);
    std::string lockPath = base + ".lock";
    int fd = -1;
    int locked = LockFileExclusive(lockPath, &fd);
    if (locked != kInstanceLockCreated) {
        if (locked == kInstanceLockExists) {
            if (alreadyRunning)
                *alreadyRunning = 1;
            ask_running_instance(base + ".sock");
        }
        return nullptr;
    }
    auto* mutex = new InstanceMutex;
    mutex->lockFd = fd;
    mutex->onRaise = onRaise;
    mutex->socketPath = base + ".sock";
    sockaddr_un address;
    int listenFd = make_socket(mutex->socketPath, &address);
    if (listenFd >= 0) {
        // bind fails on a name that exists, even with nobody listening. Only the lock's holder
        // gets here, so no running instance loses its socket.
        unlink(mutex->socketPath.c_str()); // a stale socket of an instance that died
        // pipe2 comes last, so a failure at any step leaves stopPipe and listenFd at -1 and the
        // release skips them.
        if (bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            listen(listenFd, 4) == 0 && pipe2(mutex->stopPipe, O_CLOEXEC) == 0) {
            mutex->listenFd = listenFd;
            mutex->listener = std::thread(start_listening, mutex);
        } else {
            close(listenFd);
        }
    }
    return mutex;
}

void ReleaseInstanceMutex(InstanceMutex* mutex) {
    if (!mutex)
        return;
    if (mutex->listener.joinable()) {
        const char stop = 'S';
        ssize_t written = write(mutex->stopPipe[1], &stop, 1);
        (void)written;
        // The thread uses the descriptors and the mutex until it returns, so both must outlive
        // this join. A release called from onRaise would have the thread join itself.
        mutex->listener.join();
    }
    if (mutex->listenFd >= 0) {
        close(mutex->listenFd);
        unlink(mutex->socketPath.c_str());
    }
    for (int fd : mutex->stopPipe)
        if (fd >= 0)
            close(fd);
    // Let go last: the socket's name is removed while the lock is still held, so it cannot be the
    // new socket of a successor.
    if (mutex->lockFd >= 0)
        close(mutex->lockFd); // closing drops the flock
    delete mutex;
}

} // namespace plat
