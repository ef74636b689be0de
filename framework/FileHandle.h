#pragma once

#include "framework/FileSpec.h"
#include "framework/Mutex.h"
#include "framework/TypeCode.h"
#include "platform/File.h"

#include <atomic>
#include <cstdint>

enum FileAccess : uint32_t {
    FileAccessRead = 1,
    FileAccessWrite = 2,
    FileAccessReadWrite = 3,
};

// One open file behind any number of streams: opened on demand with the access the first transfer
// needs, shared by reference count, and locked for each operation, because the mixer thread reads
// entries of the media file through the same handle as the main thread.
class FileHandle {
public:
    FileHandle(const FileSpec& fileSpec, TypeCode type, TypeCode creator);
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Bytes transferred at `pos`; 0 on a bad argument or when the file cannot be opened.
    virtual int Read(void* dst, int pos, int n);
    virtual int Write(const void* src, int pos, int n);
    // Never transfers anything: 0, or -1 for a bad argument or a file that cannot be read.
    virtual int ReadAsync(void* dst, int pos, int n, void* request);
    // Drops one reference; the last one deletes the handle.
    virtual void Release();
    virtual ~FileHandle();

    void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
    int Count() const { return count.load(std::memory_order_relaxed); }

    // True when the file is open with at least `bits`. A reopen for further bits is refused while
    // other references share the handle.
    bool Open(uint32_t bits);
    // Refused (false) while other references share the handle.
    bool Close();
    // The file's size; 0 when closed. Does not open the file.
    int Size();
    int Tell();
    bool Seek(int offset, bool absolute);

    bool IsOpen();
    uint32_t Access();
    const FileSpec& Spec() const { return fileSpec; }

    TypeCode type;
    TypeCode creator;

private:
    bool OpenLocked(uint32_t bits);
    bool CloseLocked();

    platform::File file;
    FileSpec fileSpec;
    bool isOpen = false;
    uint32_t access = 0;
    int32_t position = 0;
    std::atomic<int32_t> count{1};
    Mutex lock;
};
