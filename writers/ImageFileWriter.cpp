/*
 * Builds small BMP, Targa, GIF, Photoshop and JPEG files in memory from plain descriptions. Each
 * writer appends header fields and then pixel data to one byte vector, using the Le helpers for
 * the first three formats and the Be helpers for the last two. Many header fields are taken from
 * the description as they are, without being compared with the pixel data. The packing helpers,
 * such as BmpRows, GifLiteralData and PackBits, turn plain samples into the form a format stores.
 * WriteSeeds puts finished buffers on disk.
 */
#include "writers/ImageFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ImageFileWriter {

namespace {

void Le16(Bytes& b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Takes 64 bits so that negative numbers and large unsigned ones both fit; only the low 32 bits
// are written.
void Le32(Bytes& b, int64_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}
void Be16(Bytes& b, int v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void Be32(Bytes& b, int64_t v) {
    for (int i = 3; i >= 0; --i) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}
void Append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// The smallest n for which 2 << n holds all entries, as GIF stores table sizes: 5 entries give 2
// (room for 8), 256 give 7, and 0 to 2 give 0.
int TableBits(size_t entries) {
    int bits = 0;
    while ((size_t(2) << bits) < entries) {
        ++bits;
    }
    return bits;
}

} // namespace

// ---- BMP ----

Bytes WriteBmp(const Bmp& bmp) {
    const bool core = bmp.header == BmpHeader::Core;
    // The enumerator's value is itself the header's length in bytes.
    const int headerSize = int(bmp.header);
    const int entry = core ? 3 : 4;
    // Where the pixels begin. With the file header, a 40-byte header and 256 colours this is 14 +
    // 40 + 4 * 256 = 1078.
    const int offset = (bmp.fileHeader ? 14 : 0) + headerSize + entry * int(bmp.palette.size());
    Bytes b;
    if (bmp.fileHeader) {
        b.push_back('B');
        b.push_back('M');
        Le32(b, offset + int64_t(bmp.pixels.size()));
        Le32(b, 0);
        Le32(b, offset);
    }
    Le32(b, headerSize);
    if (core) {
        Le16(b, bmp.width);
        Le16(b, bmp.height);
        Le16(b, 1);
        Le16(b, bmp.bits);
    } else {
        Le32(b, bmp.width);
        Le32(b, bmp.height);
        Le16(b, 1);
        Le16(b, bmp.bits);
        Le32(b, bmp.compression);
        Le32(b, bmp.imageSize);
        Le32(b, 2835);
        Le32(b, 2835);
        Le32(b, bmp.colorsUsed);
        Le32(b, 0);
        // The fields of the longer headers: masks, colour space and profile, left as zeros.
        b.resize(b.size() + size_t(headerSize - 40), 0);
    }
    // Entries are stored blue first; all headers but the core one add a fourth, zero byte, in step
    // with the entry size used for the offset.
    for (const Rgb& c : bmp.palette) {
        b.push_back(c.blue);
        b.push_back(c.green);
        b.push_back(c.red);
        if (!core) {
            b.push_back(0);
        }
    }
    Append(b, bmp.pixels);
    return b;
}

Bytes BmpRows(const std::vector<uint32_t>& values, int width, int height, int bits, bool topDown) {
    // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32
    // * 4 = 16 bytes.
    const int stride = (bits * width + 31) / 32 * 4;
    Bytes out(size_t(stride) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        // The values come in top-down; unless topDown is set, the first row goes last in the
        // buffer.
        uint8_t* row = out.data() + size_t(topDown ? y : height - 1 - y) * size_t(stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = values[size_t(y) * size_t(width) + size_t(x)];
            if (bits < 8) {
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0. The value is not masked, so it must fit in its bits or it spills into
                // its neighbour.
                const int shift = 8 - bits * (x % (8 / bits) + 1);
                row[x * bits / 8] |= uint8_t(v << shift);
            } else {
                // Whole-byte pixels go low byte first, so 0x112233 at 24 bits is stored as 33 22
                // 11.
                for (int k = 0; k < bits / 8; ++k) {
                    row[x * bits / 8 + k] = uint8_t(v >> (8 * k));
                }
            }
        }
    }
    return out;
}

// ---- Targa ----

Bytes WriteTga(const Tga& tga) {
    Bytes b;
    // The length has one byte, so an id longer than 255 bytes would not match it.
    b.push_back(uint8_t(tga.id.size()));
    b.push_back(tga.colorMapLength ? 1 : 0);
    b.push_back(uint8_t(tga.type));
    Le16(b, 0);
    Le16(b, tga.colorMapLength);
    b.push_back(uint8_t(tga.colorMapEntryBits));
    Le16(b, 0);
    Le16(b, 0);
    Le16(b, tga.width);
    Le16(b, tga.height);
    b.push_back(uint8_t(tga.bits));
    b.push_back(uint8_t(tga.descriptor));
    Append(b, tga.id);
    // The colour map is filler, each byte 0x11. Entry sizes round up to whole bytes, so 16 entries
    // of 15 bits take 32.
    b.resize(b.size() + size_t(tga.colorMapLength * ((tga.colorMapEntryBits + 7) / 8)), 0x11);
    Append(b, tga.pixels);
    return b;
}

// ---- GIF ----

Bytes GifLiteralData(const std::vector<uint8_t>& indices, int minimumCodeSize, const Bytes& trailing) {
    // The two codes after the palette indices are reserved: for a minimum size of 8, 256 clears
    // the table and 257 ends the data, and every code is 9 bits wide.
    const int clear = 1 << minimumCodeSize;
    const int codeSize = minimumCodeSize + 1;
    Bytes packed;
    uint32_t buffer = 0;
    int count = 0;
    auto put = [&](int code) {
        // Codes are packed from the lowest bit up. The 9-bit code 256 gives a byte 00 and leaves a
        // single 1 bit, which becomes the lowest bit of the next byte.
        buffer |= uint32_t(code) << count;
        count += codeSize;
        while (count >= 8) {
            packed.push_back(uint8_t(buffer));
            buffer >>= 8;
            count -= 8;
        }
    };
    // A clear before the table would grow keeps every code at the starting size.
    const int run = std::max(1, clear - 2);
    // With a minimum size of 8 a clear comes before every 254 indices. The decoder's table has
    // then grown to code 510 at most, still within 9 bits.
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % size_t(run) == 0) {
            put(clear);
        }
        // Masked so that an index too large for the code size cannot turn into the clear or end
        // code.
        put(indices[i] & (clear - 1));
    }
    put(clear + 1);
    if (count > 0) {
        packed.push_back(uint8_t(buffer));
    }
    Bytes out;
    // The data is cut into sub-blocks of at most 255 bytes, each led by its length: 600 bytes
    // become 255, 255 and 90.
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), packed.begin() + long(at), packed.begin() + long(at + n));
    }
    // Copied without a length byte of its own, between the last sub-block and the zero that ends
    // the chain.
    Append(out, trailing);
    out.push_back(0);
    return out;
}

