#pragma once
// The program's single-instance guard: an exclusive lock on a file named after the guard, in
// $XDG_RUNTIME_DIR or else in /tmp/q2-<uid> (mode 0700). The instance that holds it listens on a
// Unix socket beside the lock file; a second instance asks it through that socket to raise its
// window and then gives up.

namespace plat {

struct InstanceMutex;

// Called on the listener thread of the first instance when a later one asks it to come forward.
using RaiseRequestFn = void (*)();

// Takes the guard named name ([A-Za-z0-9_-] only; other bytes become '_').
// Returns the guard and sets *alreadyRunning to 0 when this process now holds it; returns null
// with *alreadyRunning 1 when another process holds it (that one has been asked to raise its
// window), and null with *alreadyRunning 0 when the guard cannot be made at all.
InstanceMutex* AcquireInstanceMutex(const char* name, RaiseRequestFn onRaise, int* alreadyRunning);

// Stops listening, unlocks and frees the guard. Null does nothing.
void ReleaseInstanceMutex(InstanceMutex* mutex);

} // namespace plat
