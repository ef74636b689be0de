#include "movie/audio/LayerIIIDecoder.h"

#include "movie/BitReader.h"
#include "movie/audio/LayerIIIKernels.h"
#include "movie/audio/MpegAudioHeader.h"
#include "movie/audio/MpegAudioHuffmanTables.h"
#include "movie/audio/MpegAudioTables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxBigValues = 288;
constexpr int kMaxMainDataBegin = 511;

using MpegAudioTables::kHuffmanTableCount;

// The process-wide trees, built once; tables 16-23 and 24-31 share their codes.
struct TreeSet {
    HuffmanTree trees[kHuffmanTableCount];
    TreeSet() {
        for (int t = 0; t < kHuffmanTableCount; ++t) {
            trees[t].Build(t);
        }
    }
};

const HuffmanTree* Trees() {
    static const TreeSet set;
    return set.trees;
}

// 2^((global_gain - 210) / 4) in extended precision, for every gain.
const double* GlobalGains() {
    static const struct Table {
        double v[256];
        Table() {
            for (int g = 0; g < 256; ++g) {
                v[g] = double(std::pow(2.0L, (g - 210) / 4.0L));
            }
        }
    } table;
    return table.v;
}

} // namespace

bool HuffmanTree::Build(int table) {
    const MpegAudioTables::HuffmanTableInfo& info = MpegAudioTables::kHuffmanTables[table];
    entries.clear();
    if (!info.codes) {
        return true;
    }
    bool count1 = table >= 32;
    int n = count1 ? 16 : info.dimension * info.dimension;
    int longest = 0;
    for (int i = 0; i < n; ++i) {
        longest = std::max(longest, int(info.codes[i].length));
    }
    firstBits = std::min(longest, 10);
    // The bits each prefix's longer codes need beyond the first lookup.
    std::vector<int> extra(size_t(1) << firstBits, 0);
    for (int i = 0; i < n; ++i) {
        int length = info.codes[i].length;
        if (length > firstBits) {
            uint32_t prefix = uint32_t(info.codes[i].code) >> (length - firstBits);
            extra[prefix] = std::max(extra[prefix], length - firstBits);
        }
    }
    entries.assign(extra.size(), 0);
    for (size_t prefix = 0; prefix < extra.size(); ++prefix) {
        if (extra[prefix]) {
            entries[prefix] = Link | uint32_t(extra[prefix]) << 24 | uint32_t(entries.size());
            entries.resize(entries.size() + (size_t(1) << extra[prefix]), 0);
        }
    }
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        int length = info.codes[i].length;
        uint32_t code = info.codes[i].code;
        int value = count1 ? i : (i / info.dimension) << 4 | (i % info.dimension);
        size_t first, span;
        if (length <= firstBits) {
            first = size_t(code) << (firstBits - length);
            span = size_t(1) << (firstBits - length);
        } else {
            uint32_t link = entries[code >> (length - firstBits)];
            int bits = int(link >> 24) & 31;
            int rest = length - firstBits;
            first = (link & 0xFFFFFF) + (size_t(code & ((1u << rest) - 1)) << (bits - rest));
            span = size_t(1) << (bits - rest);
        }
        for (size_t k = first; k < first + span; ++k) {
            ok &= entries[k] == 0;
            entries[k] = uint32_t(length) << 16 | uint32_t(value);
        }
    }
    return ok;
}

// The frame's main data, copied out of the reservoir once, read by bit position: each granule starts
// exactly where its data begins whatever the previous one consumed, and reads past the copy give zeros.
struct LayerIIIDecoder::MainData {
    const uint8_t* data;
    int64_t size; // bytes; the buffer holds 8 more, zeroed
    int64_t bits = 0;
    int32_t error = 0;

