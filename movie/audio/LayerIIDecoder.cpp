#include "movie/audio/LayerIIDecoder.h"

#include "movie/BitReader.h"
#include "movie/audio/FrameBitReader.h"
#include "movie/audio/LayerIIKernels.h"
#include "movie/audio/MpegAudioHeader.h"
#include "movie/audio/MpegAudioTables.h"

#include <algorithm>
#include <cstring>

using MpegAudioTables::kQuantClasses;

namespace {

// A grouped codeword holds three codes in base n.
template <uint32_t N> void Split(uint32_t c, int32_t* codes) {
    codes[0] = int32_t(c % N);
    codes[1] = int32_t(c / N % N);
    codes[2] = int32_t(c / N / N % N);
}

} // namespace

LayerIIDecoder::LayerIIDecoder(MpegAudioHeader* header) : LayerDecoder(header) {
    for (int ch = 0; ch < 2; ++ch) {
        for (int sb = 0; sb < MaxSubbands; ++sb) {
            subbands[ch][sb].index = sb;
            subbands[ch][sb].decoder = this;
        }
    }
    SetUp();
}

int LayerIIDecoder::SetUp() {
    if (header->layer != 2) {
        return MpegAudioHeader::ErrorWrongLayer;
    }
    int index = header->bitrate_index;
    bool mono = header->mode == 3;
    if (index <= 0 || index >= 15 || (!mono && (index <= 3 || index == 5)) || (mono && index >= 11)) {
        return MpegAudioHeader::ErrorBitRateMode;
    }
    channels = mono ? 1 : 2;
    int table = mono ? index : (index == 4 ? 1 : index - 4);
    if (table != tableIndex) {
        tableIndex = table;
        AssignTables();
    }
    if (tableIndex <= 2) {
        sblimit = header->SamplingRate() == 32000 ? 12 : 8;
    } else {
        sblimit = header->SamplingRate() == 48000 || tableIndex <= 5 ? 27 : 30;
    }
    bound = header->mode == 1 ? std::min(4 * (header->mode_extension + 1), int(sblimit)) : sblimit;
    return 0;
}

void LayerIIDecoder::AssignTables() {
    for (int sb = 0; sb < MaxSubbands; ++sb) {
        int rowClass, nbal;
        if (tableIndex <= 2) {
            rowClass = 4;
            nbal = sb < 2 ? 4 : 3;
        } else {
            rowClass = sb < 3 ? 0 : sb < 11 ? 1 : sb < 23 ? 2 : 3;
            nbal = sb < 11 ? 4 : sb < 23 ? 3 : 2;
        }
        for (auto& channel : subbands) {
            channel[sb].classes = MpegAudioTables::kRowClasses[rowClass];
            channel[sb].nbal = nbal;
        }
    }
}

void LayerIIDecoder::Silence() {
    for (auto& out : outputs) {
        std::fill(out, out + SamplesPerChannel, 0.0);
    }
}

int LayerIIDecoder::Decode(BitReader* reader) {
    if (int code = SetUp()) {
        Silence();
        return code;
    }
    for (auto& channel : subbands) {
        for (auto& sb : channel) {
            sb.error = 0;
            sb.writeIndex = 0;
            sb.allocation = 0;
        }
    }
    FrameBitReader in = CopyFrame(reader);
    ReadAllocations(in);
    ReadScaleFactors(in);
    ReadSamples(in);
    for (int ch = 0; ch < channels; ++ch) {
        for (int sb = 0; sb < MaxSubbands; ++sb) {
            Dequantise(subbands[ch][sb], outputs[ch] + sb);
        }
    }
    return 0;
}

