/*
 * Drives FileHandle against real files in a temporary folder: opening on demand, reads at given
 * positions, the access it holds, and what sharing forbids. The files are mostly filled with a
 * counting pattern, so the byte expected at a position follows from the position alone. A handle
 * is created with one reference, which the test gives back with Release at its end. Further AddRef
 * calls stand for other holders, and while one exists the handle must refuse to close or reopen.
 */
#include "framework/FileHandle.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

class FileHandleTest : public ::testing::Test {
protected:
    // A handle on `name` in the temporary folder; the test owns its first reference.
    FileHandle* Handle(const char* name) {
        FileSpec dir(String(folder.Path().c_str()));
        FileSpec file(String(name), &dir);
        return new FileHandle(file, TypeCode::Unknown, TypeCode::Unknown);
    }

    // Bytes 0, 1, 2, ... 255, 0, 1, ...
    void WriteCounting(const char* name, size_t n) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) {
            // The cast wraps at 256, so the byte at position p is p mod 256; position 300 holds
            // 44.
            bytes[i] = uint8_t(i);
        }
        ASSERT_TRUE(folder.WriteBytes(name, bytes));
    }

    TempFolder folder;
};

TEST_F(FileHandleTest, OpensOnTheFirstReadAndReadsAtAnyPosition) {
    WriteCounting("data.bin", 1000);
    FileHandle* handle = Handle("data.bin");
    EXPECT_FALSE(handle->IsOpen());
    EXPECT_EQ(handle->Size(), 0); // does not open the file
    uint8_t buffer[16] = {};
    EXPECT_EQ(handle->Read(buffer, 300, 16), 16);
    EXPECT_TRUE(handle->IsOpen());
    EXPECT_EQ(handle->Access(), uint32_t(FileAccessRead));
    EXPECT_EQ(buffer[0], uint8_t(300));
    // A read moves the position to just after the bytes it got: 300 + 16 = 316.
    EXPECT_EQ(handle->Tell(), 316);
    EXPECT_EQ(handle->Size(), 1000);
    // Only positions 995 to 999 are left, so 5 of the 16 bytes come back; a read starting at 1000
    // gets 0, which is not an error code.
    EXPECT_EQ(handle->Read(buffer, 995, 16), 5); // short at the end
    EXPECT_EQ(handle->Read(buffer, 1000, 16), 0);
    EXPECT_EQ(handle->Read(nullptr, 0, 16), 0);
    EXPECT_EQ(handle->Read(buffer, 0, 0), 0);
    EXPECT_EQ(handle->Read(buffer, -1, 4), 0);
    EXPECT_TRUE(handle->Seek(10, true));
    EXPECT_EQ(handle->Tell(), 10);
    // With false the offset counts from the current position: 10 - 4 = 6. Going back 100 from
    // there would land before the start, so that seek is refused.
    EXPECT_TRUE(handle->Seek(-4, false));
    EXPECT_EQ(handle->Tell(), 6);
    EXPECT_FALSE(handle->Seek(-100, false));
    handle->Release();
}

TEST_F(FileHandleTest, MissingFileReadsNothingAndIsNotCreated) {
    FileHandle* handle = Handle("missing.bin");
    uint8_t byte = 0;
    EXPECT_EQ(handle->Read(&byte, 0, 1), 0);
    EXPECT_FALSE(handle->IsOpen());
    EXPECT_FALSE(handle->Seek(0, true));
    // The asynchronous read reports failure as -1, whereas Read answers 0 for the same missing
    // file.
    EXPECT_EQ(handle->ReadAsync(&byte, 0, 1, nullptr), -1);
    EXPECT_FALSE(std::filesystem::exists(folder.PathOf("missing.bin")));
    handle->Release();
}

