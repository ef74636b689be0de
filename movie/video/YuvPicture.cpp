/*
 * Owns the plane memory of decoded pictures and builds horizontally interpolated copies of them.
 * Allocate sets the sizes and strides that the later steps rely on, and a picture whose allocation
 * failed is left with zero sizes and no planes. MakeHalfSampleCopy checks those sizes against the
 * target, then passes each plane line by line to the widest averaging loop the processor allows,
 * with narrower loops finishing the line.
 */
#include "movie/video/YuvPicture.h"

#include "framework/Memory.h"
#include "platform/CpuFeatures.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HALF_SAMPLE_AVX2 1
#endif

namespace {

// Largest picture the pool takes: 14-bit sizes give 1024 macroblock columns and rows.
constexpr int kMaxMacroblocks = 1024;

// Averages four bytes at once, rounding up. The masks drop bits shifted in from the neighbouring
// byte, and a byte's sum is at most 127 + 127 + 1 = 255, so nothing carries over. For bytes 5 and
// 8: 1 + 2 + 4 = 7.
inline uint32_t Average4(uint32_t a, uint32_t b) {
    return ((a | b) & 0x01010101u) + ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu);
}

// Each byte of a line becomes the average with its right neighbour; the last byte of the line reads
// the first byte after it (the next line, or a spare byte).
#if HALF_SAMPLE_AVX2
// Thirty-two bytes a step; returns the bytes done.
__attribute__((target("avx2"))) int HalfSampleLineAvx2(const uint8_t* src, uint8_t* dst, int width) {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_avg_epu8(a, b));
    }
    return x;
}
#endif

void HalfSampleLine(const uint8_t* src, uint8_t* dst, int width, bool avx2) {
    // Each loop resumes at the x where the wider one stopped. A 40-byte line with AVX2 takes one
    // step of 32, none of 16 and two of 4.
    int x = 0;
#if HALF_SAMPLE_AVX2
    if (avx2) {
        x = HalfSampleLineAvx2(src, dst, width);
    }
#else
    (void)avx2;
#endif
#if defined(__SSE2__)
    // _mm_avg_epu8 rounds as the word-wise average does.
    for (; x + 16 <= width; x += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_avg_epu8(a, b));
    }
#endif
    for (; x + 4 <= width; x += 4) {
        uint32_t a, b;
        std::memcpy(&a, src + x, 4);
        std::memcpy(&b, src + x + 1, 4);
        uint32_t r = Average4(a, b);
        std::memcpy(dst + x, &r, 4);
    }
    for (; x < width; ++x) {
        dst[x] = uint8_t((src[x] + src[x + 1] + 1) >> 1);
    }
}

void HalfSamplePlane(const uint8_t* src, uint8_t* dst, int stride, int width, int height, int first,
                     int step) {
    const bool avx2 = platform::DetectCpuFeatures().avx2;
    // With a step of 2 only the lines of one field are written; the others in dst keep their
    // contents.
    for (int y = first; y < height; y += step) {
        HalfSampleLine(src + y * stride, dst + y * stride, width, avx2);
    }
}

} // namespace

YuvPicture::YuvPicture(int columns, int rows, int chromaFormat) {
    Allocate(columns, rows, chromaFormat);
}

YuvPicture::YuvPicture(int columns, int rows, int chromaFormat, ColorConverter* newConverter, int depth) {
    // Must precede SetColorConverter, which reads this depth to prepare the matching conversion
    // tables.
    outputDepth = depth;
    Allocate(columns, rows, chromaFormat);
    SetColorConverter(newConverter);
}

YuvPicture::~YuvPicture() {
    FreePlanes();
    ReleaseConversion();
}

void YuvPicture::FreePlanes() {
    for (uint8_t*& p : planes) {
        FreeMemory(p);
        p = nullptr;
    }
}

bool YuvPicture::Allocate(int newColumns, int newRows, int newChromaFormat) {
    FreePlanes();
    columns = rows = lumaStride = chromaStride = chromaFactor = 0;
    bounds = Rect{};
    valid = false;
    chromaFormat = newChromaFormat;
    if (newColumns <= 0 || newRows <= 0 || newColumns > kMaxMacroblocks || newRows > kMaxMacroblocks) {
        return false;
    }
    // Any format but 1 or 2 gets factor 0: the chroma planes are then just the four spare bytes,
    // yet still non-null for the check below.
    int factor = newChromaFormat == 1 ? 1 : newChromaFormat == 2 ? 2 : 0;
    // At the limit of 1024 by 1024 macroblocks this is 268435460, which still fits an int.
    int lumaBytes = 256 * newColumns * newRows + 4;
    int chromaBytes = 64 * newColumns * newRows * factor + 4;
    planes[0] = static_cast<uint8_t*>(AllocateMemory(lumaBytes));
    planes[1] = static_cast<uint8_t*>(AllocateMemory(chromaBytes));
    planes[2] = static_cast<uint8_t*>(AllocateMemory(chromaBytes));
    if (!planes[0] || !planes[1] || !planes[2]) {
        FreePlanes();
        return false;
    }
    columns = newColumns;
    rows = newRows;
    chromaFactor = factor;
    lumaStride = 16 * newColumns;
    chromaStride = factor ? 8 * newColumns : 0;
    bounds = Rect::FromXywh(0, 0, 16 * newColumns, 16 * newRows);
    valid = true;
    return true;
}

DisplayPicture::~DisplayPicture() {
    ReleaseHalfSampleCopy();
}

void DisplayPicture::ReleaseHalfSampleCopy() {
    if (halfSampleCopy) {
        halfSampleCopy->Release();
        halfSampleCopy = nullptr;
    }
}

void DisplayPicture::MakeHalfSampleCopy(DisplayPicture* target, int field) {
    if (target != halfSampleCopy) {
        // The new reference is taken before the old copy is released; passing the copy already
        // held leaves its count alone.
        if (target) {
            target->AddRef();
        }
        ReleaseHalfSampleCopy();
        halfSampleCopy = target;
    }
    // A target that does not match stays held but is not filled. Failed allocation leaves zero
    // columns, so such a target is rejected here too.
    if (!target || !HasPlanes() || target->columns != columns || target->rows != rows ||
        target->chromaFactor != chromaFactor) {
        return;
    }
    bool frame = pictureStructure == 3;
    int first = frame ? 0 : field;
    int step = frame ? 1 : 2;
    HalfSamplePlane(planes[0], target->planes[0], lumaStride, lumaStride, LumaHeight(), first, step);
    if (chromaFactor) {
        for (int c = 1; c < 3; ++c) {
            HalfSamplePlane(planes[c], target->planes[c], chromaStride, chromaStride, ChromaHeight(), first,
                            step);
        }
    }
}
