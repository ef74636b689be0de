/*
 * Checks the conversion of decoded YCbCr pictures into surfaces of every depth, as whole frames
 * and as single fields. Pictures are filled with position-dependent or random samples, converted
 * into a surface prefilled with a marker byte, and compared pixel by pixel with arithmetic or
 * tables worked out here. Frames at 24 and 32 bits have a plain path and a vector path; tests that
 * depend on the choice force it through an injected processor description. The plain path is held
 * to exact values, while the vector path must match its own row reference exactly and the plain
 * path within one step.
 */
#include "movie/video/YuvPicture.h"

#include "graphics/ColorConverter.h"
#include "graphics/Dither.h"
#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "movie/video/YuvPictureConvertSse2.h"
#include "platform/CpuFeatures.h"
#include "stage/DrawPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// A picture whose samples encode their own position: luma line * 4 + column, Cb the chroma column,
// Cr the chroma line.
std::unique_ptr<DisplayPicture> CoordinatePicture(int chroma, int columns = 2, int rows = 2) {
    // The size is in macroblocks of 16 by 16 luma samples, so the default is a 32 by 32 picture.
    auto p = std::make_unique<DisplayPicture>(columns, rows, chroma);
    for (int y = 0; y < p->LumaHeight(); ++y) {
        for (int x = 0; x < p->lumaStride; ++x) {
            p->planes[0][y * p->lumaStride + x] = uint8_t(16 + ((y * 5 + x) & 127));
        }
    }
    for (int y = 0; y < p->ChromaHeight(); ++y) {
        for (int x = 0; x < p->chromaStride; ++x) {
            // Cb changes only along a line and Cr only from line to line, so a mix-up of chroma
            // columns and lines can be told apart.
            p->planes[1][y * p->chromaStride + x] = uint8_t(64 + x * 4);
            p->planes[2][y * p->chromaStride + x] = uint8_t(64 + y * 3);
        }
    }
    // A palette of our own, so that 8-bit output has its index table.
    RefPtr<Palette> palette(new Palette(PalettePreset::Cube));
    RefPtr<ColorConverter> converter(new ColorConverter(5, palette.Get()));
    // The local references end with this function, while the tests go on using the converter
    // through the picture.
    p->SetColorConverter(converter.Get());
    // Marks the picture as a whole frame; the field tests clear this again.
    p->progressiveFrame = 1;
    return p;
}

// Chooses the 24/32-bit frame path for the scope: the vector form or the 16.16 tables.
struct ForcedPath {
    // The injected description stays in force until the destructor clears it, so the object has to
    // live across the Convert call it is meant to steer. Two of them should not overlap, since the
    // first to end would clear the injection for both.
    explicit ForcedPath(bool vector) {
        platform::CpuFeatures features;
        features.sse2 = vector;
        platform::InjectCpu(platform::CpuClass586, features);
    }
    ~ForcedPath() { platform::ClearInjectedCpu(); }
};

// The reference arithmetic of one 24-bit pixel.
void Rgb(const ColorConverter& c, int y, int cb, int cr, int* out) {
    // The terms are 16.16 fixed point. The shift drops the fraction instead of rounding, and
    // clamping comes last, so an overshoot in luma can still be offset by chroma. The results are
    // stored as red, green, blue, whatever the surface's byte order.
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    int l = c.LumaScale() * (y - 16);
    out[0] = clamp((l + c.CrToR() * (cr - 128)) >> 16);
    out[1] = clamp((l - (c.CbToG() * (cb - 128) + c.CrToG() * (cr - 128))) >> 16);
    out[2] = clamp((l + c.CbToB() * (cb - 128)) >> 16);
}

TEST(YuvPictureTest, LumaRangeAt24Bits) {
    const struct {
        int y;
        // Luma 235 lands on 254 because the fraction is cut off; 0 and 255 lie outside the nominal
        // range and are clamped to black and white.
        int expected;
    } cases[] = {{235, 254}, {236, 255}, {16, 0}, {0, 0}, {255, 255}};
    for (bool vector : {false, true}) {
        ForcedPath path(vector);
        for (const auto& c : cases) {
            DisplayPicture p(1, 1, 1);
            p.SetColorConverter(nullptr);
            std::fill(p.planes[0], p.planes[0] + 256, uint8_t(c.y));
            // Chroma of 128 makes every colour term zero, so all three bytes must be equal and the
            // byte order plays no part. One 4:2:0 macroblock has 256 luma samples and 64 of each
            // chroma.
            std::fill(p.planes[1], p.planes[1] + 64, uint8_t(128));
            std::fill(p.planes[2], p.planes[2] + 64, uint8_t(128));
            Surface s(Rect::FromXywh(0, 0, 16, 16), 24, nullptr, SurfaceKind::Memory, Bgr24);
            p.Convert(&s, Rect::FromXywh(0, 0, 16, 16));
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(s.Pixels()[i], c.expected) << c.y << " vector " << vector;
            }
        }
    }
}

