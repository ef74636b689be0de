// Feeds arbitrary bytes to the video decoder through the stream reader the movie uses.
#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "fuzz/FuzzInputFile.h"
#include "movie/BitReader.h"
#include "movie/VlcTable.h"
#include "movie/video/MpegVideoDecoder.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The shared code tables live for the whole run instead of being rebuilt for every input.
    static VlcTableSet* tables = VlcTableSet::Acquire();
    (void)tables;
    const FuzzInputFile input("tessra-fuzz-video", "mpv", data, size);
    if (!input.Written()) {
        return 0;
    }
    Stream stream(FileSpec(String(input.CPath())), TypeCode::Unknown, TypeCode::Unknown);
    StreamBitReader reader(&stream, 0, 4096);
    MpegVideoDecoder decoder;
    // Huge pictures only make the run slow: every size allocates the same way.
    if (decoder.Start(&reader) != 0 || decoder.Width() * decoder.Height() > 512 * 512) {
        return 0;
    }
    for (int i = 0; i < 64; ++i) {
        if (!decoder.NextPictureHeader() || decoder.endOfSequence) {
            break;
        }
        // Skip now and then, as a player that falls behind does.
        decoder.SetSkip(size > 0 && (data[i % size] & 7) == 0);
        bool ok = decoder.DecodeOrSkip();
        if (DisplayPicture* p = decoder.CurrentPicture()) {
            p->heldForDisplay = 0;
        }
        if (!ok) {
            break;
        }
    }
    return 0;
}
