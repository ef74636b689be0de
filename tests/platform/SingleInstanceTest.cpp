/*
 * Tests the lock that lets one copy of a program run and the socket on which a later copy asks the
 * first to restore itself. InstanceLock objects show the protocol between two holders, and the
 * free functions show the process-wide lock that a program uses. A forked child stands in for a
 * real second process. The locks live in a temporary folder named by an environment variable.
 */
#include "platform/SingleInstance.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::InstanceLock;

// The process-wide lock and the fake switch outlast a test, so TearDown clears both. The member
// dir refers into folder, which must therefore be declared first.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        setenv("TESSRA_INSTANCE_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        platform::ReleaseSingleInstance();
        platform::SetFakeOtherInstance(false);
        unsetenv("TESSRA_INSTANCE_DIR");
    }
    TempFolder folder;
    const std::string& dir = folder.Path();
};

TEST_F(SingleInstanceTest, SecondCopyFindsTheLockAndItsRequestArrives) {
    InstanceLock first("Tessra");
    ASSERT_TRUE(first.Acquire());
    EXPECT_TRUE(first.Acquire()); // taking it again is harmless
    EXPECT_FALSE(first.TakeRestoreRequest());

    InstanceLock second("Tessra");
    // Both objects live in one process and the second is still refused, so ownership goes with the
    // object and not with the process.
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(second.HeldElsewhere());
    EXPECT_TRUE(second.SendRestoreRequest());
    EXPECT_TRUE(second.SendRestoreRequest());
    EXPECT_TRUE(first.TakeRestoreRequest()); // both requests in one batch
    EXPECT_FALSE(first.TakeRestoreRequest());

    InstanceLock other("Other Game");
    EXPECT_TRUE(other.Acquire()); // names are separate locks

    first.Release();
    EXPECT_FALSE(second.SendRestoreRequest()); // nobody listens any more
    EXPECT_TRUE(second.Acquire());
}

TEST_F(SingleInstanceTest, StrangersOnTheSocketAreIgnored) {
    InstanceLock first("Tessra");
    ASSERT_TRUE(first.Acquire());
    const int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminator; the zeroed address and the byte held back supply it, and a longer
    // path would be cut.
    first.SocketPath().copy(address.sun_path, sizeof address.sun_path - 1);
    // Starts like a request but goes on, so matching only the beginning would wrongly accept it.
    // The size sent includes the final NUL.
    const char junk[] = "restore and then some";
    ASSERT_GT(sendto(sock, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);
    EXPECT_FALSE(first.TakeRestoreRequest());
}

TEST_F(SingleInstanceTest, TheLockDiesWithItsProcess) {
    // The child reports through ready once it has tried the lock, then waits on finish, so the
    // parent makes its checks while the lock is surely held.
    int ready[2];
    int finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock held("Tessra");
        const char ok = held.Acquire() ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(finish[0], &c, 1);
        // _exit also skips the destructor of held, which could otherwise release the lock in the
        // ordinary way.
        _exit(0); // no unlocking: the lock must go with the process
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_FALSE(platform::AcquireSingleInstance("Tessra"));
    EXPECT_TRUE(platform::SignalRunningInstance("Tessra"));
    (void)!write(finish[1], "x", 1);
    int status = 0;
    // Waits until the child is gone; before that its lock could still be in force and the next
    // line would fail by chance.
    waitpid(child, &status, 0);
    EXPECT_TRUE(platform::AcquireSingleInstance("Tessra"));
    EXPECT_TRUE(platform::SignalRunningInstance("Tessra")); // a stale socket was replaced by ours
    EXPECT_TRUE(platform::TakeRestoreRequest());
    for (int fd : {ready[0], ready[1], finish[0], finish[1]}) {
        close(fd);
    }
}

TEST_F(SingleInstanceTest, FakeOtherInstanceTouchesNoFiles) {
    platform::SetFakeOtherInstance(true);
    EXPECT_FALSE(platform::AcquireSingleInstance("Tessra"));
    EXPECT_TRUE(platform::SignalRunningInstance("Tessra"));
    // The fake counts the request in memory and sends nothing, which is why the folder stays
    // empty.
    EXPECT_EQ(platform::FakeRestoreRequestsSent(), 1);
    EXPECT_TRUE(fs::is_empty(dir));
    platform::SetFakeOtherInstance(false);
    EXPECT_TRUE(platform::AcquireSingleInstance("Tessra"));
}

TEST_F(SingleInstanceTest, NoPlaceForALockStillLetsTheProgramRun) {
    InstanceLock lock("Tessra", "/proc/no-such-place");
    EXPECT_FALSE(lock.Acquire());
    // Tells a lock that could not be made from one that another copy holds. Only the latter should
    // stop a program, so the free function below returns true.
    EXPECT_FALSE(lock.HeldElsewhere());
    setenv("TESSRA_INSTANCE_DIR", "/proc/no-such-place", 1);
    EXPECT_TRUE(platform::AcquireSingleInstance("Tessra"));
}

} // namespace