Bytes WriteGif(const Gif& gif) {
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    Le16(b, gif.width);
    Le16(b, gif.height);
    // 0x80 announces a global table, 0x70 is the colour resolution, and the low three bits are the
    // table size: 256 colours give 0xF7.
    b.push_back(gif.palette.empty() ? 0 : uint8_t(0x80 | 0x70 | TableBits(gif.palette.size())));
    b.push_back(0);
    b.push_back(0);
    for (const Rgb& c : gif.palette) {
        b.insert(b.end(), {c.red, c.green, c.blue});
    }
    for (const GifFrame& f : gif.frames) {
        // The block can also be asked for without a transparent colour; its flag and index are
        // then 0.
        if (f.transparent >= 0 || f.graphicControl) {
            b.insert(b.end(), {0x21, 0xF9, 4, uint8_t(f.transparent >= 0 ? 1 : 0), 0, 0,
                               uint8_t(f.transparent >= 0 ? f.transparent : 0), 0});
        }
        b.push_back(0x2C);
        Le16(b, f.left);
        Le16(b, f.top);
        Le16(b, f.width);
        Le16(b, f.height);
        uint8_t packed = f.interlaced ? 0x40 : 0;
        if (!f.localPalette.empty()) {
            packed |= uint8_t(0x80 | TableBits(f.localPalette.size()));
        }
        b.push_back(packed);
        for (const Rgb& c : f.localPalette) {
            b.insert(b.end(), {c.red, c.green, c.blue});
        }
        b.push_back(uint8_t(f.minimumCodeSize));
        // Raw data replaces everything after the code size, so it has to bring its own sub-block
        // lengths and end byte.
        if (!f.raw.empty()) {
            Append(b, f.raw);
            continue;
        }
        // Interlaced frames store their rows pass by pass.
        std::vector<uint8_t> stored;
        std::vector<int> order;
        if (f.interlaced) {
            // For a height of 10 the passes are rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
            for (int start : {0, 4, 2, 1}) {
                const int step = start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2;
                for (int y = start; y < f.height; y += step) {
                    order.push_back(y);
                }
            }
        } else {
            for (int y = 0; y < f.height; ++y) {
                order.push_back(y);
            }
        }
        for (int y : order) {
            for (int x = 0; x < f.width; ++x) {
                stored.push_back(f.indices[size_t(y) * size_t(f.width) + size_t(x)]);
            }
        }
        Append(b, GifLiteralData(stored, f.minimumCodeSize, f.trailing));
    }
    if (gif.trailer) {
        b.push_back(0x3B);
    }
    return b;
}