    uint64_t Load() const {
        int64_t byte = bits >> 3;
        if (byte >= size) {
            return 0;
        }
        uint64_t w;
        std::memcpy(&w, data + byte, 8);
        return __builtin_bswap64(w) << (bits & 7);
    }
    uint32_t Get(int n) {
        if (n <= 0) {
            return 0;
        }
        uint32_t v = uint32_t(Load() >> (64 - n));
        bits += n;
        return v;
    }
    void Skip(int n) { bits += n > 0 ? n : 0; }
    uint32_t Peek() const { return uint32_t(Load() >> 32); }
    void MoveTo(int64_t target) { bits = target; }
};

LayerIIIDecoder::LayerIIIDecoder(MpegAudioHeader* header) : LayerDecoder(header) {
    channels = header->mode == 3 ? 1 : 2;
    Trees();
    SetBandTables();
}

void LayerIIIDecoder::SetBandTables() {
    int sf = std::clamp(int(header->sampling_frequency), 0, 2);
    longBands = MpegAudioTables::kLongBands[sf];
    shortBands = MpegAudioTables::kShortBands[sf];
}

void LayerIIIDecoder::Silence() {
    for (auto& out : outputs) {
        std::fill(out, out + SamplesPerChannel, 0.0);
    }
    for (auto& granule : lines) {
        for (auto& channel : granule) {
            std::fill(channel, channel + 580, 0.0);
        }
    }
    for (auto& granule : records) {
        for (auto& record : granule) {
            record.decodedLines = 0;
            std::fill(record.values, record.values + Lines, 0);
        }
    }
}

// A decoded frame rewrites every line, value and output it uses; only a muted one is cleared.
int LayerIIIDecoder::Mute() {
    Silence();
    ++mutedFrames;
    return 0;
}

bool LayerIIIDecoder::ReadSideInformation(BitReader* reader) {
    int32_t* e = &readError;
    main_data_begin = int32_t(reader->GetBits(9, e));
    private_bits = int32_t(reader->GetBits(channels == 1 ? 5 : 3, e));
    for (int ch = 0; ch < channels; ++ch) {
        scfsi[ch] = int32_t(reader->GetBits(4, e));
    }
    bool valid = true;
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            Layer3Channel& c = records[gr][ch];
            c.error = 0;
            c.part2_3_length = int32_t(reader->GetBits(12, e));
            c.big_values = int32_t(reader->GetBits(9, e));
            c.global_gain = int32_t(reader->GetBits(8, e));
            c.scalefac_compress = int32_t(reader->GetBits(4, e));
            c.window_switching_flag = int32_t(reader->GetBits(1, e));
            if (c.window_switching_flag) {
                c.block_type = int32_t(reader->GetBits(2, e));
                c.mixed_block_flag = int32_t(reader->GetBits(1, e));
                c.table_select[0] = int32_t(reader->GetBits(5, e));
                c.table_select[1] = int32_t(reader->GetBits(5, e));
                c.table_select[2] = 0;
                for (int w = 0; w < 3; ++w) {
                    c.subblock_gain[w] = int32_t(reader->GetBits(3, e));
                }
                c.region1Start = 36;
                c.region2Start = Lines;
            } else {
                for (int r = 0; r < 3; ++r) {
                    c.table_select[r] = int32_t(reader->GetBits(5, e));
                }
                int region0 = int(reader->GetBits(4, e));
                int region1 = int(reader->GetBits(3, e));
                c.region1Start = longBands[region0 + 1];
                c.region2Start = longBands[std::min(region0 + region1 + 2, 22)];
                c.block_type = 0;
                c.mixed_block_flag = 0;
                c.subblock_gain[0] = c.subblock_gain[1] = c.subblock_gain[2] = 0;
            }
            c.preflag = int32_t(reader->GetBits(1, e));
            c.scalefac_scale = int32_t(reader->GetBits(1, e));
            c.count1table_select = int32_t(reader->GetBits(1, e));
            // More big values than a granule has lines cannot come from an encoder.
            valid &= c.big_values <= kMaxBigValues;
        }
    }
    return valid && !readError;
}

