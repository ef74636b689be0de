/*
 * Writes MPEG-1 system streams bit by bit and prepares units to put in them. Put gathers bits,
 * most significant first, and moves full bytes to `bytes`; the header writers are sequences of Put
 * calls that add up to whole bytes. Multiplex drives a writer over a list of units, giving every
 * packet its own pack. TestMovieUnits makes such a list by splitting a synthetic video stream into
 * pictures and merging them with silent audio frames by decoding time.
 */
#include "tests/support/SystemStreamWriter.h"

#include "tests/support/MpegVideoWriter.h"

#include <algorithm>

// Takes at most 32 bits at a time. The mask is built in 64 bits so that n = 32 works, and bits
// already written out may linger high in `acc`, where the byte cast drops them. Put(2, 4) then
// Put(1, 4) gives the byte 0x21.
void SystemStreamWriter::Put(uint32_t value, int n) {
    acc = acc << n | (value & ((uint64_t(1) << n) - 1));
    accBits += n;
    while (accBits >= 8) {
        accBits -= 8;
        bytes.push_back(uint8_t(acc >> accBits));
    }
}

void SystemStreamWriter::Flush() {
    if (accBits) {
        Put(0, 8 - accBits);
    }
}

// Splits a 33-bit time into 3, 15 and 15 bits, each followed by a marker bit; with the prefix that
// is 40 bits, or five bytes. 90000 is written as 0, 2 and 24464, since 2 * 32768 + 24464 = 90000.
void SystemStreamWriter::TimeStamp(int prefix, int64_t value) {
    Put(uint32_t(prefix), 4);
    Put(uint32_t(value >> 30) & 7, 3);
    Put(1, 1);
    Put(uint32_t(value >> 15) & 0x7FFF, 15);
    Put(1, 1);
    Put(uint32_t(value) & 0x7FFF, 15);
    Put(1, 1);
}

void SystemStreamWriter::Pack(int64_t scr, int muxRate) {
    Put(0x000001BA, 32);
    TimeStamp(0x2, scr);
    Put(1, 1);
    Put(uint32_t(muxRate), 22);
    Put(1, 1);
}

void SystemStreamWriter::SystemHeader(const std::vector<int>& streamIds) {
    Put(0x000001BB, 32);
    // The length counts what follows it: six fixed bytes and three per stream, so 12 for two
    // streams.
    Put(uint32_t(6 + 3 * streamIds.size()), 16);
    Put(1, 1);
    Put(50000, 22); // rate_bound
    Put(1, 1);
    Put(1, 6); // audio_bound
    Put(0, 1);
    Put(0, 1);
    Put(1, 1);
    Put(1, 1);
    Put(1, 1);
    Put(1, 5); // video_bound
    Put(0xFF, 8);
    for (int id : streamIds) {
        Put(uint32_t(id), 8);
        Put(3, 2);
        // The buffer bound counts units of 1024 bytes when this bit is 1 and 128 bytes when it is
        // 0: 46 * 1024 = 47104 for video ids, 32 * 128 = 4096 for the others.
        Put(id >= 0xE0 ? 1 : 0, 1);
        Put(id >= 0xE0 ? 46 : 32, 13);
    }
}

void SystemStreamWriter::Packet(int streamId, const uint8_t* data, size_t size, const PacketFields& f) {
    // These counts must match the bytes written below: one for each stuffing byte, two for the
    // buffer field, then 1, 5 or 10 for no stamp, one or both. A buffer field with two differing
    // stamps makes 12. A DTS without a PTS is ignored.
    int header = f.stuffing + (f.std ? 2 : 0);
    bool bothStamps = f.pts >= 0 && f.dts >= 0 && f.dts != f.pts;
    header += f.pts < 0 ? 1 : bothStamps ? 10 : 5;
    Put(0x000001, 24);
    Put(uint32_t(streamId), 8);
    // `lengthDelta` alters only this field, not the payload copied. The field holds 16 bits, so
    // header and payload together must stay within 65535 for it to be true.
    Put(uint32_t(int(size) + header + f.lengthDelta) & 0xFFFF, 16);
    for (int i = 0; i < f.stuffing; ++i) {
        Put(0xFF, 8);
    }
    if (f.std) {
        Put(1, 2);
        Put(1, 1);
        Put(46, 13);
    }
    if (f.pts < 0) {
        Put(0x0F, 8);
    } else if (bothStamps) {
        TimeStamp(0x3, f.pts);
        TimeStamp(0x1, f.dts);
    } else {
        TimeStamp(0x2, f.pts);
    }
    // The payload goes straight into `bytes`, past the accumulator, so no bits may be pending at
    // this point.
    Flush();
    bytes.insert(bytes.end(), data, data + size);
}

void SystemStreamWriter::EndCode() {
    Put(0x000001B9, 32);
}

