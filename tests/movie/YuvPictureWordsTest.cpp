/*
 * Holds the arithmetic that makes 15 and 16-bit pixel words to the lookup tables it stands in for.
 * The first test runs through every sample triple, for the scalar form and, where the machine has
 * AVX2, for the vector rows. The second converts whole pictures twice, with AVX2 reported as
 * present and as absent, and compares the complete surfaces. The match must be exact, as the same
 * picture may pass through either path.
 */
#include "movie/video/YuvPictureWords.h"

#include "graphics/ColorConverter.h"
#include "graphics/Surface.h"
#include "movie/video/YuvPicture.h"
#include "platform/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Both answers are needed: that the vector rows are available and that the real processor has
// AVX2. The first test calls the row function directly, and without AVX2 its instructions would
// fault.
bool MachineHasAvx2() {
    return HaveWordRowAvx2() && platform::DetectCpuFeatures().avx2;
}

// The table word of a triple, byte-swapped when asked.
uint16_t TableWord(const uint16_t* table, int y, int cb, int cr, bool swap) {
    // The index keeps 5 bits of each chroma and 6 of luma, so samples share cells: Y 100 to 103
    // all give 25. The arithmetic has to reproduce these steps and not a finer result.
    uint16_t w = table[(cb >> 3) << 11 | (cr >> 3) << 6 | y >> 2];
    return swap ? uint16_t(w >> 8 | w << 8) : w;
}

