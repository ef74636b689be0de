// Writes the seed corpus of the settings fuzz target into the folder given as argv[1].
#include <filesystem>
#include <fstream>
#include <string>

using namespace std::string_literals;

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // Each seed begins with three NUL-terminated strings, followed by settings text except in the
    // last. The s suffix keeps the NULs, where a plain literal would end at the first. "1234" is a
    // separate literal because \0 directly before it would be read as the octal escape \012.
    const std::string seeds[] = {
        "Paths\0MediaPath\0/media/\0"s + "[Paths]\r\nMediaPath = \"../m/\" \r\n",
        "Best 4x3\0score0\0"
        "1234\0"s +
            "; scores\n[Best 4x3]\nscore0=99\nname0=Ann\n\n[Best 5x5]\n",
        "new\0k\0v\0"s + "[a]\rx=1\r[b]\r\ny=2",
        "s\0k\0'q'\0"s + "[\n=\n[s\nk\n]]]\n[s]]\nk==\n",
        "\0\0\0"s,
    };
    int n = 0;
    for (const std::string& seed : seeds) {
        // Binary mode keeps the mixed line endings as written.
        std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary) << seed;
    }
    return 0;
}