// The reader's own bit reads cost a call and a refill check each; the frame is copied out in words and
// read from the copy. Only what the reader holds is copied: what is missing reads as an error.
FrameBitReader LayerIIDecoder::CopyFrame(BitReader* reader) {
    int bytes = header->frameLength - 4 - (header->protection_bit == 0 ? 2 : 0);
    int left = reader->BytesLeft();
    bytes = std::clamp(left >= 0 ? std::min(bytes, left) : bytes, 0, int(MaxFrameBytes));
    int32_t error = 0;
    int copied = 0;
    {
        // Held in registers, refilled from the reader's buffer without a call while it lasts.
        BitCursor cursor(reader);
        for (; copied + 4 <= bytes; copied += 4) {
            uint32_t high = cursor.Window() >> 16;
            cursor.ConsumeClear(16, &error);
            uint32_t low = cursor.Window() >> 16;
            cursor.ConsumeClear(16, &error);
            if (error) {
                break;
            }
            uint32_t w = __builtin_bswap32(high << 16 | low);
            std::memcpy(frameBytes + copied, &w, 4);
        }
        cursor.Store();
    }
    for (; copied < bytes && !error; ++copied) {
        uint32_t b = reader->GetBits(8, &error);
        if (error) {
            break;
        }
        frameBytes[copied] = uint8_t(b);
    }
    std::memset(frameBytes + copied, 0, sizeof frameBytes - size_t(copied));
    return FrameBitReader(frameBytes, copied);
}

void LayerIIDecoder::ReadAllocations(FrameBitReader& in) {
    for (int sb = 0; sb < sblimit; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < channels; ++ch) {
                LayerIISubband& s = subbands[ch][sb];
                s.allocation = int(in.Get(s.nbal, &s.error));
            }
        } else {
            LayerIISubband& s = subbands[0][sb];
            s.allocation = int(in.Get(s.nbal, &s.error));
            subbands[1][sb].allocation = s.allocation;
        }
    }
    // An allocation code the row has no class for carries no samples.
    for (int ch = 0; ch < channels; ++ch) {
        for (int sb = 0; sb < sblimit; ++sb) {
            LayerIISubband& s = subbands[ch][sb];
            if (s.classes[s.allocation & 15] < 0) {
                s.allocation = 0;
            }
        }
    }
}

void LayerIIDecoder::ReadScaleFactors(FrameBitReader& in) {
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            LayerIISubband& s = subbands[ch][sb];
            if (s.allocation) {
                s.scfsi = int(in.Get(2, &s.error));
            }
        }
    }
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            LayerIISubband& s = subbands[ch][sb];
            if (!s.allocation) {
                continue;
            }
            int32_t* f = s.scalefactor;
            switch (s.scfsi) {
            case 0:
                f[0] = int(in.Get(6, &s.error));
                f[1] = int(in.Get(6, &s.error));
                f[2] = int(in.Get(6, &s.error));
                break;
            case 1:
                f[0] = f[1] = int(in.Get(6, &s.error));
                f[2] = int(in.Get(6, &s.error));
                break;
            case 2:
                f[0] = f[1] = f[2] = int(in.Get(6, &s.error));
                break;
            default:
                f[0] = int(in.Get(6, &s.error));
                f[1] = f[2] = int(in.Get(6, &s.error));
                break;
            }
        }
    }
}

// What a subband's three codes of a granule take: bits per code (per codeword when grouped) and the
// levels of a grouped class, 0 for an ungrouped one; 0 bits for none.
struct LayerIIDecoder::TripleForm {
    int32_t bits;
    int32_t levels;
    int32_t total; // bits of the whole triple
};