// ---- Photoshop ----

Bytes PackBits(const Bytes& row) {
    Bytes out;
    size_t i = 0;
    while (i < row.size()) {
        size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i]) {
            ++run;
        }
        // Only three or more equal bytes become a run, with a count byte of 1 - run: three bytes
        // give -2 (FE). The limit of 128 gives -127, so -128, which PackBits does not use for
        // runs, never appears.
        if (run >= 3) {
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t literal = 0;
        while (i + literal < row.size() && literal < 128) {
            // Stops just before three equal bytes, leaving them to the next run. The run test
            // above has ruled out three at i itself, so literal is at least 1, the count cannot
            // wrap and the loop advances. A A A B C becomes FE A 01 B C.
            if (i + literal + 2 < row.size() && row[i + literal] == row[i + literal + 1] &&
                row[i + literal] == row[i + literal + 2]) {
                break;
            }
            ++literal;
        }
        out.push_back(uint8_t(literal - 1));
        out.insert(out.end(), row.begin() + long(i), row.begin() + long(i + literal));
        i += literal;
    }
    return out;
}

namespace {

// One channel's data: the compression word, then the rows (PackBits with a count table).
Bytes ChannelData(const Bytes& samples, int width, int height, bool packBits) {
    Bytes b;
    Be16(b, packBits ? 1 : 0);
    if (!packBits) {
        Append(b, samples);
        return b;
    }
    Bytes rows;
    // All row counts come before the first row's data, so the packed rows are gathered apart.
    // There is one byte per sample, and samples must hold width * height of them.
    for (int y = 0; y < height; ++y) {
        const Bytes row(samples.begin() + long(y) * width, samples.begin() + long(y + 1) * width);
        const Bytes packed = PackBits(row);
        Be16(b, int(packed.size()));
        Append(rows, packed);
    }
    Append(b, rows);
    return b;
}

} // namespace

