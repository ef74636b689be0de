/*
 * Moves bytes and typed values between memory and a window of a reference-counted file handle. Raw
 * reads and writes meet in Transfer, which clamps them to the window and splits them between one
 * optional in-memory cache and the file. Typed values are assembled byte by byte on top of Read
 * and Write, and composites on top of those, so position handling lives in few places. A changed
 * cache reaches the file only through FlushCache, which therefore has to run before the handle is
 * given up or another range is cached.
 */
#include "framework/Stream.h"

#include "framework/Memory.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <type_traits>

namespace {

// Only sizes 2, 4 and 8 are defined, so using the element templates with a type of another size
// fails to compile.
template <size_t N> struct UnsignedOf;
template <> struct UnsignedOf<2> { using Type = uint16_t; };
template <> struct UnsignedOf<4> { using Type = uint32_t; };
template <> struct UnsignedOf<8> { using Type = uint64_t; };

template <class T> using Bits = typename UnsignedOf<sizeof(T)>::Type;

template <class T> T FromBytes(const uint8_t* bytes, bool big) {
    Bits<T> bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // The shift gives each byte its place in the value, whatever the machine's own order.
        // Bytes 12 34 (hex) read as big-endian get shifts 8 and 0 and give 0x1234; as
        // little-endian they get 0 and 8 and give 0x3412.
        size_t shift = 8 * (big ? sizeof(T) - 1 - i : i);
        // The byte is widened before the shift, because an 8-byte value needs shifts up to 56,
        // more than an int can take.
        bits |= Bits<T>(Bits<T>(bytes[i]) << shift);
    }
    return std::bit_cast<T>(bits);
}

template <class T> void ToBytes(T value, uint8_t* bytes, bool big) {
    Bits<T> bits = std::bit_cast<Bits<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        size_t shift = 8 * (big ? sizeof(T) - 1 - i : i);
        bytes[i] = uint8_t(bits >> shift);
    }
}

bool IsNative(bool big) {
    return big == (std::endian::native == std::endian::big);
}

// Keeps the low 16 bits of a stored coordinate, sign-extended.
int32_t Low16(int32_t value) {
    // For example 98304 (0x18000) keeps 0x8000 and becomes -32768, while 65537 becomes 1.
    return int16_t(uint16_t(uint32_t(value) & 0xFFFF));
}

} // namespace

Stream::Stream(FileHandle* file) : file(file) {
    if (file) {
        file->AddRef();
    }
}

// Each copy holds its own reference and moves its own position from here on. Changes still waiting
// in the other stream's cache are not in the file until that stream flushes.
Stream::Stream(const Stream& other)
    : file(other.file), position(other.position), start(other.start), length(other.length),
      bounded(other.bounded) {
    if (file) {
        file->AddRef();
    }
}

// No AddRef follows the creation, here or in AttachNewFile: the one Release in ReleaseFile
// accounts for the new handle.
Stream::Stream(const FileSpec& fileSpec, TypeCode type, TypeCode creator)
    : file(new FileHandle(fileSpec, type, creator)) {}

Stream::~Stream() {
    // The flush comes first because writing a changed cache back needs the file handle.
    FlushCache();
    ReleaseFile();
}

void Stream::ReleaseFile() {
    if (file) {
        file->Release();
        file = nullptr;
    }
}

// The old file gets its pending cache bytes before its handle goes. Position and window are left
// as they were, and the returned pointer carries no extra reference for the caller.
FileHandle* Stream::AttachNewFile(const FileSpec& fileSpec) {
    FlushCache();
    ReleaseFile();
    file = new FileHandle(fileSpec, TypeCode::Unknown, TypeCode::Unknown);
    return file;
}

void Stream::AttachFile(FileHandle* handle) {
    FlushCache();
    if (handle) {
        // Taken before the old handle is released: if the same handle is attached again, releasing
        // first could drop its last reference.
        handle->AddRef();
    }
    ReleaseFile();
    file = handle;
}

// Window and position.

void Stream::SetStart(int offset) {
    // The position is not moved, so Tell can be negative until a Seek clamps it into the new
    // window.
    start = std::max(offset, 0);
}