int LayerIIIDecoder::Decode(BitReader* reader) {
    if (header->layer != 3) {
        Silence();
        return MpegAudioHeader::ErrorWrongLayer;
    }
    channels = header->mode == 3 ? 1 : 2;
    RingBitReader* ring = reader->Reservoir() ? reader->Reservoir() : reader->MakeReservoir();
    if (!ring) {
        Silence();
        return ErrorNoReservoir;
    }
    SetBandTables();
    readError = 0;
    bool sideValid = ReadSideInformation(reader);

    // Only the last 511 bytes before this frame can be referred to; older ones make room.
    int unread = ring->BytesAvailable();
    if (unread > kMaxMainDataBegin) {
        ring->Seek(unread - kMaxMainDataBegin);
        unread = kMaxMainDataBegin;
    }
    int payload = header->payloadLength;
    int32_t appendError = 0;
    if (payload < 0 || payload > ring->BytesFree()) {
        appendError = 1;
    } else {
        ring->Append(payload, reader, &appendError);
    }
    if (appendError) {
        // Nothing of what the ring holds can be trusted by the next frame.
        ring->Seek(ring->BytesAvailable());
        return Mute();
    }
    if (!sideValid) {
        // The bytes before this frame's end stay there for the frames that refer back to them.
        return Mute();
    }
    int64_t total = 0;
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            total += records[gr][ch].part2_3_length;
        }
    }
    if (main_data_begin > unread || total > 8LL * (main_data_begin + payload)) {
        // Main data that was never received (or reaches past this frame) plays as silence; the next
        // frame may still refer to the bytes received.
        return Mute();
    }
    ring->Seek(unread - main_data_begin);
    // The ring is left just after the bytes this frame uses: the next frame's data may begin there.
    int bytes = int((total + 7) / 8);
    mainData.assign(size_t(bytes) + 8, 0);
    // The seek left the window on a byte boundary, so this is a block copy out of the ring.
    int32_t copyError = 0;
    ring->ReadBytes(8 * bytes, mainData.data(), &copyError);
    MainData in{mainData.data(), bytes};
    int64_t start = 0;
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            Layer3Channel& c = records[gr][ch];
            in.MoveTo(start);
            ReadScaleFactors(in, gr, ch);
            ReadHuffman(in, gr, ch, start + c.part2_3_length);
            c.error = in.error;
            start += c.part2_3_length;
        }
    }
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            Requantise(gr, ch);
        }
        Stereo(gr);
        for (int ch = 0; ch < channels; ++ch) {
            AliasReduce(gr, ch);
        }
    }
    return 0;
}

void LayerIIIDecoder::ReadScaleFactors(MainData& in, int gr, int ch) {
    Layer3Channel& c = records[gr][ch];
    int slen1 = MpegAudioTables::kSlen[0][c.scalefac_compress & 15];
    int slen2 = MpegAudioTables::kSlen[1][c.scalefac_compress & 15];
    std::fill(c.scalefac_l, c.scalefac_l + 22, 0);
    for (auto& band : c.scalefac_s) {
        band[0] = band[1] = band[2] = 0;
    }
    c.part2_length = 0;
    if (c.window_switching_flag && c.block_type == 2) {
        int firstShort = 0;
        if (c.mixed_block_flag) {
            for (int b = 0; b < 8; ++b) {
                c.scalefac_l[b] = int32_t(in.Get(slen1));
            }
            firstShort = 3;
            c.part2_length = 17 * slen1 + 18 * slen2;
        } else {
            c.part2_length = 18 * (slen1 + slen2);
        }
        for (int b = firstShort; b < 12; ++b) {
            int bits = b < 6 ? slen1 : slen2;
            for (int w = 0; w < 3; ++w) {
                c.scalefac_s[b][w] = int32_t(in.Get(bits));
            }
        }
        return;
    }
    static const struct {
        int first, end, bit;
        bool second;
    } groups[4] = {{0, 6, 8, false}, {6, 11, 4, false}, {11, 16, 2, true}, {16, 21, 1, true}};
    for (const auto& g : groups) {
        int bits = g.second ? slen2 : slen1;
        if (gr == 1 && (scfsi[ch] & g.bit)) {
            std::copy(records[0][ch].scalefac_l + g.first, records[0][ch].scalefac_l + g.end,
                      c.scalefac_l + g.first);
            continue;
        }
        for (int b = g.first; b < g.end; ++b) {
            c.scalefac_l[b] = int32_t(in.Get(bits));
        }
        c.part2_length += (g.end - g.first) * bits;
    }
}