namespace {

// Every codeword of a grouped class (5, 7 or 10 bits) split once, its codes packed in 4-bit fields.
template <uint32_t N, int Bits> struct SplitTable {
    uint16_t v[1 << Bits];
    SplitTable() {
        for (uint32_t c = 0; c < (1u << Bits); ++c) {
            int32_t codes[3];
            Split<N>(c, codes);
            v[c] = uint16_t(codes[0] | codes[1] << 4 | codes[2] << 8);
        }
    }
};
const SplitTable<3, 5> kSplit3;
const SplitTable<5, 7> kSplit5;
const SplitTable<9, 10> kSplit9;

inline void Unpack(uint32_t packed, int32_t* codes) {
    codes[0] = int32_t(packed & 15);
    codes[1] = int32_t((packed >> 4) & 15);
    codes[2] = int32_t(packed >> 8);
}

// The three codes of a triple from the bits at the top of w.
inline void SplitWindow(uint64_t w, int b, int levels, int32_t* codes) {
    uint32_t first = uint32_t(w >> (64 - b));
    // A grouped codeword has exactly the class's bits, so the tables cover every value read.
    switch (levels) {
    case 3:
        Unpack(kSplit3.v[first & 31], codes);
        return;
    case 5:
        Unpack(kSplit5.v[first & 127], codes);
        return;
    case 9:
        Unpack(kSplit9.v[first & 1023], codes);
        return;
    default:
        codes[0] = int32_t(first);
        codes[1] = int32_t((w << b) >> (64 - b));
        codes[2] = int32_t((w << 2 * b) >> (64 - b));
        return;
    }
}

} // namespace

void LayerIIDecoder::ReadTriple(FrameBitReader& in, const TripleForm& form, LayerIISubband& s) {
    int32_t* codes = s.codes + s.writeIndex;
    s.writeIndex += 3;
    int b = form.bits;
    int total = form.levels ? b : 3 * b;
    if (total == 0 || s.error) {
        codes[0] = codes[1] = codes[2] = 0;
        return;
    }
    // The whole triple (at most 48 bits) from one load; near the end of the data, field by field.
    if (in.Has(total)) {
        uint64_t w = in.Window();
        in.Skip(total);
        SplitWindow(w, b, form.levels, codes);
        return;
    }
    switch (form.levels) {
    // Constant divisors let the compiler multiply instead of divide.
    case 3:
        Split<3>(in.Get(form.bits, &s.error), codes);
        break;
    case 5:
        Split<5>(in.Get(form.bits, &s.error), codes);
        break;
    case 9:
        Split<9>(in.Get(form.bits, &s.error), codes);
        break;
    default:
        // No allocation reads 0 bits: three zero codes.
        codes[0] = int32_t(in.Get(form.bits, &s.error));
        codes[1] = int32_t(in.Get(form.bits, &s.error));
        codes[2] = int32_t(in.Get(form.bits, &s.error));
        break;
    }
}

struct LayerIIDecoder::Active {
    TripleForm form;
    LayerIISubband* left;
    LayerIISubband* right; // null unless shared
};

namespace {

// The twelve triples of one subband, the first at bit `at`, one granule (`stride` bits) apart.
template <typename Split>
void ReadColumn(const FrameBitReader& in, int64_t at, int stride, int32_t* codes, Split split) {
    for (int g = 0; g < 12; ++g) {
        split(in.WindowAt(at + int64_t(g) * stride), codes + 3 * g);
    }
}

} // namespace

// Without read errors and with all twelve granules in the copy, every triple's place is known, so each
// subband is read down its column with one form: mixing the forms triple by triple costs a mispredicted
// branch each. False (nothing read) when the triple-by-triple path must run.
bool LayerIIDecoder::ReadColumns(FrameBitReader& in, const Active* active, int count) {
    int offsets[2 * MaxSubbands];
    int granuleBits = 0;
    for (int i = 0; i < count; ++i) {
        if (active[i].left->error || active[i].left->writeIndex != 0 ||
            (active[i].right && active[i].right->writeIndex != 0)) {
            return false;
        }
        offsets[i] = granuleBits;
        granuleBits += active[i].form.total;
    }
    if (!in.Has(12 * granuleBits)) {
        return false;
    }
    int64_t start = in.Position();
    for (int i = 0; i < count; ++i) {
        const Active& a = active[i];
        int b = a.form.bits;
        int64_t at = start + offsets[i];
        int32_t* codes = a.left->codes;
        auto grouped = [&](const uint16_t* table, uint32_t mask) {
            ReadColumn(in, at, granuleBits, codes,
                       [&](uint64_t w, int32_t* c) { Unpack(table[uint32_t(w >> (64 - b)) & mask], c); });
        };
        switch (a.form.levels) {
        case 3:
            grouped(kSplit3.v, 31);
            break;
        case 5:
            grouped(kSplit5.v, 127);
            break;
        case 9:
            grouped(kSplit9.v, 1023);
            break;
        default:
            ReadColumn(in, at, granuleBits, codes, [&](uint64_t w, int32_t* c) {
                c[0] = int32_t(w >> (64 - b));
                c[1] = int32_t((w << b) >> (64 - b));
                c[2] = int32_t((w << 2 * b) >> (64 - b));
            });
            break;
        }
        a.left->writeIndex = Rows;
        if (a.right) {
            std::copy(codes, codes + Rows, a.right->codes);
            a.right->writeIndex = Rows;
        }
    }
    in.Skip(12 * granuleBits);
    return true;
}

