// msfpack MANIFEST OUTPUT: builds a media container from a manifest (see MsfWriter::ReadManifest).
// The output appears whole or not at all.
#include "writers/MsfWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: msfpack MANIFEST OUTPUT.msf\n");
        return 2;
    }
    const std::string manifest = argv[1];
    const std::string output = argv[2];
    MsfWriter writer;
    std::string error;
    if (!MsfWriter::ReadManifest(manifest, writer, error)) {
        std::fprintf(stderr, "msfpack: %s: %s\n", manifest.c_str(), error.c_str());
        return 1;
    }
    // Written beside the output so that the rename stays in one folder and can put the finished
    // file in place in a single step.
    const std::string temporary = output + ".part";
    std::error_code failure;
    if (!writer.WriteTo(temporary)) {
        // The error_code overload keeps a failed removal from throwing. Its result is ignored,
        // since the failed write is what gets reported.
        std::filesystem::remove(temporary, failure);
        std::fprintf(stderr, "msfpack: %s: cannot write\n", output.c_str());
        return 1;
    }
    std::filesystem::rename(temporary, output, failure);
    // The rename reports through failure as well; the finished temporary file is then removed, so
    // nothing is left behind.
    if (failure) {
        std::filesystem::remove(temporary, failure);
        std::fprintf(stderr, "msfpack: %s: cannot write\n", output.c_str());
        return 1;
    }
    std::printf("msfpack: %s: %zu entries, %zu bytes\n", output.c_str(), writer.EntryCount(),
                writer.BuiltSize());
    return 0;
}
