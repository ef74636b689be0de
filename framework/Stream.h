#pragma once

#include "framework/FileHandle.h"
#include "framework/Geometry.h"
#include "framework/Rgb.h"
#include "framework/String.h"
#include "framework/TypeCode.h"

#include <cstdint>

// A cursor over a window of a file, with typed reads and writes. Integers and floating-point
// values are little-endian; BigEndianStream overrides only the element operations, and since the
// composite ones (strings, rectangles, points) go through them virtually, they follow. Every read
// and write returns the bytes done; a read at the window's end returns 0.
class Stream {
public:
    // The length of a window that runs to the end of the file.
    static constexpr int32_t Unbounded = 0x3FFFFFFF;

    explicit Stream(FileHandle* file = nullptr);
    // Shares the other's handle, position and window; not its cache.
    Stream(const Stream& other);
    // On a new handle for the file, not yet opened.
    Stream(const FileSpec& fileSpec, TypeCode type, TypeCode creator);
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream();

    // Copies part of the window into memory, so that reads and writes there do not reach the file.
    virtual uint8_t* LoadCache(int offset, int size);
    // Writes a changed cache back and drops it.
    virtual void FlushCache();

    virtual int ReadTypeCode(TypeCode* value);
    // A u32 length and that many bytes; the text ends at the first NUL. A length beyond what the
    // window holds reads only what is there.
    virtual int ReadString(String& s);
    virtual int ReadRgb(Rgb* value);
    virtual int ReadRect(Rect* value);
    // Keeps the low 16 bits of each stored coordinate, sign-extended.
    virtual int ReadPoint(Point* value);
    // Array operations: `*count` elements asked for, complete elements done on return.
    virtual int ReadDoubles(double* values, int* count);
    virtual int ReadDouble(double* value);
    virtual int ReadFloats(float* values, int* count);
    virtual int ReadFloat(float* value);
    virtual int ReadLongs(int32_t* values, int* count);
    virtual int ReadLong(int32_t* value);
    virtual int ReadShorts(int16_t* values, int* count);
    virtual int ReadShort(int16_t* value);
    // Reads up to n bytes of what is left of the window. The position advances by the bytes
    // asked for (after clamping to the window), also when the file delivered fewer.
    virtual int Read(void* dst, int n);
    // Reads nothing from the file; 0, or -1 without a file.
    virtual int ReadAsync(void* dst, int n, void* request);

    virtual int WriteTypeCode(const TypeCode* value);
    virtual int WriteString(const String& s);
    virtual int WriteRgb(const Rgb* value);
    virtual int WriteRect(const Rect* value);
    virtual int WritePoint(const Point* value);
    virtual int WriteDoubles(const double* values, int* count);
    virtual int WriteDouble(double value);
    virtual int WriteFloats(const float* values, int* count);
    virtual int WriteFloat(float value);
    virtual int WriteLongs(const int32_t* values, int* count);
    virtual int WriteLong(int32_t value);
    virtual int WriteShorts(const int16_t* values, int* count);
    virtual int WriteShort(int16_t value);
    virtual int Write(const void* src, int n);

    // Releases the current handle and takes a new, unopened one for the file.
    FileHandle* AttachNewFile(const FileSpec& fileSpec);
    // Releases the current handle and shares `handle` (null leaves the stream without a file).
    void AttachFile(FileHandle* handle);
    FileHandle* File() const { return file; }

    int Start() const { return start; }
    void SetStart(int offset);
    void SetLength(int n);
    // The window's length; for a window that runs to the end, the file's size past its start.
    int Size() const;
    int Tell() const { return position - start; }
    // Clamped to the window.
    void Seek(int offset, bool fromStart);
    // Reads min(max, what is left) bytes behind the text of `s`, which then ends at the first NUL.
    int AppendToString(String& s, int max);

protected:
    enum class ByteOrder { Little, Big };
    template <class T> int ReadValue(T* value, ByteOrder order);
    template <class T> int ReadValues(T* values, int* count, ByteOrder order);
    template <class T> int WriteValue(T value, ByteOrder order);
    template <class T> int WriteValues(const T* values, int* count, ByteOrder order);

private:
    int64_t WindowEnd() const;
    int64_t Remaining() const;
    bool InCache(int64_t offset) const;
    int Transfer(uint8_t* readInto, const uint8_t* writeFrom, int n);
    void ReleaseFile();

    FileHandle* file = nullptr;
    int32_t position = 0;
    int32_t start = 0;
    int32_t length = Unbounded;
    bool bounded = false;
    uint8_t* cache = nullptr;
    bool cacheDirty = false;
    int32_t cacheFirst = 0;
    int32_t cacheLast = -1;
};

// A stream whose integers and floating-point values are big-endian; type codes keep file order.
class BigEndianStream : public Stream {
public:
    explicit BigEndianStream(FileHandle* file = nullptr) : Stream(file) {}
    explicit BigEndianStream(const Stream& other) : Stream(other) {}

    int ReadDoubles(double* values, int* count) override;
    int ReadDouble(double* value) override;
    int ReadFloats(float* values, int* count) override;
    int ReadFloat(float* value) override;
    int ReadLongs(int32_t* values, int* count) override;
    int ReadLong(int32_t* value) override;
    int ReadShorts(int16_t* values, int* count) override;
    int ReadShort(int16_t* value) override;
    int WriteDoubles(const double* values, int* count) override;
    int WriteDouble(double value) override;
    int WriteFloats(const float* values, int* count) override;
    int WriteFloat(float value) override;
    int WriteLongs(const int32_t* values, int* count) override;
    int WriteLong(int32_t value) override;
    int WriteShorts(const int16_t* values, int* count) override;
    int WriteShort(int16_t value) override;
};
