#pragma once

// An input written as a file in the temporary folder, for code that reads files by name. The file is
// removed when the object goes, so that a run leaves nothing behind (a crash keeps the input anyway).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

class FuzzInputFile {
public:
    // The name is /tmp/<stem>-<process id>.<extension>, the same for every input of a run.
    FuzzInputFile(const std::string& stem, const std::string& extension, const uint8_t* data, size_t size)
        : path("/tmp/" + stem + "-" + std::to_string(getpid()) + "." + extension) {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) {
            return;
        }
        const bool complete = size == 0 || std::fwrite(data, 1, size, out) == size;
        written = std::fclose(out) == 0 && complete;
    }
    ~FuzzInputFile() { std::remove(path.c_str()); }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    bool Written() const { return written; }
    const std::string& Path() const { return path; }
    const char* CPath() const { return path.c_str(); }

private:
    std::string path;
    bool written = false;
};
