// The media container on arbitrary bytes: open, every lookup, every entry read whole and as typed
// values, texts. Nothing may read outside the file or hang.
#include "framework/MsfFile.h"
#include "fuzz/FuzzInputFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Reads the entry to its end as raw bytes, then again as typed values.
void ReadEntry(Stream& stream, int64_t fileSize) {
    int64_t end = int64_t(stream.Start()) + stream.Size();
    if (end > fileSize) {
        std::abort(); // an entry window past the end of the file
    }
    uint8_t chunk[256];
    int64_t total = 0;
    int got;
    while ((got = stream.Read(chunk, sizeof chunk)) > 0) {
        total += got;
    }
    if (total > stream.Size()) {
        std::abort();
    }
    BigEndianStream big(stream);
    big.Seek(0, true);
    stream.Seek(0, true);
    for (int i = 0; i < 8 && stream.Tell() < stream.Size(); ++i) {
        String text;
        Rect rect;
        Point point;
        stream.ReadString(text);
        big.ReadString(text);
        stream.ReadRect(&rect);
        big.ReadPoint(&point);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzInputFile input("tessra-fuzz-msf", "msf", data, size);
    if (!input.Written()) {
        return 0;
    }
    MsfFile msf;
    if (!msf.Open(FileSpec(String(input.CPath())))) {
        return 0;
    }
    const TypeCode nested("MSF ");
    for (int i = 0; i < msf.Count() && i < 64; ++i) {
        const MsfEntry* record = msf.EntryAt(i);
        for (TypeCode wanted : {record->type, nested, TypeCode()}) {
            msf.FindIndex(record->id, wanted);
            Stream stream(nullptr);
            TypeCode type = wanted;
            MsfEntry entry;
            if (msf.OpenEntry(record->id, stream, &type, &entry)) {
                ReadEntry(stream, int64_t(size));
            }
        }
        for (int16_t selector : {0, 1, -1}) {
            msf.variantSelector = selector;
            MsfEntry entry;
            msf.FindEntry(record->id, &entry, TypeCode("RIX "));
        }
        String text;
        msf.ReadText(record->id, text);
        if (text.Length() > int(size)) {
            std::abort();
        }
    }
    msf.FindIndex(0xFFFF, TypeCode());
    return 0;
}