TEST_F(FileHandleTest, WriteCreatesAMissingFileButNeverTruncatesAnExistingOne) {
    FileHandle* made = Handle("new.bin");
    EXPECT_EQ(made->Write("abc", 0, 3), 3);
    // Writing opens the file for reading as well, so a later read through the same handle needs no
    // reopening.
    EXPECT_EQ(made->Access(), uint32_t(FileAccessReadWrite));
    made->Release();
    EXPECT_EQ(folder.ReadBytes("new.bin"), (std::vector<uint8_t>{'a', 'b', 'c'}));

    // A write-open that fails on an existing file (no permission; root may open it anyway) falls
    // back to creating the file, which must not wipe it.
    ASSERT_TRUE(folder.WriteText("locked.bin", "keep me"));
    std::filesystem::permissions(folder.PathOf("locked.bin"), std::filesystem::perms::owner_read);
    FileHandle* locked = Handle("locked.bin");
    // The result is not checked because it depends on the user running the test; only the content
    // afterwards matters. A truncating create would leave 0 bytes instead of the 7 of "keep me".
    locked->Open(FileAccessWrite);
    locked->Release();
    std::filesystem::permissions(folder.PathOf("locked.bin"), std::filesystem::perms::owner_all);
    EXPECT_EQ(folder.ReadBytes("locked.bin").size(), 7u);
}

TEST_F(FileHandleTest, CloseAndReopenAreRefusedWhileShared) {
    WriteCounting("shared.bin", 64);
    FileHandle* handle = Handle("shared.bin");
    uint8_t byte = 0;
    // The file has to be open for reading before the second reference is taken, otherwise the
    // refusals below would prove nothing.
    ASSERT_EQ(handle->Read(&byte, 0, 1), 1);
    handle->AddRef(); // a second holder, as a stream would be
    EXPECT_FALSE(handle->Close());
    EXPECT_TRUE(handle->IsOpen());
    // Opening for a further access bit would pull the file from under the other holder.
    EXPECT_FALSE(handle->Open(FileAccessReadWrite));
    // The handle has read access only, so writing would need a reopen; that is refused while
    // shared and 0 bytes are written. Reading with the access already held goes on working.
    EXPECT_EQ(handle->Write("x", 0, 1), 0);
    EXPECT_EQ(handle->Read(&byte, 5, 1), 1);
    EXPECT_EQ(byte, 5);
    handle->Release();
    EXPECT_EQ(handle->Count(), 1);
    EXPECT_TRUE(handle->Close());
    EXPECT_FALSE(handle->IsOpen());
    EXPECT_TRUE(handle->Close()); // closing a closed handle
    handle->Release();
}

TEST_F(FileHandleTest, TwoThreadsReadThroughOneHandle) {
    constexpr int size = 1 << 20;
    WriteCounting("big.bin", size);
    FileHandle* handle = Handle("big.bin");
    // The seed is passed by value and the buffer is local, so the two threads share nothing but
    // the handle.
    auto reader = [handle](uint32_t seed, int* errors) {
        uint8_t buffer[512];
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The position is at most size - 513 and the length 1 to 512, so a read ends inside
            // the file and anything short of n counts as an error.
            int pos = int(seed % uint32_t(size - 512));
            int n = 1 + int((seed >> 8) % 512);
            // Taking and dropping a reference around the read makes both threads change the count
            // at once. The test's own reference keeps it from reaching zero.
            handle->AddRef();
            int got = handle->Read(buffer, pos, n);
            for (int k = 0; k < got; ++k) {
                *errors += buffer[k] != uint8_t(pos + k);
            }
            *errors += got != n;
            handle->Release();
        }
    };
    int errorsA = 0;
    int errorsB = 0;
    std::thread a(reader, 1u, &errorsA);
    std::thread b(reader, 2u, &errorsB);
    a.join();
    b.join();
    EXPECT_EQ(errorsA, 0);
    EXPECT_EQ(errorsB, 0);
    // After 3000 pairs of AddRef and Release in each thread, a single lost update would leave a
    // count other than 1.
    EXPECT_EQ(handle->Count(), 1);
    handle->Release();
}

TEST_F(FileHandleTest, ContentPathsMayNotClimb) {
    // The target really exists, so the refusal below comes from the parent component in the path
    // and not from a missing file.
    WriteCounting("outside.bin", 8);
    std::filesystem::create_directory(folder.PathOf("media"));
    FileSpec media(String(folder.PathOf("media").c_str()));
    FileSpec climbing(String("../outside.bin"), &media);
    FileHandle* handle = new FileHandle(climbing, TypeCode::Unknown, TypeCode::Unknown);
    uint8_t byte = 0;
    EXPECT_FALSE(handle->Open(FileAccessRead));
    EXPECT_EQ(handle->Read(&byte, 0, 1), 0);
    handle->Release();
}

} // namespace
