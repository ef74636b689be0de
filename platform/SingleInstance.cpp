/*
 * Keeps one copy of the program running and lets a later start wake it. An InstanceLock derives a
 * lock file and a socket file from one name; Acquire takes the lock and then binds the socket,
 * SendRestoreRequest sends to that socket from another copy, and TakeRestoreRequest drains it in
 * the holder. The free functions manage one process-wide InstanceLock under a mutex. The fake flag
 * makes acquiring and signalling skip all of this.
 */
#include "platform/SingleInstance.h"

#include "platform/File.h"
#include "platform/Profile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char RestoreRequest[] = "restore";

// Makes one file name component: "My App" becomes "My_App", and ".x" becomes "instance.x". Each
// byte outside the plain set turns into its own '_'.
std::string SafeName(std::string_view name) {
    std::string safe;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        safe += plain ? c : '_';
    }
    if (safe.empty() || safe[0] == '.') {
        safe.insert(0, "instance");
    }
    return safe;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, so that one zero byte from the memset
    // always ends it.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

std::atomic<bool> fakeOtherInstance{false};
std::atomic<int> fakeRequests{0};

// Never destroyed, so that destructors of other globals may still release it at exit.
struct ProgramInstance {
    std::mutex lock;
    std::unique_ptr<InstanceLock> instance;
};

ProgramInstance& Program() {
    static ProgramInstance* program = new ProgramInstance;
    return *program;
}

} // namespace

std::string InstanceDirectory() {
    if (const char* dir = std::getenv("TESSRA_INSTANCE_DIR"); dir && *dir) {
        return dir;
    }
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir == '/') {
        return dir;
    }
    return ProfileDirectory();
}

// Only computes paths and touches no file. With no directory to use, both paths stay empty and
// Acquire fails without marking the lock as held elsewhere.
InstanceLock::InstanceLock(std::string_view name, std::string_view directory) {
    std::string dir = directory.empty() ? InstanceDirectory() : std::string(directory);
    if (dir.empty()) {
        return;
    }
    const std::string base = dir + "/" + SafeName(name);
    lockPath = base + ".lock";
    socketPath = base + ".sock";
}

InstanceLock::~InstanceLock() {
    Release();
}

bool InstanceLock::Acquire() {
    if (lockFd >= 0) {
        return true;
    }
    heldElsewhere = false;
    if (lockPath.empty()) {
        return false;
    }
    const std::string dir = lockPath.substr(0, lockPath.rfind('/'));
    if (!dir.empty()) {
        CreateDirectories(dir, PathRule::AllowParent);
    }
    // O_CLOEXEC matters for the lock itself: flock belongs to the open file description, so a
    // program started with an inherited descriptor could keep the lock after this process ends.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close, which may change it. Only EWOULDBLOCK means that another
        // holder exists; other errors leave the flag false.
        heldElsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        return false;
    }
    lockFd = fd;

    // Holding the lock makes the socket name ours: a stale one from a crashed run goes first.
    sockaddr_un address{};
    // The socket is optional. If the path is too long or bind fails, the lock is still held and
    // Acquire succeeds, but later starts cannot deliver a request.
    if (FillAddress(socketPath, address)) {
        ::unlink(socketPath.c_str());
        const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (sock >= 0 && ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            socketFd = sock;
        } else if (sock >= 0) {
            ::close(sock);
        }
    }
    return true;
}

// Needs no lock. True means that the 7 bytes, sent without the NUL, were queued on the holder's
// socket, not that the holder has acted on them. A full queue fails at once instead of waiting.
bool InstanceLock::SendRestoreRequest() const {
    sockaddr_un address{};
    if (!FillAddress(socketPath, address)) {
        return false;
    }
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return false;
    }
    const ssize_t sent =
        ::sendto(sock, RestoreRequest, sizeof RestoreRequest - 1, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(sock);
    return sent == static_cast<ssize_t>(sizeof RestoreRequest - 1);
}

bool InstanceLock::TakeRestoreRequest() {
    if (socketFd < 0) {
        return false;
    }
    bool asked = false;
    char buffer[64];
    // Reads until the queue is empty, so several waiting requests give a single true. The buffer
    // is larger than a request, so a longer message that merely starts with "restore" shows its
    // greater length and is not accepted.
    for (;;) {
        const ssize_t got = ::recv(socketFd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Anything else on the socket is not ours to act on.
        if (static_cast<size_t>(got) == sizeof RestoreRequest - 1 &&
            std::memcmp(buffer, RestoreRequest, sizeof RestoreRequest - 1) == 0) {
            asked = true;
        }
    }
    return asked;
}

void InstanceLock::Release() {
    // The socket goes while the lock is still held. In the other order a new copy could take the
    // lock and bind its own socket, which the unlink here would then remove.
    if (socketFd >= 0) {
        ::close(socketFd);
        socketFd = -1;
        ::unlink(socketPath.c_str());
    }
    if (lockFd >= 0) {
        ::close(lockFd); // the lock file stays: removing it would race a starting copy
        lockFd = -1;
    }
}

bool AcquireSingleInstance(std::string_view name) {
    if (fakeOtherInstance.load()) {
        return false;
    }
    ProgramInstance& program = Program();
    std::lock_guard<std::mutex> lock(program.lock);
    // An instance already held is kept. Replacing it would open the lock file a second time, and
    // flock would refuse that even within the same process.
    if (program.instance && program.instance->IsHeld()) {
        return true;
    }
    program.instance = std::make_unique<InstanceLock>(name);
    // A lock that cannot be made at all (no writable place) must not keep the program from
    // starting: only a lock that another process holds says "another instance runs".
    return program.instance->Acquire() || !program.instance->HeldElsewhere();
}

bool SignalRunningInstance(std::string_view name) {
    if (fakeOtherInstance.load()) {
        ++fakeRequests;
        return true;
    }
    // The temporary never acquires anything, so its destructor finds no descriptors and leaves the
    // holder's files in place.
    return InstanceLock(name).SendRestoreRequest();
}

bool TakeRestoreRequest() {
    ProgramInstance& program = Program();
    std::lock_guard<std::mutex> lock(program.lock);
    return program.instance && program.instance->TakeRestoreRequest();
}

void ReleaseSingleInstance() {
    ProgramInstance& program = Program();
    std::lock_guard<std::mutex> lock(program.lock);
    program.instance.reset();
}

// Each call also restarts the count, so a test begins from zero.
void SetFakeOtherInstance(bool running) {
    fakeOtherInstance.store(running);
    fakeRequests.store(0);
}

int FakeRestoreRequestsSent() {
    return fakeRequests.load();
}

} // namespace platform
