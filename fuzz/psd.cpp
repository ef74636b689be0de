// The PSD reader on arbitrary bytes.
#include "fuzz/PictureFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPictureFile(data, size, "psd");
}
