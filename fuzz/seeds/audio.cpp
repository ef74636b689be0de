// Writes the seed corpus of the MPEG audio fuzz target into the folder given as argv[1]: runs of
// frames behind Layer II and Layer III headers of several rates and modes, with and without CRC.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

int FrameLength(const uint8_t* h) {
    static const int layer2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int layer3[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates[3] = {44100, 48000, 32000};
    int kbits = ((h[1] >> 1) & 3) == 2 ? layer2[h[2] >> 4] : layer3[h[2] >> 4];
    return 144 * kbits * 1000 / rates[(h[2] >> 2) & 3] + ((h[2] >> 1) & 1);
}

// Frames whose bodies are pseudo-random, except that Layer III side information starts with
// main_data_begin 0 and small part2_3 lengths, so that the main data paths run too.
std::vector<uint8_t> Frames(const uint8_t (&header)[4], int count, uint32_t seed) {
    std::vector<uint8_t> out;
    bool layer3 = ((header[1] >> 1) & 3) == 1;
    for (int f = 0; f < count; ++f) {
        size_t start = out.size();
        out.insert(out.end(), header, header + 4);
        out.resize(start + size_t(FrameLength(header)));
        for (size_t i = start + 4; i < out.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            out[i] = uint8_t(seed >> 16);
        }
        size_t side = start + 4 + ((header[1] & 1) ? 0 : 2);
        if (layer3) {
            out[side] = 0;
            out[side + 1] &= 0x7F;
            out[side + 2] &= 0x0F; // the first part2_3_length stays below 2^11
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const uint8_t headers[][4] = {
        {0xFF, 0xFD, 0x84, 0x04}, // Layer II 128 kbit/s 48 kHz stereo
        {0xFF, 0xFD, 0x10, 0xC0}, // Layer II 32 kbit/s single channel
        {0xFF, 0xFC, 0xA0, 0x50}, // Layer II with CRC, joint stereo
        {0xFF, 0xFD, 0x48, 0x80}, // Layer II 64 kbit/s 32 kHz dual channel
        {0xFF, 0xFB, 0x92, 0x44}, // Layer III 128 kbit/s 44.1 kHz joint stereo, padded
        {0xFF, 0xFA, 0x58, 0xC0}, // Layer III with CRC, single channel, 32 kHz
        {0xFF, 0xFB, 0x94, 0x74}, // Layer III joint stereo with intensity and mid/side
        {0xFF, 0xFB, 0xE4, 0x00}, // Layer III 320 kbit/s 48 kHz
    };
    bool ok = true;
    int n = 0;
    for (const auto& h : headers) {
        std::vector<uint8_t> bytes = Frames(h, 6, uint32_t(n) * 7919u + 1);
        std::ofstream out(dir / ("seed-" + std::to_string(n++) + ".mpa"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ok &= bool(out);
    }
    return ok ? 0 : 1;
}