namespace {

// The big-value pairs of one region, from line n up to limit while the granule's data lasts; the
// position, table and output stay in registers. Returns the line reached, or -1 - that line when no
// code has the window's prefix.
template <bool WithLinbits>
int DecodePairs(const HuffmanTree& tree, int linbits, const uint8_t* data, int64_t size, int64_t* position,
                int64_t end, int32_t* v, int n, int limit) {
    const uint32_t* entries = tree.Entries();
    const int firstBits = tree.FirstBits();
    // The most a pair reads: a code of up to 19 bits, two signs and, with linbits, two escapes of 13.
    constexpr int Most = WithLinbits ? 47 : 21;
    int64_t bits = *position;
    // The bits from the position on, left-aligned, `held` of them real: a load gives at least 57 and
    // lasts a few pairs. Past the copy it reads the zeros that follow it, as bit-by-bit reads would.
    uint64_t w = 0;
    int held = 0;
    for (; n < limit && bits < end; n += 2) {
        if (held < Most) {
            int64_t byte = bits >> 3;
            w = 0;
            if (byte < size) {
                std::memcpy(&w, data + byte, 8);
                w = __builtin_bswap64(w) << (bits & 7);
            }
            held = 64 - int(bits & 7);
        }
        uint32_t e = HuffmanTree::Entry(entries, firstBits, uint32_t(w >> 32));
        if (!e) {
            *position = bits;
            return -1 - n;
        }
        int used = int(e >> 16);
        int x = int(e >> 4) & 15, y = int(e) & 15;
        // Signs without branches: they are as good as random.
        auto sign = [&](int magnitude) {
            int present = magnitude != 0;
            int negative = int((w << used) >> 63) & present;
            used += present;
            return (magnitude ^ -negative) + negative;
        };
        if (WithLinbits && x == 15) {
            x += int(uint32_t((w << used) >> (64 - linbits)));
            used += linbits;
        }
        x = sign(x);
        if (WithLinbits && y == 15) {
            y += int(uint32_t((w << used) >> (64 - linbits)));
            used += linbits;
        }
        y = sign(y);
        bits += used;
        w <<= used;
        held -= used;
        v[n] = x;
        v[n + 1] = y;
    }
    *position = bits;
    return n;
}

} // namespace

void LayerIIIDecoder::ReadHuffman(MainData& in, int gr, int ch, int64_t end) {
    Layer3Channel& c = records[gr][ch];
    const HuffmanTree* trees = Trees();
    int32_t* v = c.values;
    int n = 0;
    bool broken = false;
    int bigLines = std::min(2 * c.big_values, int(Lines));
    // Region by region (their starts are even, as pairs are), each with its table.
    const int regionEnd[3] = {c.region1Start, c.region2Start, Lines};
    for (int region = 0; region < 3 && !broken; ++region) {
        int t = c.table_select[region] & 31;
        const HuffmanTree& tree = trees[t];
        int linbits = MpegAudioTables::kLinbits[t];
        int limit = std::min(bigLines, regionEnd[region]);
        if (tree.ReadsNothing()) {
            // Zeros, without a bit read, for as long as the granule's data has not run out.
            for (; n < limit && in.bits < end; n += 2) {
                v[n] = 0;
                v[n + 1] = 0;
            }
            continue;
        }
        n = linbits ? DecodePairs<true>(tree, linbits, in.data, in.size, &in.bits, end, v, n, limit)
                    : DecodePairs<false>(tree, 0, in.data, in.size, &in.bits, end, v, n, limit);
        if (n < 0) {
            n = -1 - n;
            broken = true;
        }
    }
    const HuffmanTree& quads = trees[32 + (c.count1table_select & 1)];
    while (!broken && n + 4 <= Lines && in.bits < end) {
        uint64_t w = in.Load();
        int value;
        int used = quads.Decode(uint32_t(w >> 32), &value);
        if (used < 0) {
            break;
        }
        int q[4] = {(value >> 3) & 1, (value >> 2) & 1, (value >> 1) & 1, value & 1};
        for (int& x : q) {
            int negative = int((w << used) >> 63) & x;
            used += x;
            x = (x ^ -negative) + negative;
        }
        in.Skip(used);
        // A quadruple that runs past the granule's data is not part of it.
        if (in.bits > end) {
            break;
        }
        std::copy(q, q + 4, v + n);
        n += 4;
    }
    c.decodedLines = std::min(n, int(Lines));
    std::fill(v + c.decodedLines, v + Lines, 0);
}

