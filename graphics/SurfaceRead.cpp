// Reading raw pixel rows from a stream into a surface.
#include "graphics/Surface.h"

#include "framework/Stream.h"
#include "graphics/PixelConversion.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsDepth(int depth) {
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// Bytes that one row of `width` pixels needs at least.
int64_t MinimumRowBytes(int width, int depth) {
    return (int64_t(width) * (depth == 15 ? 16 : depth) + 7) / 8;
}

} // namespace

int Surface::ReadPixels(Stream& stream, int width, int rows, int dataRowBytes, int dataDepth,
                        PixelFormat dataFormat, bool dataBottomUp) {
    // Sizes come from file headers: the data must fit the surface and its rows must hold their pixels.
    if (!pixels || !IsDepth(dataDepth) || width < 1 || rows < 1 || width > bounds.right ||
        rows > bounds.bottom || dataRowBytes < MinimumRowBytes(width, dataDepth) ||
        int64_t(dataRowBytes) * rows > kMaxPixelBytes) {
        return 0;
    }
    const int total = dataRowBytes * rows;
    if (dataRowBytes == rowBytes && dataDepth == depth) {
        SurfaceLock lock(this);
        // The image's top `rows` rows: at the start of memory top-down, at its end bottom-up.
        uint8_t* first = pixels + int64_t(bottomUp ? bounds.bottom - rows : 0) * rowBytes;
        if (stream.Read(first, total) != total) {
            return 0;
        }
        if (dataBottomUp != bottomUp) {
            for (uint8_t *a = first, *b = first + int64_t(rows - 1) * rowBytes; a < b;
                 a += rowBytes, b -= rowBytes) {
                std::swap_ranges(a, a + rowBytes, b);
            }
        }
        ConvertByteOrder(first, rowBytes, rows, depth, dataFormat, format, width);
        return total;
    }
    int done = 0;
    int band = rows;
    while (done < rows) {
        band = std::min(band, rows - done);
        // Indices in the data are the picture's, and the surface holds the picture's palette: under any
        // other the band would be remapped on its way in.
        Surface temp(Rect::FromXywh(0, 0, width, band), dataDepth, palette, SurfaceKind::Memory, dataFormat,
                     dataRowBytes);
        if (!temp.pixels) {
            band /= 2;
            if (band == 0) {
                return 0;
            }
            continue;
        }
        const int bytes = band * dataRowBytes;
        if (stream.Read(temp.pixels, bytes) != bytes) {
            return 0;
        }
        // Words in the other byte order are made native here: a 16-bit memory surface has no code for them.
        if (temp.format != dataFormat) {
            ConvertByteOrder(temp.pixels, dataRowBytes, band, dataDepth, dataFormat, temp.format, width);
        }
        if (dataBottomUp) {
            temp.FlipRows();
        }
        // Bottom-up data comes last image row first: its bands fill the surface from the bottom.
        const int top = dataBottomUp ? rows - done - band : done;
        if (dataDepth == depth) {
            // At one depth CopyPixels has no converter between two codes (and converts nothing between
            // the two 8-bit ones): the rows take the surface's code and are copied as they are, as the
            // one-read path does.
            ConvertByteOrder(temp.pixels, dataRowBytes, band, depth, temp.format, format, width);
            SurfaceLock lock(this);
            for (int y = 0; y < band; ++y) {
                std::memcpy(Row(top + y), temp.Row(y), size_t(width) * size_t(BytesPerPixel(depth)));
            }
        } else {
            const Rect to = Rect::FromLtrb(0, top, width, top + band);
            CopyPixels(temp, *this, nullptr, &to);
        }
        done += band;
    }
    return total;
}