Bytes WritePsd(const Psd& psd) {
    Bytes b{'8', 'B', 'P', 'S'};
    Be16(b, 1);
    b.resize(b.size() + 6, 0);
    Be16(b, psd.channels);
    Be32(b, psd.height);
    Be32(b, psd.width);
    Be16(b, psd.bits);
    Be16(b, psd.mode);
    if (psd.mode == 2) {
        Be32(b, 768);
        // The indexed palette is stored by plane: 256 reds, then 256 greens, then 256 blues.
        // Missing entries are filled with a default Rgb, since the length above is fixed at 768.
        for (int plane = 0; plane < 3; ++plane) {
            for (size_t i = 0; i < 256; ++i) {
                const Rgb c = i < psd.palette.size() ? psd.palette[i] : Rgb{};
                b.push_back(plane == 0 ? c.red : plane == 1 ? c.green : c.blue);
            }
        }
    } else {
        Be32(b, 0);
    }
    Be32(b, 0); // image resources
    if (psd.layers.empty()) {
        Be32(b, 0);
    } else {
        Bytes info;
        Be16(info, psd.negativeLayerCount ? -int(psd.layers.size()) : int(psd.layers.size()));
        // The records of all layers come before the pixel data of any, so the data collects here
        // while info takes the records.
        Bytes data;
        for (const PsdLayerData& l : psd.layers) {
            Be32(info, l.top);
            Be32(info, l.left);
            Be32(info, l.bottom);
            Be32(info, l.right);
            Be16(info, int(l.channels.size()));
            for (const PsdChannelData& c : l.channels) {
                const Bytes d = ChannelData(c.samples, l.right - l.left, l.bottom - l.top, c.packBits);
                Be16(info, c.id);
                // d begins with its compression word, so this length includes those two bytes.
                Be32(info, int(d.size()));
                Append(data, d);
            }
            info.insert(info.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm'});
            info.push_back(uint8_t(l.opacity));
            info.push_back(0);
            info.push_back(uint8_t(l.flags));
            info.push_back(0);
            Be32(info, 0); // extra data
        }
        Append(info, data);
        // The padding byte is added before the length is taken, so it is counted.
        if (info.size() % 2) {
            info.push_back(0);
        }
        // The outer length covers info, its own 4-byte length and the 4-byte mask field: 100 bytes
        // of info give 108.
        Be32(b, int(info.size()) + 4 + 4);
        Be32(b, int(info.size()));
        Append(b, info);
        Be32(b, 0); // global mask info
    }
    // Unlike the layers, the merged image has one compression word for all planes, and its row
    // counts for every plane come before any packed row.
    Be16(b, psd.packBits ? 1 : 0);
    if (psd.packBits) {
        Bytes rows;
        for (const Bytes& plane : psd.planes) {
            for (int y = 0; y < psd.height; ++y) {
                const Bytes row(plane.begin() + long(y) * psd.width, plane.begin() + long(y + 1) * psd.width);
                const Bytes packed = PackBits(row);
                Be16(b, int(packed.size()));
                Append(rows, packed);
            }
        }
        Append(b, rows);
    } else {
        for (const Bytes& plane : psd.planes) {
            Append(b, plane);
        }
    }
    return b;
}

// ---- JPEG ----

namespace {

constexpr uint8_t kDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Packs bits from the highest down into the same vector the segments go to. A marker may be pushed
// straight to that vector only after Pad, when no partial byte is waiting.
struct BitWriter {
    Bytes& out;
    uint32_t buffer = 0;
    int count = 0;
    void Put(uint32_t bits, int n) {
        for (int i = n - 1; i >= 0; --i) {
            buffer = buffer << 1 | (bits >> i & 1);
            if (++count == 8) {
                Emit();
            }
        }
    }
    void Emit() {
        out.push_back(uint8_t(buffer));
        // In coded data FF would start a marker, so a zero is put after it to show that it is
        // data.
        if (uint8_t(buffer) == 0xFF) {
            out.push_back(0);
        }
        buffer = 0;
        count = 0;
    }
    void Pad() {
        while (count != 0) {
            Put(1, 1);
        }
    }
};

void Segment(Bytes& b, int marker, const Bytes& body) {
    b.push_back(0xFF);
    b.push_back(uint8_t(marker));
    // The length counts its own two bytes but not the marker, so a body can be 65533 bytes at
    // most.
    Be16(b, int(body.size()) + 2);
    Append(b, body);
}

} // namespace

Bytes WriteJpeg(const Jpeg& j) {
    Bytes b{0xFF, 0xD8};
    if (j.appSegmentBytes > 0) {
        Bytes app(size_t(j.appSegmentBytes), 0);
        // Marker-like bytes inside the segment must not be taken for the image's own.
        for (size_t i = 0; i + 1 < app.size(); i += 7) {
            app[i] = 0xFF;
            app[i + 1] = 0xDB;
        }
        Segment(b, 0xE1, app);
    }
    Bytes dqt{0};
    // The leading 0 means 8-bit entries for table 0; growing to 65 adds 64 equal steps, so j.quant
    // has to fit in a byte.
    dqt.resize(65, uint8_t(j.quant));
    Segment(b, 0xDB, dqt);
    const int s = j.components == 3 ? j.lumaSampling : 1;
    Bytes sof{8};
    Be16(sof, j.height);
    Be16(sof, j.width);
    sof.push_back(uint8_t(j.components));
    for (int c = 0; c < j.components; ++c) {
        sof.push_back(uint8_t(j.ids[c]));
        // Both sampling factors share a byte: s = 2 gives 0x22 for the first component and 0x11
        // for the others.
        sof.push_back(uint8_t(c == 0 ? (s << 4 | s) : 0x11));
        sof.push_back(0);
    }
    Segment(b, j.frameMarker, sof);
    Bytes dht{0x00};
    dht.insert(dht.end(), kDcCounts, kDcCounts + 16);
    dht.insert(dht.end(), kDcSymbols, kDcSymbols + 12);
    // AC: the end of block alone, coded '0'.
    dht.push_back(0x10);
    // One code of length 1 and none of the 15 longer lengths, followed by its single symbol, 0.
    dht.push_back(1);
    dht.resize(dht.size() + 15, 0);
    dht.push_back(0x00);
    Segment(b, 0xC4, dht);
    if (j.restartInterval > 0) {
        Bytes dri;
        Be16(dri, j.restartInterval);
        Segment(b, 0xDD, dri);
    }
    Bytes sos{uint8_t(j.components)};
    for (int c = 0; c < j.components; ++c) {
        sos.push_back(uint8_t(j.ids[c]));
        sos.push_back(0x00);
    }
    sos.insert(sos.end(), {0, 63, 0});
    Segment(b, 0xDA, sos);

    // Canonical codes of the DC table.
    uint32_t dcCode[12];
    int dcLength[12];
    uint32_t code = 0;
    int k = 0;
    // Codes count up within a length and double when it grows: symbol 0 gets 00, symbols 1 to 5
    // get 010 to 110, symbol 6 gets 1110. Since kDcSymbols is simply 0 to 11 in order, k is also
    // the symbol, and dcCode can be indexed by size.
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < kDcCounts[length - 1]; ++i) {
            dcCode[k] = code++;
            dcLength[k++] = length;
        }
        code <<= 1;
    }
    BitWriter bits{b};
    const int mcuSize = 8 * s;
    // Rounded up to whole units: a width of 17 with s = 2 needs two units of 16, so j.level is
    // also asked for blocks beyond the picture's edge.
    const int mcusX = (j.width + mcuSize - 1) / mcuSize, mcusY = (j.height + mcuSize - 1) / mcuSize;
    int predictors[3] = {0, 0, 0};
    int mcu = 0, restart = 0;
    for (int my = 0; my < mcusY; ++my) {
        for (int mx = 0; mx < mcusX; ++mx, ++mcu) {
            // No marker before the first unit. The bits are filled up to a byte, the marker number
            // cycles from D0 to D7, and the predictors return to 0 because a decoder resets its
            // own there.
            if (j.restartInterval > 0 && mcu > 0 && mcu % j.restartInterval == 0) {
                bits.Pad();
                b.push_back(0xFF);
                b.push_back(uint8_t(0xD0 + (restart++ & 7)));
                predictors[0] = predictors[1] = predictors[2] = 0;
            }
            for (int c = 0; c < j.components; ++c) {
                const int blocks = c == 0 ? s : 1;
                for (int by = 0; by < blocks; ++by) {
                    for (int bx = 0; bx < blocks; ++bx) {
                        const int level = j.level(c, mx * blocks + bx, my * blocks + by);
                        // A flat block's DC term is 8 times its level around 128: level 200 with
                        // quant 16 gives 72 * 8 / 16 = 36. The quant must not be 0.
                        const int dc = int(std::lround((level - 128) * 8.0 / j.quant));
                        const int diff = dc - predictors[c];
                        predictors[c] = dc;
                        // The number of bits in the difference, so 36 needs 6. The table stops at
                        // 11, enough for levels 0 to 255 with quant 1, where a difference is at
                        // most 2040.
                        int size = 0;
                        for (int a = std::abs(diff); a > 0; a >>= 1) {
                            ++size;
                        }
                        bits.Put(dcCode[size], dcLength[size]);
                        if (size > 0) {
                            // Negative differences are shifted so that their top bit is 0: -5 has
                            // size 3 and becomes -5 + 8 - 1 = 2, or 010, while 5 stays 101.
                            bits.Put(uint32_t(diff < 0 ? diff + (1 << size) - 1 : diff), size);
                        }
                        bits.Put(0, 1); // end of block
                    }
                }
            }
        }
    }
    bits.Pad();
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

// Writes each buffer to a numbered file such as seed-0.bmp, replacing one of the same name. A
// folder that cannot be made is not reported by itself; the writes into it then fail.
bool WriteSeeds(const char* folder, const char* extension, const std::vector<Bytes>& files) {
    const std::filesystem::path dir = folder;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    bool ok = true;
    for (size_t i = 0; i < files.size(); ++i) {
        std::ofstream out(dir / ("seed-" + std::to_string(i) + "." + extension), std::ios::binary);
        // The write stands before ok in the condition, so later files are still tried after a
        // failure.
        ok = out.write(reinterpret_cast<const char*>(files[i].data()), std::streamsize(files[i].size()))
                 .good() &&
             ok;
    }
    return ok;
}

} // namespace ImageFileWriter