void LayerIIIDecoder::Requantise(int gr, int ch) {
    Layer3Channel& c = records[gr][ch];
    double* out = lines[gr][ch];
    const double* pow43 = MpegAudioTables::Pow43();
    const double* powHalf = MpegAudioTables::PowHalf();
    double a = GlobalGains()[c.global_gain & 255];
    bool shortBlock = c.window_switching_flag && c.block_type == 2;
    bool mixed = shortBlock && c.mixed_block_flag;
    int longEnd = !shortBlock ? Lines : mixed ? 36 : 0;
    int count = c.decodedLines;
    // Long lines are all written below the count; reordered short lines leave gaps.
    std::fill(out + (shortBlock ? 0 : count), out + 580, 0.0);
    // The sign goes on by its bit, without a branch: signs are as good as random.
    auto line = [&](int x, double scale) {
        double value = a * pow43[std::min(std::abs(x), MpegAudioTables::kPow43Size - 1)] * scale;
        return std::bit_cast<double>(std::bit_cast<uint64_t>(value) ^ (uint64_t(x < 0) << 63));
    };
    int longCount = std::min(count, longEnd);
    for (int band = 0, k = 0; k < longCount; ++band) {
        int n = (c.scalefac_l[band] + (c.preflag ? MpegAudioTables::kPretab[band] : 0)) << c.scalefac_scale;
        double scale = powHalf[std::min(n, 63)];
        int end = std::min(int(longBands[band + 1]), longCount);
        LayerIIIKernels::Requantise(c.values + k, end - k, pow43, MpegAudioTables::kPow43Size - 1, a, scale,
                                    out + k);
        k = end;
    }
    // Short bands arrive window by window; each line goes to its interleaved position.
    for (int sband = mixed ? 3 : 0, k = longEnd; k < count; ++sband) {
        int first = 3 * shortBands[sband];
        int width = shortBands[sband + 1] - shortBands[sband];
        for (int window = 0; window < 3; ++window) {
            int n = (c.scalefac_s[sband][window] << c.scalefac_scale) + 4 * c.subblock_gain[window];
            double scale = powHalf[std::min(n, 63)];
            for (int j = 0; j < width && k < count; ++j, ++k) {
                if (int x = c.values[k]) {
                    out[first + 3 * j + window] = line(x, scale);
                }
            }
        }
    }
    if (!shortBlock || (mixed && count <= 36)) {
        int b = 0;
        while (b < 22 && longBands[b] < count) {
            ++b;
        }
        c.firstBandAbove = b;
    } else {
        int b = mixed ? 3 : 0;
        while (b < 13 && 3 * shortBands[b] < count) {
            ++b;
        }
        c.firstBandAbove = b;
    }
}

void LayerIIIDecoder::IntensityLong(int gr, int startBand, int lastBand) {
    const Layer3Channel& right = records[gr][1];
    for (int b = startBand; b <= lastBand; ++b) {
        int pos = right.scalefac_l[b];
        if (pos >= 7) {
            continue;
        }
        for (int k = longBands[b]; k < longBands[b + 1]; ++k) {
            isPos[k] = pos;
            isRatio[k] = MpegAudioTables::kIntensityRatios[pos];
        }
    }
    if (lastBand == 20 && startBand <= 21) {
        int from = longBands[20];
        for (int k = longBands[21]; k < Lines; ++k) {
            isPos[k] = isPos[from];
            isRatio[k] = isRatio[from];
        }
    }
}