void LayerIIDecoder::ReadSamples(FrameBitReader& in) {
    // Subbands without samples get their 36 zero codes once; each granule walks only the others, in
    // stream order, a shared one (from the bound on) copying its codes to the right channel.
    Active active[2 * MaxSubbands];
    int count = 0;
    auto formOf = [](const LayerIISubband& s) {
        const MpegAudioTables::QuantClass& q = kQuantClasses[s.classes[s.allocation]];
        return TripleForm{q.bits, q.grouped ? q.levels : 0, q.grouped ? q.bits : 3 * q.bits};
    };
    for (int ch = 0; ch < channels; ++ch) {
        for (int sb = 0; sb < sblimit; ++sb) {
            if (!subbands[ch][sb].allocation) {
                std::fill(subbands[ch][sb].codes, subbands[ch][sb].codes + Rows, 0);
            }
        }
    }
    for (int sb = 0; sb < sblimit; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < channels; ++ch) {
                if (subbands[ch][sb].allocation) {
                    active[count++] = {formOf(subbands[ch][sb]), &subbands[ch][sb], nullptr};
                }
            }
        } else if (subbands[0][sb].allocation) {
            active[count++] = {formOf(subbands[0][sb]), &subbands[0][sb],
                               channels == 2 ? &subbands[1][sb] : nullptr};
        }
    }
    if (ReadColumns(in, active, count)) {
        return;
    }
    for (int granule = 0; granule < 12; ++granule) {
        for (int i = 0; i < count; ++i) {
            const Active& a = active[i];
            LayerIISubband& s = *a.left;
            // The common case here, the rest (errors, the end of the data) in ReadTriple.
            if (!s.error && in.Has(a.form.total)) {
                uint64_t w = in.Window();
                in.Skip(a.form.total);
                SplitWindow(w, a.form.bits, a.form.levels, s.codes + s.writeIndex);
                s.writeIndex += 3;
            } else {
                ReadTriple(in, a.form, s);
            }
            if (a.right) {
                const int32_t* from = a.left->codes + a.left->writeIndex - 3;
                std::copy(from, from + 3, a.right->codes + a.right->writeIndex);
                a.right->writeIndex += 3;
            }
        }
    }
}

void LayerIIDecoder::Dequantise(const LayerIISubband& s, double* out) const {
    if (s.index >= sblimit || !s.allocation) {
        for (int r = 0; r < Rows; ++r) {
            out[r * Subbands] = 0.0;
        }
        return;
    }
    const MpegAudioTables::QuantClass& q = kQuantClasses[s.classes[s.allocation]];
    const double* table = MpegAudioTables::LayerIIScaleFactors();
    double factors[3];
    for (int part = 0; part < 3; ++part) {
        factors[part] = table[s.scalefactor[part] & 63];
    }
    LayerIIKernels::DequantiseColumn(s.codes, q.nb, q.c, q.d, factors, out);
}