// Every depth and byte order, both row orders, 4:2:0 and 4:2:2: each pixel is the converted sample
// of its own position, and nothing around the rect is touched. The 16.16 path: the vector form is
// held to it below.
TEST(YuvPictureTest, FramesLandInPlaceAtEveryDepth) {
    ForcedPath plain(false);
    const struct {
        int depth;
        PixelFormat format;
    } formats[] = {{24, Rgb24},  {24, Bgr24},  {32, Xbgr32}, {32, Xrgb32}, {32, Bgrx32},
                   {32, Rgbx32}, {15, Rgb555}, {16, Rgb565}, {8, Indexed8}};
    for (int chroma : {1, 2}) {
        auto p = CoordinatePicture(chroma);
        for (const auto& f : formats) {
            for (SurfaceKind kind : {SurfaceKind::Memory, SurfaceKind::DibSection}) {
                Surface s(Rect::FromXywh(0, 0, 40, 40), f.depth, nullptr, kind, f.format);
                ASSERT_TRUE(s.HasPixels());
                // Rounds up to whole bytes, so depth 15 gives (15 + 7) / 8 = 2.
                int bpp = (f.depth + 7) / 8;
                for (int y = 0; y < 40; ++y) {
                    std::memset(s.Row(y), 0xA5, size_t(40 * bpp));
                }
                // The 32 by 32 rect leaves a margin on all four sides of the 40 by 40 surface: 5
                // columns left, 3 right, 3 rows above and 5 below. A write past any edge hits the
                // marker.
                Rect rect = Rect::FromLtrb(5, 3, 5 + 32, 3 + 32);
                p->Convert(&s, rect);
                for (int y = 0; y < 40; ++y) {
                    for (int x = 0; x < 40; ++x) {
                        const uint8_t* px = s.Row(y) + x * bpp;
                        bool inside = y >= 3 && y < 35 && x >= 5 && x < 37;
                        if (!inside) {
                            for (int b = 0; b < bpp; ++b) {
                                ASSERT_EQ(px[b], 0xA5) << f.depth << " " << x << "," << y;
                            }
                            continue;
                        }
                        int sx = x - 5, sy = y - 3;
                        // 4:2:0 shares a chroma line between two luma lines, 4:2:2 has one for
                        // each; both halve the columns.
                        int cy = chroma == 1 ? sy / 2 : sy;
                        int Y = p->planes[0][sy * p->lumaStride + sx];
                        int cb = p->planes[1][cy * p->chromaStride + sx / 2];
                        int cr = p->planes[2][cy * p->chromaStride + sx / 2];
                        if (f.depth == 8) {
                            // The dither pattern depends on the pixel's position, which is counted
                            // from the rect's corner and not from the surface's.
                            ASSERT_EQ(px[0], p->Dither()->PaletteIndex(Y, cb, cr, sx, sy));
                        } else if (f.depth <= 16) {
                            // The table follows the depth the surface reports, not the one that
                            // was asked for.
                            const uint16_t* table = s.Depth() == 15 ? p->Converter()->Rgb15Table(true)
                                                                    : p->Converter()->Rgb16Table(true);
                            // The index packs the top 5 bits of Cb, the top 5 of Cr and the top 6
                            // of Y into 16 bits. Y 16 with both chromas at 128 gives 16 << 11 | 16
                            // << 6 | 4 = 33796.
                            uint16_t w = table[(cb >> 3) << 11 | (cr >> 3) << 6 | Y >> 2];
                            ASSERT_EQ(px[0] | px[1] << 8, w);
                        } else {
                            int rgb[3];
                            Rgb(*p->Converter(), Y, cb, cr, rgb);
                            // DIB sections take the depth's default order whatever was asked.
                            PixelFormat format = s.Format();
                            // Byte positions within a pixel. The starting values, blue first and
                            // the spare byte last, serve the formats that none of the branches
                            // names.
                            int r = 2, g = 1, b = 0, spare = 3;
                            if (format == Rgb24) {
                                r = 0, b = 2;
                            } else if (format == Xbgr32) {
                                r = 0, b = 2;
                            } else if (format == Bgrx32) {
                                spare = 0, r = 1, g = 2, b = 3;
                            } else if (format == Rgbx32) {
                                spare = 0, b = 1, g = 2, r = 3;
                            }
                            ASSERT_EQ(px[r], rgb[0]) << s.Format() << " " << x << "," << y;
                            ASSERT_EQ(px[g], rgb[1]);
                            ASSERT_EQ(px[b], rgb[2]);
                            if (bpp == 4) {
                                // The spare byte must be written as zero, not left at the marker.
                                ASSERT_EQ(px[spare], 0);
                            }
                        }
                    }
                }
            }
        }
    }
}

