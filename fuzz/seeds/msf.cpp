// Writes the seed corpus of the container fuzz target into the folder given as argv[1].
#include "writers/MsfWriter.h"

#include <filesystem>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int n = 0;
    // Each call takes the next number, so the order of the calls decides the file names.
    auto write = [&](const MsfWriter& writer) {
        return writer.WriteTo((dir / ("seed-" + std::to_string(n++) + ".msf")).string());
    };
    // A container without entries comes first, as the smallest case.
    bool ok = write(MsfWriter());

    MsfWriter texts;
    // The explicit length of 7 keeps the text behind the NUL; a view of the bare literal would
    // stop after "abc".
    texts.AddText(7100, "Title").AddText(7101, std::string_view("abc\0def", 7)).AddText(5, "five");
    ok &= write(texts);

    MsfWriter mixed;
    mixed.Add(3, TypeCode("RIX "), {1, 2, 3, 4});
    // Id 5 occurs under two types, so the id alone does not identify an entry. The four bytes
    // before the letters read as their count, low byte first here and high byte first in the next
    // entry.
    mixed.Add(5, TypeCode("RIX "), {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'});
    mixed.Add(5, TypeCode("RAX "), {0, 0, 0, 4, 'w', 'x', 'y', 'z'});
    mixed.Add(0x8000, TypeCode("WAVE"), std::vector<uint8_t>(64, 0x80));
    ok &= write(mixed);

    MsfWriter nested;
    nested.AddDirectory(100, {{3, TypeCode("RCX "), {1, 2, 3}}, {0, TypeCode("RCX "), {4, 5, 6, 7}}});
    // The inner entry itself has the container type, one level further down.
    nested.AddDirectory(101, {{0, TypeCode("MSF "), {1, 0, 0, 0}}});
    nested.AddText(102, "after");
    ok &= write(nested);
    return ok ? 0 : 1;
}
