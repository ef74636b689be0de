#pragma once

#include "framework/Geometry.h"
#include "graphics/Surface.h"

class Palette;

// Converts the rows of one rectangle between depths (and formats), dithering where the destination has
// fewer levels and carrying the source's colour key over. It may change the key fields of `mode`.
using RowConverter = void (*)(const uint8_t* src, int srcStride, PixelFormat srcFormat, Palette* srcPalette,
                              uint8_t* dst, int dstStride, PixelFormat dstFormat, Palette* dstPalette,
                              int width, int height, DrawMode* mode);

// Copies a rectangle (null: the whole surface) between surfaces of any depth, format and palette.
// False for an empty clipped rectangle or a surface without pixels.
bool CopyPixels(Surface& src, Surface& dst, const Rect* srcRect, const Rect* dstRect);

// The converter between two depths; null where none exists (equal direct depths, unknown depths).
RowConverter SelectRowConverter(int srcDepth, int dstDepth);

void Convert8To8(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                 DrawMode*);
void Convert8To15(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                  DrawMode*);
void Convert8To16(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                  DrawMode*);
void Convert8To24(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                  DrawMode*);
void Convert8To32(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                  DrawMode*);
void Convert15To8(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                  DrawMode*);
void Convert15To16(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
void Convert15To24(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
void Convert15To32(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
void Convert16To8(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                  DrawMode*);
void Convert16To15(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
void Convert16To24(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
void Convert16To32(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
void Convert24To8(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                  DrawMode*);
void Convert24To15(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
void Convert24To16(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
void Convert24To32(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
void Convert32To8(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                  DrawMode*);
void Convert32To15(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
void Convert32To16(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
void Convert32To24(const uint8_t*, int, PixelFormat, Palette*, uint8_t*, int, PixelFormat, Palette*, int, int,
                   DrawMode*);