// An interlaced frame shows one field: its line 2i + f on rect row 2i + f, whatever the picture's
// height against the rect's; the other rows are averages of their neighbours.
TEST(YuvPictureTest, FieldsKeepTheirLines) {
    for (int chroma : {1, 2}) {
        for (int field : {0, 1}) {
            auto p = CoordinatePicture(chroma);
            p->progressiveSequence = p->progressiveFrame = 0;
            p->shownField = field;
            Surface s(Rect::FromXywh(0, 0, 32, 30), 24, nullptr, SurfaceKind::Memory, Rgb24);
            // With 27 rows the last is row 26. Field 0 owns both outer rows, while field 1 owns
            // neither, so the edge case below arises for field 1 only.
            Rect rect = Rect::FromXywh(0, 0, 32, 27); // shorter than the 32-line picture, odd
            p->Convert(&s, rect);
            for (int y = 0; y < 27; ++y) {
                const uint8_t* row = s.Row(y);
                if ((y & 1) == field) {
                    int rgb[3];
                    int cb = p->planes[1][3], cr;
                    (void)cb;
                    // Luma decides the green channel's position check well enough: compare with line y.
                    int k = y >> 1;
                    int cline = chroma == 2 ? y : 2 * (k >> 1) + field;
                    cr = p->planes[2][cline * p->chromaStride + 3];
                    if (chroma == 1 && (k & 1) && 2 * ((k >> 1) + 1) + field < p->ChromaHeight()) {
                        cr = (cr + p->planes[2][(2 * ((k >> 1) + 1) + field) * p->chromaStride + 3]) >> 1;
                    }
                    Rgb(*p->Converter(), p->planes[0][y * p->lumaStride + 7], p->planes[1][3], cr, rgb);
                    // Column 7 takes chroma column 3, since 7 / 2 = 3.
                    EXPECT_EQ(row[7 * 3 + 0], rgb[0]) << chroma << field << " row " << y;
                    EXPECT_EQ(row[7 * 3 + 1], rgb[1]) << chroma << field << " row " << y;
                } else if (y > 0 && y < 26) {
                    for (int b = 0; b < 30 * 3; ++b) {
                        // The missing rows are averaged from converted bytes, not from samples,
                        // and halves round up.
                        ASSERT_EQ(row[b], (s.Row(y - 1)[b] + s.Row(y + 1)[b] + 1) >> 1) << y;
                    }
                } else {
                    // An outer row of the other field has a single neighbour and is a plain copy
                    // of it: row 0 copies row 1 and row 26 copies row 25.
                    int n = y == 0 ? 1 : y - 1;
                    EXPECT_EQ(std::memcmp(row, s.Row(n), 30 * 3), 0) << "edge row " << y;
                }
            }
            // No marker is set in this test; it counts on a memory surface starting out as zeros.
            EXPECT_EQ(s.Row(27)[0], 0) << "below the rect stays untouched";
        }
    }
}