std::vector<uint8_t> Multiplex(const std::vector<AccessUnit>& units, const MultiplexOptions& o) {
    SystemStreamWriter w;
    std::vector<int> ids;
    for (const AccessUnit& u : units) {
        if (std::find(ids.begin(), ids.end(), u.streamId) == ids.end()) {
            ids.push_back(u.streamId);
        }
    }
    // A rate of 0 (a damaged multiplex) times nothing by bytes.
    const double ticksPerByte = o.muxRate > 0 ? 90000.0 / (double(o.muxRate) * 50.0) : 0.0;
    double scr = 0;
    size_t packStart = 0;
    bool first = true;
    for (const AccessUnit& u : units) {
        // An empty unit still gets one pass, hence one pack and a packet without payload.
        // `packetPayload` must be positive, or `at` would never advance.
        for (size_t at = 0; at < u.data.size() || (at == 0 && u.data.empty());
             at += size_t(o.packetPayload)) {
            // The clock moves on by the time the previous pack's bytes took, or jumps ahead to the
            // unit's decoding time less the lead if that is later. At a rate of 2000 a byte lasts
            // 0.9 ticks, so a 2023-byte pack adds 1820.7; the double keeps the fraction from being
            // lost at each pack.
            scr = std::max(scr + double(w.bytes.size() - packStart) * ticksPerByte,
                           double(std::max<int64_t>(u.dts - o.lead, 0)));
            packStart = w.bytes.size();
            w.Pack(int64_t(scr), o.muxRate);
            if (first || o.systemHeaderEveryPack) {
                w.SystemHeader(ids);
                first = false;
            }
            SystemStreamWriter::PacketFields f;
            if (at == 0) {
                f.pts = u.pts;
                f.dts = u.dts;
            }
            size_t n = std::min(u.data.size() - at, size_t(o.packetPayload));
            w.Packet(u.streamId, u.data.data() + at, n, f);
            if (u.data.empty()) {
                break;
            }
        }
    }
    if (o.endCode) {
        w.EndCode();
    }
    return w.bytes;
}

// Cuts before a picture start code once the current piece has a picture, and before a sequence
// (B3) or GOP (B8) header that follows one. Clearing `seenPicture` after a header cut lets the
// next picture join that header: B3 B8 00 00 B8 00 splits into B3 B8 00, then 00, then B8 00.
// Other start codes stay in the current piece.
std::vector<std::vector<uint8_t>> SplitPictures(const std::vector<uint8_t>& v) {
    std::vector<std::vector<uint8_t>> pictures;
    size_t begin = 0;
    bool seenPicture = false;
    for (size_t i = 0; i + 3 < v.size(); ++i) {
        if (v[i] == 0 && v[i + 1] == 0 && v[i + 2] == 1 && v[i + 3] == 0) {
            if (seenPicture) {
                pictures.emplace_back(v.begin() + long(begin), v.begin() + long(i));
                begin = i;
            }
            seenPicture = true;
        } else if (v[i] == 0 && v[i + 1] == 0 && v[i + 2] == 1 && seenPicture &&
                   (v[i + 3] == 0xB3 || v[i + 3] == 0xB8)) {
            // Headers before a picture belong to it.
            pictures.emplace_back(v.begin() + long(begin), v.begin() + long(i));
            begin = i;
            seenPicture = false;
        }
    }
    // The rest is added unconditionally, so the result has at least one piece, even for empty
    // input.
    pictures.emplace_back(v.begin() + long(begin), v.end());
    return pictures;
}

std::vector<uint8_t> SilentLayerIIFrame(bool mono) {
    // 144 * 192000 / 44100 is 626.9, and a frame without padding takes the whole part.
    std::vector<uint8_t> frame(626, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFD; // MPEG-1, Layer II, no CRC
    frame[2] = 0xA0; // 192 kbit/s, 44.1 kHz, no padding
    frame[3] = mono ? 0xC0 : 0x00;
    return frame;
}

std::vector<AccessUnit> SilentAudioUnits(int id, int frames, bool mono, int64_t start) {
    std::vector<AccessUnit> units;
    for (int i = 0; i < frames; ++i) {
        AccessUnit u;
        u.streamId = id;
        u.data = SilentLayerIIFrame(mono);
        // Each stamp is computed from the frame index, so rounding does not add up: frame 1 is at
        // 2351 and frame 100 at 235102, not 235100.
        u.pts = u.dts = start + int64_t(i) * 1152 * 90000 / 44100;
        units.push_back(std::move(u));
    }
    return units;
}

std::vector<AccessUnit> TestMovieUnits(int pictureCount, int audioFrames, int64_t start, bool headerPerGop) {
    MpegVideoWriterOptions vo;
    vo.mpeg1 = true;
    vo.width = 32;
    vo.height = 32;
    MpegVideoWriter video(vo);
    video.BeginSequence();
    for (int i = 0; i < pictureCount; ++i) {
        if (i % 12 == 0) {
            if (headerPerGop && i > 0) {
                video.BeginSequence();
            }
            video.Gop(true);
        }
        video.Picture(i % 12 == 0 ? MpegVideoWriter::I : MpegVideoWriter::P, MpegVideoWriter::Frame, i % 12);
    }
    std::vector<std::vector<uint8_t>> pictures = SplitPictures(video.Finish());
    std::vector<AccessUnit> videoUnits;
    for (size_t i = 0; i < pictures.size(); ++i) {
        AccessUnit u;
        u.streamId = 0xE0;
        u.data = std::move(pictures[i]);
        // 90000 / 25 = 3600 ticks per picture. With no B pictures, display and decoding order are
        // the same, so one value serves for both stamps.
        u.pts = u.dts = start + int64_t(i) * 3600;
        videoUnits.push_back(std::move(u));
    }
    std::vector<AccessUnit> audioUnits = SilentAudioUnits(0xC0, audioFrames, false, start);
    std::vector<AccessUnit> units;
    size_t v = 0, a = 0;
    while (v < videoUnits.size() || a < audioUnits.size()) {
        // Merges two lists already sorted by decoding time; video goes first on a tie, and when
        // one list runs out the other supplies the rest.
        bool takeVideo =
            a == audioUnits.size() || (v < videoUnits.size() && videoUnits[v].dts <= audioUnits[a].dts);
        units.push_back(takeVideo ? videoUnits[v++] : audioUnits[a++]);
    }
    return units;
}