void Stream::SetLength(int n) {
    length = std::max(n, 0);
    // From now on Size reports this length without asking the file, even where the file ends
    // earlier.
    bounded = true;
}

int64_t Stream::WindowEnd() const {
    // Positions are int32 file offsets: an unbounded window far into a file stops at the largest.
    return std::min<int64_t>(int64_t(start) + length, INT_MAX);
}

int64_t Stream::Remaining() const {
    // The position can lie behind the end after SetLength shortened the window; that counts as
    // nothing left, not as a negative amount.
    return std::max<int64_t>(WindowEnd() - position, 0);
}

int Stream::Size() const {
    if (bounded) {
        return length;
    }
    int fileSize = file ? file->Size() : 0;
    return std::max(fileSize - start, 0);
}

void Stream::Seek(int offset, bool fromStart) {
    // Summed in 64 bits so that a large offset cannot overflow before the clamp. The clamp's
    // bounds are in order because start and length are never negative.
    int64_t target = int64_t(offset) + (fromStart ? start : position);
    position = int32_t(std::clamp<int64_t>(target, start, WindowEnd()));
}

int Stream::AppendToString(String& s, int max) {
    if (!file || !file->Open(FileAccessRead)) {
        return 0;
    }
    // Size is used here rather than Remaining, since for an unbounded window Remaining is not
    // limited by the file and would ask for a huge buffer. With Size 100, Tell 90 and max 50, 10
    // bytes are wanted.
    int64_t want = std::min<int64_t>(max, int64_t(Size()) - Tell());
    int old = s.Length();
    if (want <= 0 || want > String::MaxCapacity - old) {
        return 0;
    }
    char* text = s.GetBuffer(int(old + want));
    if (!text) {
        return 0;
    }
    // GetBuffer may have moved the block but keeps the old text, so the new bytes go in behind it.
    // The count returned is of bytes read, even if a NUL among them ends the text sooner.
    int got = std::max(Read(text + old, int(want)), 0);
    text[old + got] = '\0';
    s.ReleaseBuffer();
    return got;
}

// Raw transfer.

bool Stream::InCache(int64_t offset) const {
    // Both ends are inclusive file offsets, not offsets within the window.
    return cache && offset >= cacheFirst && offset <= cacheLast;
}

int Stream::Read(void* dst, int n) {
    return dst && n > 0 ? Transfer(static_cast<uint8_t*>(dst), nullptr, n) : 0;
}

int Stream::Write(const void* src, int n) {
    return src && n > 0 ? Transfer(nullptr, static_cast<const uint8_t*>(src), n) : 0;
}

// Moves n bytes at the position into `readInto` or out of `writeFrom`: the part in the cache there,
// the rest through the file.
int Stream::Transfer(uint8_t* readInto, const uint8_t* writeFrom, int n) {
    int want = int(std::min<int64_t>(n, Remaining()));
    if (want <= 0) {
        return 0;
    }
    int64_t at = position;
    int done = 0;
    // Each pass handles one run that lies wholly inside or outside the cache. With bytes 100 to
    // 199 cached, a request for 150 bytes at 90 takes 10 from the file, 100 from the cache and 40
    // from the file again.
    while (done < want) {
        int left = want - done;
        if (InCache(at)) {
            int piece = int(std::min<int64_t>(left, int64_t(cacheLast) - at + 1));
            uint8_t* cached = cache + (at - cacheFirst);
            if (readInto) {
                std::memcpy(readInto + done, cached, size_t(piece));
            } else {
                std::memcpy(cached, writeFrom + done, size_t(piece));
                // Cached writes stop here; this flag is what makes FlushCache carry them to the
                // file.
                cacheDirty = true;
            }
            done += piece;
            at += piece;
            continue;
        }
        // Through the file up to the cache when it lies ahead, else to the end of the request.
        int piece = left;
        if (cache && at < cacheFirst) {
            piece = int(std::min<int64_t>(left, int64_t(cacheFirst) - at));
        }
        int moved = !file      ? 0
                    : readInto ? file->Read(readInto + done, int(at), piece)
                               : file->Write(writeFrom + done, int(at), piece);
        done += moved;
        // A short transfer ends the request, since going on would leave a gap in the caller's
        // data. Without a file the count is 0 and the loop ends here too.
        if (moved < piece) {
            break;
        }
        at += piece;
    }
    position += want;
    return done;
}