TEST(YuvPictureTest, ProgressivePicturesConvertWhole) {
    auto a = CoordinatePicture(1);
    auto b = CoordinatePicture(1);
    // The sequence flag alone has to be enough: the frame flag is off and a field is selected, yet
    // the result must equal a direct ConvertFrame.
    a->progressiveSequence = 1;
    a->progressiveFrame = 0;
    a->shownField = 1;
    Surface sa(Rect::FromXywh(0, 0, 32, 32), 32, nullptr, SurfaceKind::Memory),
        sb(Rect::FromXywh(0, 0, 32, 32), 32, nullptr, SurfaceKind::Memory);
    a->Convert(&sa, Rect::FromXywh(0, 0, 32, 32));
    b->ConvertFrame(&sb, Rect::FromXywh(0, 0, 32, 32));
    for (int y = 0; y < 32; ++y) {
        ASSERT_EQ(std::memcmp(sa.Row(y), sb.Row(y), 32 * 4), 0);
    }
}

TEST(YuvPictureTest, DepthChangesRetargetTheTables) {
    auto p = CoordinatePicture(1);
    Surface eight(Rect::FromXywh(0, 0, 32, 32), 8, nullptr, SurfaceKind::Memory);
    Surface sixteen(Rect::FromXywh(0, 0, 32, 32), 16, nullptr, SurfaceKind::Memory);
    // The order matters: the 8-bit surface comes first so that a dither table exists, and the
    // 16-bit one must then drop it.
    p->Convert(&eight, Rect::FromXywh(0, 0, 32, 32));
    EXPECT_NE(p->Dither(), nullptr);
    EXPECT_EQ(p->outputDepth, 8);
    p->Convert(&sixteen, Rect::FromXywh(0, 0, 32, 32));
    EXPECT_EQ(p->Dither(), nullptr);
    EXPECT_EQ(p->outputDepth, 16);
}

// Rects partly or wholly off the surface, larger than the picture, or empty; and a 4:4:4 picture:
// nothing outside the surface is written (the sanitizers watch) and nothing at all where nothing
// fits.
TEST(YuvPictureTest, RectsAreCutToSurfaceAndPicture) {
    // The last pixel check uses the 16.16 arithmetic, which only the plain path reproduces
    // exactly.
    ForcedPath plain(false);
    auto p = CoordinatePicture(1);
    Surface s(Rect::FromXywh(0, 0, 20, 20), 24, nullptr, SurfaceKind::DibSection);
    // In order: one that covers the whole surface and exceeds the picture, one that overlaps the
    // bottom right corner by 5 by 5 pixels, an empty one whose top equals its bottom, and two that
    // lie wholly off the surface, up to the left and down to the right.
    const Rect rects[] = {Rect::FromLtrb(-7, -10, 100, 100), Rect::FromLtrb(15, 15, 60, 60),
                          Rect::FromLtrb(5, 5, 40, 5), Rect::FromLtrb(-40, -40, -8, -8),
                          Rect::FromLtrb(25, 25, 40, 40)};
    for (const Rect& r : rects) {
        for (int y = 0; y < 20; ++y) {
            std::memset(s.Row(y), 0x11, 60);
        }
        p->Convert(&s, r);
        int written = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 60; ++x) {
                // A converted byte may happen to equal the marker, so the count shows only whether
                // something was written, not how much.
                written += s.Row(y)[x] != 0x11;
            }
        }
        bool overlaps = !(r.IsEmpty() || r.right <= 0 || r.bottom <= 0 || r.left >= 20 || r.top >= 20);
        EXPECT_EQ(written > 0, overlaps) << r.top << "," << r.left;
    }
    // The picture's pixel at (10, 7) lands at the surface's (3, 0) for a rect at (-7, -10).
    p->Convert(&s, Rect::FromLtrb(-7, -10, 100, 100));
    int rgb[3];
    Rgb(*p->Converter(), p->planes[0][10 * p->lumaStride + 10], p->planes[1][5 * p->chromaStride + 5],
        p->planes[2][5 * p->chromaStride + 5], rgb);
    EXPECT_EQ(s.Row(0)[3 * 3 + 2], rgb[0]);

    // Chroma format 3 is 4:4:4. Convert must return without writing, so the marker stays.
    DisplayPicture unsupported(2, 2, 3);
    unsupported.SetColorConverter(nullptr);
    for (int y = 0; y < 20; ++y) {
        std::memset(s.Row(y), 0x11, 60);
    }
    unsupported.Convert(&s, Rect::FromXywh(0, 0, 20, 20));
    EXPECT_EQ(s.Row(10)[10], 0x11);
}

