#include "movie/audio/LayerIIDecoder.h"

#include "movie/BitReader.h"
#include "movie/audio/MpegAudioHeader.h"
#include "movie/audio/MpegAudioTables.h"

#include <algorithm>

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
    ReadAllocations(reader);
    ReadScaleFactors(reader);
    ReadSamples(reader);
    for (int ch = 0; ch < channels; ++ch) {
        for (int sb = 0; sb < MaxSubbands; ++sb) {
            Dequantise(subbands[ch][sb], outputs[ch] + sb);
        }
    }
    return 0;
}

void LayerIIDecoder::ReadAllocations(BitReader* reader) {
    for (int sb = 0; sb < sblimit; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < channels; ++ch) {
                LayerIISubband& s = subbands[ch][sb];
                s.allocation = int(reader->GetBits(s.nbal, &s.error));
            }
        } else {
            LayerIISubband& s = subbands[0][sb];
            s.allocation = int(reader->GetBits(s.nbal, &s.error));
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

void LayerIIDecoder::ReadScaleFactors(BitReader* reader) {
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            LayerIISubband& s = subbands[ch][sb];
            if (s.allocation) {
                s.scfsi = int(reader->GetBits(2, &s.error));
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
                f[0] = int(reader->GetBits(6, &s.error));
                f[1] = int(reader->GetBits(6, &s.error));
                f[2] = int(reader->GetBits(6, &s.error));
                break;
            case 1:
                f[0] = f[1] = int(reader->GetBits(6, &s.error));
                f[2] = int(reader->GetBits(6, &s.error));
                break;
            case 2:
                f[0] = f[1] = f[2] = int(reader->GetBits(6, &s.error));
                break;
            default:
                f[0] = int(reader->GetBits(6, &s.error));
                f[1] = f[2] = int(reader->GetBits(6, &s.error));
                break;
            }
        }
    }
}

void LayerIIDecoder::ReadTriple(BitReader* reader, LayerIISubband& s) {
    int32_t* codes = s.codes + s.writeIndex;
    s.writeIndex += 3;
    if (!s.allocation) {
        codes[0] = codes[1] = codes[2] = 0;
        return;
    }
    const MpegAudioTables::QuantClass& q = kQuantClasses[s.classes[s.allocation]];
    if (q.grouped) {
        uint32_t c = reader->GetBits(q.bits, &s.error);
        // Constant divisors let the compiler multiply instead of divide.
        switch (q.levels) {
        case 3:
            Split<3>(c, codes);
            break;
        case 5:
            Split<5>(c, codes);
            break;
        default:
            Split<9>(c, codes);
            break;
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            codes[k] = int32_t(reader->GetBits(q.bits, &s.error));
        }
    }
}

void LayerIIDecoder::ReadSamples(BitReader* reader) {
    for (int granule = 0; granule < 12; ++granule) {
        for (int sb = 0; sb < sblimit; ++sb) {
            if (sb < bound) {
                for (int ch = 0; ch < channels; ++ch) {
                    ReadTriple(reader, subbands[ch][sb]);
                }
            } else {
                LayerIISubband& left = subbands[0][sb];
                ReadTriple(reader, left);
                if (channels == 2) {
                    LayerIISubband& right = subbands[1][sb];
                    std::copy(left.codes + left.writeIndex - 3, left.codes + left.writeIndex,
                              right.codes + right.writeIndex);
                    right.writeIndex += 3;
                }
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
    const double* factors = MpegAudioTables::LayerIIScaleFactors();
    int half = 1 << (q.nb - 1);
    double inverse = 1.0 / half; // a power of two: the same as dividing
    for (int r = 0; r < Rows; ++r) {
        int d = s.codes[r];
        double f = ((d & half) ? 0.0 : -1.0) + double(d & (half - 1)) * inverse;
        double value = q.c * (q.d + f);
        out[r * Subbands] = factors[s.scalefactor[r / 12] & 63] * value;
    }
}