// Copies the cached head of the request at once and asks the file for the rest. With bytes 100 to
// 199 cached, 80 bytes at 150 means 50 copied now and 30 requested from offset 200. The copied
// bytes are not part of the return value, and a request met wholly from the cache returns 0.
int Stream::ReadAsync(void* dst, int n, void* request) {
    if (!dst || n <= 0) {
        return 0;
    }
    int want = int(std::min<int64_t>(n, Remaining()));
    if (want <= 0) {
        return 0;
    }
    int64_t at = position;
    int fromCache = 0;
    if (InCache(at)) {
        fromCache = int(std::min<int64_t>(want, int64_t(cacheLast) - at + 1));
        std::memcpy(dst, cache + (at - cacheFirst), size_t(fromCache));
    }
    // Moved before the request is issued, so a following call continues behind this one whatever
    // the file returns.
    position += want;
    if (fromCache == want) {
        return 0;
    }
    if (!file) {
        return -1;
    }
    return file->ReadAsync(static_cast<uint8_t*>(dst) + fromCache, int(at + fromCache), want - fromCache,
                           request);
}

// The offset counts from the window's start. The returned block belongs to the stream and is gone
// after the next FlushCache or LoadCache. Only Write marks it as changed, so bytes altered through
// the pointer alone are not written back.
uint8_t* Stream::LoadCache(int offset, int size) {
    FlushCache();
    if (!file || !file->Open(FileAccessRead)) {
        return nullptr;
    }
    int64_t end = std::min<int64_t>(file->Size(), WindowEnd());
    // An offset behind the end is pulled back to the last byte. With an end of 100, offset 98 and
    // size 10 cache bytes 98 and 99, and offset 500 caches byte 99 alone. An empty file gives -1
    // here, which the check below turns into null.
    int64_t first = std::min<int64_t>(std::max<int64_t>(int64_t(start) + offset, 0), end - 1);
    int64_t n = std::min<int64_t>(std::max(size, 0), end - first);
    if (n <= 0 || first < 0) {
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(AllocateMemory(int(n)));
    if (!block) {
        return nullptr;
    }
    int got = file->Read(block, int(first), int(n));
    if (got <= 0) {
        FreeMemory(block);
        return nullptr;
    }
    // Only the bytes that came are cached.
    cache = block;
    cacheFirst = int32_t(first);
    // Inclusive, and based on what arrived: 40 bytes from offset 200 give a last offset of 239.
    cacheLast = int32_t(first + got - 1);
    // A relative seek by 0 leaves a position inside the window alone and clamps one that the
    // window has moved away from.
    Seek(0, false);
    return cache;
}

void Stream::FlushCache() {
    if (!cache) {
        return;
    }
    if (cacheDirty && file) {
        // The whole cached range is written, not just the changed bytes; the +1 follows from the
        // inclusive last offset.
        file->Write(cache, cacheFirst, cacheLast - cacheFirst + 1);
    }
    FreeMemory(cache);
    cache = nullptr;
    cacheDirty = false;
    cacheFirst = 0;
    cacheLast = -1;
}

// Element values.

template <class T> int Stream::ReadValue(T* value, ByteOrder order) {
    uint8_t bytes[sizeof(T)];
    int got = Read(bytes, int(sizeof(T)));
    // On a short read the caller's value stays untouched, and the smaller count returned is the
    // only sign of it.
    if (value && got == int(sizeof(T))) {
        *value = FromBytes<T>(bytes, order == ByteOrder::Big);
    }
    return got;
}

template <class T> int Stream::ReadValues(T* values, int* count, ByteOrder order) {
    if (!values || !count || *count <= 0) {
        if (count) {
            *count = 0;
        }
        return 0;
    }
    // Limits the count so that the byte total still fits an int.
    int asked = std::min<int>(*count, INT_MAX / int(sizeof(T)));
    int got = std::max(Read(values, asked * int(sizeof(T))), 0);
    // A trailing partial element is not counted: 10 bytes of 4-byte values make 2 elements and a
    // return of 8, though the position has moved past the extra bytes.
    int complete = got / int(sizeof(T));
    bool big = order == ByteOrder::Big;
    if (!IsNative(big)) {
        auto* bytes = reinterpret_cast<uint8_t*>(values);
        for (int i = 0; i < complete; ++i) {
            // Converting in place works because FromBytes gathers all the bytes of an element
            // before the result is stored over them.
            values[i] = FromBytes<T>(bytes + size_t(i) * sizeof(T), big);
        }
    }
    *count = complete;
    return complete * int(sizeof(T));
}

template <class T> int Stream::WriteValue(T value, ByteOrder order) {
    uint8_t bytes[sizeof(T)];
    ToBytes(value, bytes, order == ByteOrder::Big);
    return Write(bytes, int(sizeof(T)));
}

template <class T> int Stream::WriteValues(const T* values, int* count, ByteOrder order) {
    if (!values || !count || *count <= 0) {
        if (count) {
            *count = 0;
        }
        return 0;
    }
    // Converted through a scratch block: the caller's array is never touched.
    constexpr int chunk = 256;
    uint8_t scratch[chunk * sizeof(T)];
    bool big = order == ByteOrder::Big;
    int asked = std::min<int>(*count, INT_MAX / int(sizeof(T)));
    int64_t total = 0;
    for (int i = 0; i < asked;) {
        // 600 elements go out as blocks of 256, 256 and 88.
        int k = std::min(chunk, asked - i);
        for (int j = 0; j < k; ++j) {
            ToBytes(values[i + j], scratch + size_t(j) * sizeof(T), big);
        }
        int bytes = k * int(sizeof(T));
        int put = std::max(Write(scratch, bytes), 0);
        total += put;
        // After a short write the later blocks are not tried; the total so far is rounded down to
        // whole elements for the count.
        if (put < bytes) {
            break;
        }
        i += k;
    }
    *count = int(total / int64_t(sizeof(T)));
    return *count * int(sizeof(T));
}

// The element operations of both kinds differ only in the byte order they pass on.
// clang-format off
#define STREAM_ELEMENT_OPERATIONS(Class, order)                                                             \
    int Class::ReadDoubles(double* values, int* count) { return ReadValues(values, count, order); }         \
    int Class::ReadDouble(double* value) { return ReadValue(value, order); }                                \
    int Class::ReadFloats(float* values, int* count) { return ReadValues(values, count, order); }           \
    int Class::ReadFloat(float* value) { return ReadValue(value, order); }                                  \
    int Class::ReadLongs(int32_t* values, int* count) { return ReadValues(values, count, order); }          \
    int Class::ReadLong(int32_t* value) { return ReadValue(value, order); }                                 \
    int Class::ReadShorts(int16_t* values, int* count) { return ReadValues(values, count, order); }         \
    int Class::ReadShort(int16_t* value) { return ReadValue(value, order); }                                \
    int Class::WriteDoubles(const double* values, int* count) { return WriteValues(values, count, order); } \
    int Class::WriteDouble(double value) { return WriteValue(value, order); }                               \
    int Class::WriteFloats(const float* values, int* count) { return WriteValues(values, count, order); }   \
    int Class::WriteFloat(float value) { return WriteValue(value, order); }                                 \
    int Class::WriteLongs(const int32_t* values, int* count) { return WriteValues(values, count, order); }  \
    int Class::WriteLong(int32_t value) { return WriteValue(value, order); }                                \
    int Class::WriteShorts(const int16_t* values, int* count) { return WriteValues(values, count, order); } \
    int Class::WriteShort(int16_t value) { return WriteValue(value, order); }
// clang-format on

STREAM_ELEMENT_OPERATIONS(Stream, ByteOrder::Little)
STREAM_ELEMENT_OPERATIONS(BigEndianStream, ByteOrder::Big)

#undef STREAM_ELEMENT_OPERATIONS

// Composite values, built on the element operations so that both byte orders follow.

int Stream::ReadTypeCode(TypeCode* value) {
    uint8_t bytes[4];
    int got = Read(bytes, 4);
    if (value && got == 4) {
        // File order is reading order, in either kind of stream.
        *value = TypeCode(FromBytes<uint32_t>(bytes, false));
    }
    return got;
}

int Stream::WriteTypeCode(const TypeCode* value) {
    if (!value) {
        return 0;
    }
    uint8_t bytes[4];
    // The same fixed order as in ReadTypeCode, so a code written by one kind of stream reads back
    // in the other.
    ToBytes(value->value, bytes, false);
    return Write(bytes, 4);
}

int Stream::ReadString(String& s) {
    int32_t stored = 0;
    int got = ReadLong(&stored);
    if (got != 4) {
        // With an incomplete length the string is left as it was.
        return got;
    }
    // The length comes from the file: never reserve more than the window still holds.
    int want = int(std::clamp<int64_t>(stored, 0, std::max<int64_t>(int64_t(Size()) - Tell(), 0)));
    // A negative stored length has become 0 by now, and one of 1000 with 96 bytes left has become
    // 96.
    char* text = s.GetBuffer(want);
    if (!text) {
        s.Empty();
        return 4;
    }
    int read = want > 0 ? std::max(Read(text, want), 0) : 0;
    // The buffer may still hold older, longer text; this NUL cuts it off before ReleaseBuffer
    // measures the length.
    text[read] = '\0';
    s.ReleaseBuffer();
    return 4 + read;
}

int Stream::WriteString(const String& s) {
    // The length goes through the virtual WriteLong and so takes the stream's byte order. No NUL
    // is written, and an empty string is just the 4 length bytes.
    int done = WriteLong(s.Length());
    if (s.Length() > 0) {
        done += Write(s.Text(), s.Length());
    }
    return done;
}

int Stream::ReadRgb(Rgb* value) {
    uint8_t bytes[3] = {};
    int got = Read(bytes, 3);
    if (value) {
        uint8_t* fields[3] = {&value->red, &value->green, &value->blue};
        // Components that arrived are stored even when the read falls short, yet the result is
        // then 0, so a caller has to check it before using the colour.
        for (int i = 0; i < got; ++i) {
            *fields[i] = bytes[i];
        }
    }
    return got == 3 ? 3 : 0;
}

int Stream::WriteRgb(const Rgb* value) {
    if (!value) {
        return 0;
    }
    uint8_t bytes[3] = {value->red, value->green, value->blue};
    return Write(bytes, 3);
}

int Stream::ReadRect(Rect* value) {
    int32_t sides[4] = {};
    int count = 4;
    // ReadLongs lowers the count to the sides that arrived whole. Those are stored below, but only
    // all four give a result of 16.
    ReadLongs(sides, &count);
    if (value) {
        int32_t* fields[4] = {&value->left, &value->top, &value->right, &value->bottom};
        for (int i = 0; i < count; ++i) {
            *fields[i] = sides[i];
        }
    }
    return count == 4 ? 16 : 0;
}

int Stream::WriteRect(const Rect* value) {
    if (!value) {
        return 0;
    }
    // The order has to match the one ReadRect stores by.
    int32_t sides[4] = {value->left, value->top, value->right, value->bottom};
    int count = 4;
    return WriteLongs(sides, &count);
}

int Stream::ReadPoint(Point* value) {
    int32_t xy[2] = {};
    int count = 2;
    ReadLongs(xy, &count);
    if (value) {
        if (count > 0) {
            value->x = Low16(xy[0]);
        }
        if (count > 1) {
            value->y = Low16(xy[1]);
        }
    }
    return count == 2 ? 8 : 0;
}

int Stream::WritePoint(const Point* value) {
    if (!value) {
        return 0;
    }
    // Each coordinate takes a full 4 bytes, but only values from -32768 to 32767 come back
    // unchanged from ReadPoint.
    int32_t xy[2] = {value->x, value->y};
    int count = 2;
    return WriteLongs(xy, &count);
}
