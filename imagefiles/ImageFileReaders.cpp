/*
 * Ties each four-character type code to a function that builds the matching reader, so that the
 * factory can create one from a stream without knowing its class.
 */
#include "imagefiles/ImageFileReaders.h"

#include "framework/TypeCode.h"
#include "graphics/ImageReader.h"
#include "imagefiles/BmpReader.h"
#include "imagefiles/GifReader.h"
#include "imagefiles/JpegReader.h"
#include "imagefiles/PhotoshopReader.h"
#include "imagefiles/TargaReader.h"

namespace {

// Each instantiation is a plain function with the same signature, whatever the reader class.
template <class Reader> ImageReader* Make(Stream* stream) {
    return new Reader(stream);
}

} // namespace

void RegisterImageFileReaders() {
    RegisterImageReader(TypeCode("GIFf"), Make<GifReader>);
    RegisterImageReader(TypeCode(".BMP"), Make<BmpReader>);
    RegisterImageReader(TypeCode("8BIM"), Make<PhotoshopReader>);
    RegisterImageReader(TypeCode("JPEG"), Make<JpegReader>);
    RegisterImageReader(TypeCode("TPIC"), Make<TargaReader>);
    RegisterImageReader(TypeCode("PICT"), Make<PictReader>);
}
