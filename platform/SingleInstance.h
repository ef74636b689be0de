#pragma once

#include <string>
#include <string_view>

// One running copy of the program: a lock file held for the program's life (taken with flock, so it
// goes away with the process however it ends) and, beside it, a datagram socket on which the
// running copy hears "restore and raise your window" from a later start.
namespace platform {

class InstanceLock {
public:
    // `name` keys the lock (the program's title); `directory` holds the lock and the socket
    // (empty: InstanceDirectory()).
    explicit InstanceLock(std::string_view name, std::string_view directory = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now holds the lock (also when it held it already); false when another
    // process holds it or no lock file could be made.
    bool Acquire();
    bool IsHeld() const { return lockFd >= 0; }
    // True when the lock was taken by another process (Acquire failed because of it).
    bool HeldElsewhere() const { return heldElsewhere; }

    // Asks the holder to restore and raise its window; true when the request was delivered.
    bool SendRestoreRequest() const;
    // The holder: true when at least one restore request arrived since the last call; never blocks.
    bool TakeRestoreRequest();

    void Release();

    const std::string& LockPath() const { return lockPath; }
    const std::string& SocketPath() const { return socketPath; }

private:
    std::string lockPath;
    std::string socketPath;
    int lockFd = -1;
    int socketFd = -1;
    bool heldElsewhere = false;
};

// Where the lock lives: TESSRA_INSTANCE_DIR when set, else $XDG_RUNTIME_DIR, else the profile
// directory.
std::string InstanceDirectory();

// The program's own instance, held until ReleaseSingleInstance or exit.
// False when another process of `name` holds the lock; true otherwise (also when no lock could be
// made anywhere, so that a read-only system still runs the program).
bool AcquireSingleInstance(std::string_view name);
// Asks the running instance of `name` to restore and raise its window.
bool SignalRunningInstance(std::string_view name);
// The running instance's loop polls this; true once per batch of requests.
bool TakeRestoreRequest();
void ReleaseSingleInstance();

// Tests: pretend another instance of every name runs (Acquire fails, Signal succeeds and is
// counted) without touching the file system.
void SetFakeOtherInstance(bool running);
int FakeRestoreRequestsSent();

} // namespace platform
