// Writes the demultiplexer's seed corpus: multiplexes written in code (clean and damaged), and, where
// ffmpeg and mplex are installed, small files of theirs.
#include "tests/support/SystemStreamWriter.h"
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Replaces a file of the same name. fopen does not create folders, so dir has to exist already; a
// file that cannot be opened is skipped without changing the exit code.
void Save(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = dir + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The shell returns a nonzero status for a program it cannot find, so a tool that is not installed
// looks the same as one that failed. The redirection keeps its messages out of the output.
bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzzseeds_demux DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    MultiplexOptions o;
    Save(dir, "movie.mpg", Multiplex(TestMovieUnits(12, 20, 90000), o));
    // The options carry over from the call above, so this multiplex differs from movie.mpg in just
    // these three settings.
    o.endCode = false;
    o.systemHeaderEveryPack = true;
    o.packetPayload = 700;
    Save(dir, "repeated-headers.mpg", Multiplex(TestMovieUnits(12, 20, 90000), o));
    MultiplexOptions mono;
    mono.muxRate = 0;
    Save(dir, "mono-rate0.mpg", Multiplex(SilentAudioUnits(0xC0, 12, true, 0), mono));

    // Built packet by packet instead of through Multiplex, to place stream kinds side by side:
    // padding (0xBE), audio (0xC0), video (0xE0) and private stream 2 (0xBF). The calls append to
    // w.bytes, so their order is the order in the file.
    SystemStreamWriter w;
    w.Pack(1000, 2520);
    w.SystemHeader({0xC0, 0xE0, 0xB9});
    w.Packet(0xBE, std::vector<uint8_t>(40, 0xFF), {});
    w.Packet(0xC0, std::vector<uint8_t>(20, 0), {true, 3000, -1, 5, 0});
    w.Packet(0xE0, std::vector<uint8_t>(20, 0), {true, 6000, 3000, 0, 0});
    w.Packet(0xBF, std::vector<uint8_t>(10, 1), {});
    w.EndCode();
    Save(dir, "forms.mpg", w.bytes);

    // Reference multiplexers, small and short.
    TempFolder scratch;
    // Input 0 is the picture and input 1 the tone, which the -map options below rely on. The -y
    // lets each command overwrite the s.mpg of the one before, and the closing space lets options
    // be appended.
    const std::string ff = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i "
                           "sine=sample_rate=44100 -t 0.5 ";
    const std::string out = scratch.PathOf("s.mpg");
    // The result is read back only after success: all the tools share s.mpg, so a failed run could
    // otherwise save the previous tool's output under the wrong name.
    if (Run(ff + "-c:v mpeg1video -c:a mp2 -b:a 64k -ac 1 -f mpeg " + out)) {
        Save(dir, "ffmpeg-mp2.mpg", scratch.ReadBytes("s.mpg"));
    }
    if (Run(ff + "-c:v mpeg2video -c:a libmp3lame -b:a 64k -ac 1 -f mpeg " + out)) {
        Save(dir, "ffmpeg-mp3.mpg", scratch.ReadBytes("s.mpg"));
    }
    // mplex joins elementary streams, so video and audio are first encoded into files of their
    // own; the && chain starts it only once both exist.
    if (Run(ff + "-map 0:v -c:v mpeg1video -f mpeg1video " + scratch.PathOf("v.m1v")) &&
        Run(ff + "-map 1:a -c:a mp2 -b:a 64k -ac 1 -f mp2 " + scratch.PathOf("a.mp2")) &&
        Run("mplex -v 0 -f 0 -r 2000 -o " + out + " " + scratch.PathOf("v.m1v") + " " +
            scratch.PathOf("a.mp2"))) {
        Save(dir, "mplex.mpg", scratch.ReadBytes("s.mpg"));
    }
    return 0;
}