// Every Y, Cb, Cr triple under every matrix, RGB555 and RGB565: the arithmetic and its vector form
// give the table's word.
TEST(YuvPictureWordsTest, EveryTripleGivesTheTablesWord) {
    const bool vector = MachineHasAvx2();
    // One row of 256 pixels: each chroma sample serves two pixels, and each pixel takes two output
    // bytes.
    std::vector<uint8_t> luma(256), cb(128), cr(128), out(512);
    for (int i = 0; i < 256; ++i) {
        luma[size_t(i)] = uint8_t(i);
    }
    for (int matrix = 0; matrix < 8; ++matrix) {
        ColorConverter converter(matrix);
        ColorConverter::CellTerms cells;
        // The terms come from the converter that also makes the tables, so both sides work from
        // the same matrix.
        ASSERT_TRUE(converter.TableCellTerms(&cells));
        for (bool sixBitGreen : {false, true}) {
            const uint16_t* table = sixBitGreen ? converter.Rgb16Table(true) : converter.Rgb15Table(true);
            ASSERT_NE(table, nullptr);
            YuvWordTerms terms, swapped;
            ASSERT_TRUE(MakeYuvWordTerms(cells, sixBitGreen, false, &terms)) << matrix;
            ASSERT_TRUE(MakeYuvWordTerms(cells, sixBitGreen, true, &swapped));
            for (int b = 0; b < 256; ++b) {
                for (int r = 0; r < 256; ++r) {
                    for (int y = 0; y < 256; ++y) {
                        // With 16 matrix and format pairs this runs about 268 million times, so
                        // the test framework is called only on a mismatch.
                        if (YuvWord(terms, y, b, r) != TableWord(table, y, b, r, false)) {
                            FAIL() << "matrix " << matrix << " green6 " << sixBitGreen << " Y " << y << " Cb "
                                   << b << " Cr " << r;
                        }
                    }
                    if (!vector) {
                        continue;
                    }
                    // Chroma is constant along the row while luma runs from 0 to 255, so a single
                    // call covers every luma value of this Cb and Cr pair.
                    std::memset(cb.data(), b, cb.size());
                    std::memset(cr.data(), r, cr.size());
                    for (const YuvWordTerms* t : {&terms, &swapped}) {
                        // The null pointers leave out the second row. The return value is the
                        // number of pixels written; it must be the full 256, or stale output from
                        // the last call would be compared.
                        ASSERT_EQ(WriteWordRowsAvx2(*t, out.data(), nullptr, luma.data(), nullptr, cb.data(),
                                                    cr.data(), 0, 256),
                                  256);
                        for (int y = 0; y < 256; ++y) {
                            // Reads the word low byte first; for the swapped terms the table's
                            // word is swapped to match.
                            uint16_t got = uint16_t(out[size_t(2 * y)] | out[size_t(2 * y + 1)] << 8);
                            if (got != TableWord(table, y, b, r, t->swapWords)) {
                                FAIL() << "vector: matrix " << matrix << " green6 " << sixBitGreen << " Y "
                                       << y << " Cb " << b << " Cr " << r << " swapped " << t->swapWords;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Whole conversions through the picture, with and without the vector form: the same bytes at every
// rect offset and width (odd columns, remainders below a step), frames and fields, 4:2:0 and 4:2:2,
// every 15/16-bit format, and nothing outside the rect written.
TEST(YuvPictureWordsTest, PictureConversionsMatchTheTablePath) {
    if (!MachineHasAvx2()) {
        GTEST_SKIP() << "no AVX2 on this machine";
    }
    std::mt19937 rng(17);
    const PixelFormat formats[] = {Rgb555, Rgb565, Rgb555Swapped, Rgb565Swapped};
    for (int chroma : {1, 2}) {
        // Five by three macroblocks make 80 by 48 luma samples.
        DisplayPicture p(5, 3, chroma);
        p.SetColorConverter(nullptr); // the default matrix
        for (int plane = 0; plane < 3; ++plane) {
            int lines = plane == 0 ? p.LumaHeight() : p.ChromaHeight();
            int stride = plane == 0 ? p.lumaStride : p.chromaStride;
            for (int i = 0; i < lines * stride; ++i) {
                // Extremes often, to reach the clamps.
                uint32_t v = rng();
                // One sample in five becomes an extreme, with bit 3 choosing between 0 and 255;
                // the others take higher bits of the same random number.
                p.planes[plane][i] = v % 5 == 0 ? uint8_t(v & 8 ? 255 : 0) : uint8_t(v >> 8);
            }
        }
        for (PixelFormat format : formats) {
            int depth = format == Rgb555 || format == Rgb555Swapped ? 15 : 16;
            // Here -1 stands for a whole frame, 0 and 1 for the field shown.
            for (int field : {-1, 0, 1}) {
                p.progressiveFrame = field < 0;
                p.shownField = field < 0 ? 0 : field;
                // Rects reaching past the surface's top-left start at odd picture lines and columns.
                for (int top : {2, -3}) {
                    for (int left : {0, 1, 6, -1}) {
                        // The widths lie on and around multiples of 16, and the last one always
                        // brings the right edge to column 80.
                        for (int width : {1, 15, 16, 17, 33, 47, 80 - left}) {
                            Rect rect = Rect::FromXywh(left, top, width, 40);
                            std::vector<uint8_t> result[2];
                            for (bool vector : {false, true}) {
                                // Starts from the real features and changes only the AVX2 flag, so
                                // any other choice based on the processor is the same in both
                                // runs.
                                platform::CpuFeatures features = platform::DetectCpuFeatures();
                                features.avx2 = vector;
                                platform::InjectCpu(platform::CpuClass586, features);
                                Surface s(Rect::FromXywh(0, 0, 84, 44), depth, nullptr, SurfaceKind::Memory,
                                          format);
                                ASSERT_TRUE(s.HasPixels());
                                for (int y = 0; y < 44; ++y) {
                                    std::memset(s.Row(y), 0xA5, size_t(s.RowBytes()));
                                }
                                p.Convert(&s, rect);
                                platform::ClearInjectedCpu();
                                for (int y = 0; y < 44; ++y) {
                                    // Keeps every byte of the surface, not just the rect, so a
                                    // stray write by one path shows up as a difference.
                                    result[vector].insert(result[vector].end(), s.Row(y),
                                                          s.Row(y) + s.RowBytes());
                                }
                            }
                            // (A rect left of the surface converts nothing.)
                            ASSERT_TRUE(left + width <= 0 ||
                                        size_t(std::count(result[1].begin(), result[1].end(), 0xA5)) !=
                                            result[1].size())
                                << "nothing converted: chroma " << chroma << " field " << field << " left "
                                << left << " width " << width << " top " << top;
                            // The check above matters here: two surfaces that were never written
                            // would also be equal.
                            ASSERT_EQ(result[0], result[1])
                                << "chroma " << chroma << " format " << format << " field " << field
                                << " left " << left << " width " << width << " top " << top;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