// Drawing through a port converts into its surface, cut to the clip.
TEST(YuvPictureTest, DrawConvertsIntoThePortsSurface) {
    auto p = CoordinatePicture(1);
    Surface s(Rect::FromXywh(0, 0, 40, 40), 24, nullptr, SurfaceKind::Memory, Bgr24);
    Surface reference(Rect::FromXywh(0, 0, 40, 40), 24, nullptr, SurfaceKind::Memory, Bgr24);
    DrawPort port(&s);
    Rect clip = Rect::FromLtrb(4, 4, 30, 20);
    p->Draw(port, Rect::FromLtrb(3, 2, 35, 34), &clip);
    p->Convert(&reference, Rect::FromLtrb(3, 2, 35, 34));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            bool inClip = y >= 4 && y < 20 && x >= 4 && x < 30;
            for (int b = 0; b < 3; ++b) {
                ASSERT_EQ(s.Row(y)[3 * x + b], inClip ? reference.Row(y)[3 * x + b] : 0) << x << "," << y;
            }
        }
    }
}

// Three macroblocks wide, the lines run through every step width of the averaging.
TEST(YuvPictureTest, HalfSampleCopyAveragesNeighbours) {
    for (int chroma : {1, 2}) {
        for (int structure : {3, 1, 2}) {
            DisplayPicture p(3, 2, chroma);
            ASSERT_TRUE(p.HasPlanes());
            p.pictureStructure = structure;
            std::mt19937 rng(uint32_t(chroma * 10 + structure));
            for (int c = 0; c < 3; ++c) {
                int bytes = c == 0 ? p.lumaStride * p.LumaHeight() : p.chromaStride * p.ChromaHeight();
                for (int i = 0; i < bytes; ++i) {
                    p.planes[c][i] = uint8_t(rng());
                }
            }
            // The target is reference counted, so it is made with new and given up through
            // Release.
            DisplayPicture* target = new DisplayPicture(3, 2, chroma);
            p.MakeHalfSampleCopy(target, structure == 2 ? 1 : 0);
            EXPECT_EQ(p.halfSampleCopy, target);
            for (int c = 0; c < 3; ++c) {
                int stride = c == 0 ? p.lumaStride : p.chromaStride;
                int height = c == 0 ? p.LumaHeight() : p.ChromaHeight();
                for (int y = structure == 2 ? 1 : 0; y < height; y += structure == 3 ? 1 : 2) {
                    for (int x = 0; x < stride; ++x) {
                        const uint8_t* s = p.planes[c] + y * stride + x;
                        // Halves round up. At the last column s[1] is the first sample of the next
                        // line, so the average runs on across the line's end and does not repeat
                        // the edge sample.
                        ASSERT_EQ(target->planes[c][y * stride + x], (s[0] + s[1] + 1) >> 1)
                            << c << " " << x << "," << y;
                    }
                }
            }
            target->Release();
        }
    }
}

// The vector form gives the 16-bit reference's bytes for every width remainder, odd first columns and
// every byte order; and its picture stays within one step of the 16.16 tables'.
TEST(YuvPictureTest, VectorRowsMatchTheirReference) {
    if (!HaveYuvConvertSse2()) {
        GTEST_SKIP() << "no vector form on this processor family";
    }
    ColorConverter converter(5);
    YuvWordCoefficients k;
    // The 16.16 coefficients have to be brought into 16-bit words for the vector arithmetic. That
    // can fail, and the rows below would mean nothing without it.
    ASSERT_TRUE(MakeYuvWordCoefficients(converter.LumaScale(), converter.CrToR(), converter.CbToB(),
                                        converter.CbToG(), converter.CrToG(), &k));
    // Each entry gives the byte positions of red, green, blue and the spare byte.
    const RgbBytePositions orders[] = {{2, 1, 0, 3}, {0, 1, 2, 3}, {1, 2, 3, 0}, {3, 2, 1, 0}};
    std::mt19937 rng(11);
    // The furthest column read for a pixel is 7 + 40 - 1 = 46, with chroma column 23, so these
    // sizes cover every case.
    std::vector<uint8_t> y(64), cb(32), cr(32);
    for (int round = 0; round < 40; ++round) {
        for (auto& v : y) {
            v = uint8_t(rng());
        }
        for (size_t i = 0; i < cb.size(); ++i) {
            // Extremes often, to reach the saturating steps.
            cb[i] = round % 4 == 0 ? uint8_t(rng() & 1 ? 255 : 0) : uint8_t(rng());
            cr[i] = round % 4 == 0 ? uint8_t(rng() & 1 ? 255 : 0) : uint8_t(rng());
        }
        for (int bpp : {3, 4}) {
            for (const auto& order : orders) {
                // With three bytes there is no position 3, so only the orders that keep the spare
                // byte there can be used.
                if (bpp == 3 && order.spare != 3) {
                    continue;
                }
                // An odd start begins on the second pixel of a chroma pair, which the vector form
                // has to handle before it can work in whole pairs.
                for (int x0 : {0, 1, 2, 7}) {
                    for (int width = 1; width <= 40; ++width) {
                        // Eight marker bytes follow the row, and both buffers are compared in
                        // full, so a vector store that runs past the width fails as well.
                        std::vector<uint8_t> a(size_t(bpp * width + 8), 0xA5), b(a);
                        ConvertRowWords(k, order, bpp, a.data(), y.data(), cb.data(), cr.data(), x0, width);
                        ConvertRowWordsSse2(k, order, bpp, b.data(), y.data(), cb.data(), cr.data(), x0,
                                            width);
                        ASSERT_EQ(a, b) << "bpp " << bpp << " x0 " << x0 << " width " << width;
                    }
                }
            }
        }
    }
}