void LayerIIIDecoder::IntensityShort(int gr, int startBand) {
    const Layer3Channel& right = records[gr][1];
    for (int b = startBand; b < 12; ++b) {
        int first = 3 * shortBands[b];
        int width = shortBands[b + 1] - shortBands[b];
        for (int w = 0; w < 3; ++w) {
            int pos = right.scalefac_s[b][w];
            if (pos >= 7) {
                continue;
            }
            for (int j = 0; j < width; ++j) {
                isPos[first + 3 * j + w] = pos;
                isRatio[first + 3 * j + w] = MpegAudioTables::kIntensityRatios[pos];
            }
        }
    }
    if (startBand <= 12) {
        int from = 3 * shortBands[11];
        for (int k = 3 * shortBands[12]; k < Lines; ++k) {
            int w = (k - 3 * shortBands[12]) % 3;
            isPos[k] = isPos[from + w];
            isRatio[k] = isRatio[from + w];
        }
    }
}

void LayerIIIDecoder::Stereo(int gr) {
    if (channels != 2 || header->mode != 1) {
        return;
    }
    bool midSide = header->mode_extension & 2;
    bool intensity = header->mode_extension & 1;
    if (!midSide && !intensity) {
        return;
    }
    Layer3Channel& left = records[gr][0];
    Layer3Channel& right = records[gr][1];
    double* l = lines[gr][0];
    double* r = lines[gr][1];
    if (!intensity) {
        // Long blocks hold zeros above their decoded lines in both channels, and zeros stay zeros.
        auto extent = [](const Layer3Channel& c) {
            return c.window_switching_flag && c.block_type == 2 ? int(Lines) : c.decodedLines;
        };
        int fours = (std::max(extent(left), extent(right)) + 3) / 4;
        LayerIIIKernels::MidSide(l, r, fours, MpegAudioTables::kMidSide);
        int most = std::max(left.decodedLines, right.decodedLines);
        left.decodedLines = right.decodedLines = most;
        return;
    }
    std::fill(isPos, isPos + Lines + 1, 7);
    int start = right.firstBandAbove;
    right.decodedLines = left.decodedLines;
    bool shortBlock = right.window_switching_flag && right.block_type == 2;
    if (!shortBlock) {
        IntensityLong(gr, start, 20);
    } else if (!right.mixed_block_flag) {
        IntensityShort(gr, start);
    } else if (start <= 2) {
        IntensityLong(gr, start, 2);
        IntensityShort(gr, 3);
    } else {
        IntensityShort(gr, start);
    }
    for (int k = 0; k < Lines; ++k) {
        double a = l[k], b = r[k];
        if (isPos[k] == 7) {
            if (midSide) {
                l[k] = (a + b) * MpegAudioTables::kMidSide;
                r[k] = (a - b) * MpegAudioTables::kMidSide;
            }
        } else {
            double ratio = isRatio[k];
            l[k] = a * ratio / (ratio + 1);
            r[k] = a / (ratio + 1);
        }
    }
    if (midSide) {
        int most = std::max(left.decodedLines, right.decodedLines);
        left.decodedLines = right.decodedLines = most;
    }
}

void LayerIIIDecoder::AliasReduce(int gr, int ch) {
    const Layer3Channel& c = records[gr][ch];
    bool shortBlock = c.window_switching_flag && c.block_type == 2;
    if (shortBlock && !c.mixed_block_flag) {
        return;
    }
    // Boundary i touches lines 18 i + 10 up to 18 i + 25: every boundary with a decoded line in reach.
    int limit = shortBlock ? 1 : std::min(31, (c.decodedLines + 7) / 18);
    const double* cs = MpegAudioTables::AliasCs();
    const double* ca = MpegAudioTables::AliasCa();
    LayerIIIKernels::AliasReduce(lines[gr][ch], limit, cs, ca);
}
