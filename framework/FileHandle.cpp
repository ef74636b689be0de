/*
 * Serves positioned reads and writes on one file, opening it when a transfer first needs it.
 * Public methods take the lock and then call OpenLocked or CloseLocked, which expect it to be held
 * already. Transfers go to the offset they are given; the stored position only records where the
 * last one ended, for Tell and relative Seek. The reference count decides whether the file may be
 * closed or reopened and when the handle is deleted.
 */
#include "framework/FileHandle.h"

#include <algorithm>
#include <climits>

namespace {

platform::OpenMode ModeFor(uint32_t access) {
    // Both bits are tested first, since a read-write request would also pass the write test below.
    if ((access & FileAccessReadWrite) == FileAccessReadWrite) {
        return platform::OpenMode::ReadWrite;
    }
    return (access & FileAccessWrite) ? platform::OpenMode::Write : platform::OpenMode::Read;
}

} // namespace

FileHandle::FileHandle(const FileSpec& fileSpec, TypeCode type, TypeCode creator)
    : type(type), creator(creator), fileSpec(fileSpec) {}

FileHandle::~FileHandle() {
    ScopedLock hold(&lock);
    // Closed directly, because CloseLocked could refuse.
    file.Close();
    isOpen = false;
}

bool FileHandle::Open(uint32_t bits) {
    ScopedLock hold(&lock);
    return OpenLocked(bits);
}

bool FileHandle::OpenLocked(uint32_t bits) {
    bits &= FileAccessReadWrite;
    // Enough access already: the open file and its position stay as they are.
    if (isOpen && (access & bits) == bits) {
        return true;
    }
    // Reopening would pull the file from under the streams that share it.
    if (!CloseLocked()) {
        return false;
    }
    // Bits accumulate: a handle open for reading (1) and asked to write (2) reopens with 3, so
    // reading still works.
    access |= bits;
    const char* path = fileSpec.Text().Text();
    platform::PathRule rule = fileSpec.ParentRule();
    file = platform::File::Open(path, ModeFor(access), nullptr, rule);
    if (!file.IsOpen() && (access & FileAccessWrite)) {
        // Only a missing file is created: an existing one keeps its bytes.
        if (platform::MakeFile(path, platform::CreateMode::KeepExisting, rule)) {
            platform::OpenMode mode =
                access == FileAccessWrite ? platform::OpenMode::Write : platform::OpenMode::ReadWrite;
            file = platform::File::Open(path, mode, nullptr, rule);
        }
    }
    isOpen = file.IsOpen();
    if (isOpen) {
        fileSpec.valid = true;
        position = 0;
    }
    return isOpen;
}

bool FileHandle::Close() {
    ScopedLock hold(&lock);
    return CloseLocked();
}

bool FileHandle::CloseLocked() {
    if (!isOpen) {
        return true;
    }
    // More than one reference means another holder may still be using the file.
    if (count.load(std::memory_order_relaxed) > 1) {
        return false;
    }
    file.Close();
    isOpen = false;
    return true;
}

int FileHandle::Read(void* dst, int pos, int n) {
    if (!dst || n <= 0 || pos < 0) {
        return 0;
    }
    ScopedLock hold(&lock);
    if (!isOpen && !OpenLocked(FileAccessRead)) {
        return 0;
    }
    // A file open for writing only is not reopened here, whereas Write does widen a read-only one.
    if (!(access & FileAccessRead)) {
        return 0;
    }
    int64_t got = file.Read(dst, size_t(n), pos);
    if (got < 0) {
        return 0;
    }
    position = int32_t(std::min<int64_t>(pos + got, INT_MAX));
    return int(got);
}

int FileHandle::Write(const void* src, int pos, int n) {
    if (!src || n <= 0 || pos < 0) {
        return 0;
    }
    ScopedLock hold(&lock);
    // Asks for both bits, so later reads work on the same open file.
    if ((!isOpen || !(access & FileAccessWrite)) && !OpenLocked(FileAccessReadWrite)) {
        return 0;
    }
    int64_t done = file.Write(src, size_t(n), pos);
    if (done < 0) {
        return 0;
    }
    position = int32_t(std::min<int64_t>(pos + done, INT_MAX));
    return int(done);
}

int FileHandle::ReadAsync(void* dst, int pos, int n, void* request) {
    (void)request;
    if (!dst || n <= 0 || pos < 0) {
        return -1;
    }
    ScopedLock hold(&lock);
    if ((!isOpen && !OpenLocked(FileAccessRead)) || !(access & FileAccessRead)) {
        return -1;
    }
    // Records the requested offset itself, not the end of the range.
    position = pos;
    return 0;
}

void FileHandle::Release() {
    // fetch_sub returns the count before the decrement, so 1 marks the last reference. The caller
    // must not touch the handle afterwards.
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

int FileHandle::Size() {
    ScopedLock hold(&lock);
    if (!isOpen) {
        return 0;
    }
    int64_t size = file.Size();
    return size < 0 ? 0 : int(std::min<int64_t>(size, INT_MAX));
}

int FileHandle::Tell() {
    ScopedLock hold(&lock);
    return isOpen ? position : 0;
}

bool FileHandle::Seek(int offset, bool absolute) {
    ScopedLock hold(&lock);
    if (!isOpen) {
        return false;
    }
    // Summed in 64 bits so that 2000000000 + 2000000000 is refused below instead of overflowing; a
    // refused seek leaves the position unchanged.
    int64_t target = absolute ? int64_t(offset) : int64_t(position) + offset;
    if (target < 0 || target > INT_MAX) {
        return false;
    }
    position = int32_t(target);
    return true;
}

bool FileHandle::IsOpen() {
    ScopedLock hold(&lock);
    return isOpen;
}

uint32_t FileHandle::Access() {
    ScopedLock hold(&lock);
    return access;
}
