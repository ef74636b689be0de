// Writes the seed corpus of the sound entry fuzz target into the folder given as argv[1].
#include "writers/SoundWriter.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Builds all sounds from one shared ramp of samples, so the seeds differ in headers and chunk
// layout rather than in content, then writes each to a numbered file.
int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    using W = SoundWriter;
    // The values wrap at 256: index 51 gives 255 and index 52 gives 4. The 600 bytes divide evenly
    // into 150 frames of 16-bit stereo.
    const W::Bytes ramp = [] {
        W::Bytes b(600);
        for (size_t i = 0; i < b.size(); ++i) {
            b[i] = static_cast<uint8_t>(i * 5);
        }
        return b;
    }();
    // Besides plain sounds there are data ahead of its format, an extra chunk of odd length, a
    // data chunk that declares 100000 bytes but holds 600, and a sound with no samples.
    const std::vector<W::Bytes> seeds = {
        W::PcmWave(22050, 8, 1, ramp),
        W::PcmWave(44100, 16, 2, ramp),
        W().Data(ramp).Format(1, 1, 11025, 8).Build(),
        W().Format(1, 2, 8000, 16).Chunk("LIST", {1, 2, 3}).Data(ramp).Build(),
        W().Chunk("fmt ", W::ShortFormatBody(2, 22050, 88200)).Data(ramp).Build(),
        W().Chunk("fmt ", W::AdpcmFormatBody(1, 22050)).Data(ramp).Build(),
        W().Format(1, 1, 22050, 8).ChunkWithSize("data", ramp, 100000).Build(),
        W::Rsx(11025, 8, 1, ramp),
        W::Rsx(48000, 16, 2, ramp),
        W::Rsx(22050, 8, 1, {}),
    };
    bool ok = true;
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(dir / ("seed-" + std::to_string(i) + ".bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()),
                  static_cast<std::streamsize>(seeds[i].size()));
        // A failure is remembered, and the remaining files are still written.
        ok &= bool(out);
    }
    return ok ? 0 : 1;
}