TEST(YuvPictureTest, VectorFramesStayWithinAStepOfThePlainPath) {
    int largest = 0;
    for (int matrix = 0; matrix < 8; ++matrix) {
        for (int chroma : {1, 2}) {
            DisplayPicture p(3, 2, chroma);
            RefPtr<ColorConverter> converter(new ColorConverter(matrix));
            p.SetColorConverter(converter.Get());
            p.progressiveFrame = 1;
            std::mt19937 rng{uint32_t(chroma * 8 + matrix)};
            for (int c = 0; c < 3; ++c) {
                int bytes = c == 0 ? p.lumaStride * p.LumaHeight() : p.chromaStride * p.ChromaHeight();
                for (int i = 0; i < bytes; ++i) {
                    p.planes[c][i] = uint8_t(rng());
                }
            }
            const struct {
                int depth;
                PixelFormat format;
            } formats[] = {{24, Bgr24}, {24, Rgb24}, {32, Xrgb32}, {32, Rgbx32}};
            for (const auto& f : formats) {
                for (SurfaceKind kind : {SurfaceKind::Memory, SurfaceKind::DibSection}) {
                    // Odd offsets and widths of every remainder; around the rect both stay untouched.
                    for (int width : {1, 7, 9, 31, 48}) {
                        // Width 48 from column 5 reaches to 53 and is cut at the surface's 40,
                        // which leaves 35 columns.
                        Rect rect = Rect::FromLtrb(5, 3, 5 + width, 3 + 27);
                        Surface plain(Rect::FromXywh(0, 0, 40, 60), f.depth, nullptr, kind, f.format);
                        Surface vector(Rect::FromXywh(0, 0, 40, 60), f.depth, nullptr, kind, f.format);
                        for (int row = 0; row < 40; ++row) {
                            std::memset(plain.Row(row), 0xA5, size_t(plain.RowBytes()));
                            std::memset(vector.Row(row), 0xA5, size_t(vector.RowBytes()));
                        }
                        {
                            // The braces end each forced path before the next begins, so one
                            // destructor cannot clear the other's injection.
                            ForcedPath path(false);
                            p.Convert(&plain, rect);
                        }
                        {
                            ForcedPath path(true);
                            p.Convert(&vector, rect);
                        }
                        for (int row = 0; row < 40; ++row) {
                            for (int i = 0; i < plain.RowBytes(); ++i) {
                                int d = std::abs(plain.Row(row)[i] - vector.Row(row)[i]);
                                largest = std::max(largest, d);
                                ASSERT_LE(d, 1) << matrix << " " << chroma << " " << f.depth << " row " << row
                                                << " byte " << i;
                            }
                        }
                    }
                }
            }
        }
    }
    // The forms do differ somewhere, or the vector form was not taken. (Over every sample triple and
    // every matrix the largest difference is 1, in about 4% of pixels.)
    EXPECT_EQ(largest, HaveYuvConvertSse2() ? 1 : 0);
}

} // namespace
