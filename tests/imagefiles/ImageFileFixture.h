#pragma once

// Writes a picture file for a test and loads it through the reader factory, as a picture named by
// path is loaded.

#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "graphics/ImageReader.h"
#include "graphics/Palette.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"
#include "imagefiles/ImageFileReaders.h"
#include "tests/support/TempFolder.h"
#include "writers/ImageFileWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ImageFileTest : public ::testing::Test {
protected:
    using Bytes = std::vector<uint8_t>;

    void SetUp() override {
        RegisterImageFileReaders();
        savedDepth = theImageLoadDepth;
        savedKind = theDefaultSurfaceKind;
        theImageLoadDepth = 24;
        theDefaultSurfaceKind = SurfaceKind::Memory;
        // Small palettes keep their colours as the file gives them.
        savedFix = theIdentityPaletteFix;
        theIdentityPaletteFix = false;
    }
    void TearDown() override {
        theImageLoadDepth = savedDepth;
        theDefaultSurfaceKind = savedKind;
        theIdentityPaletteFix = savedFix;
    }

    std::string Write(const Bytes& bytes, const std::string& extension) {
        const std::string name = "picture" + std::to_string(++generation) + "." + extension;
        EXPECT_TRUE(folder.WriteBytes(name, bytes));
        return folder.PathOf(name);
    }

    // The picture of the file at a load depth (-1: the file's own), or one whose load failed.
    std::unique_ptr<PictureResource> Load(const Bytes& bytes, const std::string& extension, int depth = 24,
                                          int flags = 0, int frameIndex = -4) {
        theImageLoadDepth = depth;
        const std::string path = Write(bytes, extension);
        return std::make_unique<PictureResource>(FileSpec(String(path.c_str())), TypeCode::Unknown, flags,
                                                 frameIndex);
    }

    // A reader made by the factory on a stream over the file, with its header read.
    struct OpenReader {
        std::unique_ptr<Stream> stream;
        std::unique_ptr<ImageReader> reader;
        int header = -1;
    };
    OpenReader Open(const Bytes& bytes, TypeCode type) {
        OpenReader r;
        const std::string path = Write(bytes, "bin");
        r.stream =
            std::make_unique<Stream>(FileSpec(String(path.c_str())), TypeCode::Unknown, TypeCode::Unknown);
        r.stream->File()->Open(FileAccessRead);
        r.reader.reset(CreateImageReader(r.stream.get(), type));
        if (r.reader) {
            r.header = r.reader->ReadHeader();
        }
        return r;
    }

    // Colour of a 24-bit surface (bytes blue, green, red) at (x, y).
    static Rgb At24(const Surface& s, int x, int y) {
        const uint8_t* p = s.Row(y) + 3 * x;
        return Rgb{p[2], p[1], p[0]};
    }
    static uint8_t At8(const Surface& s, int x, int y) { return s.Row(y)[x]; }
    static uint16_t At16(const Surface& s, int x, int y) {
        const uint8_t* p = s.Row(y) + 2 * x;
        return uint16_t(p[0] | p[1] << 8);
    }

    TempFolder folder;
    int generation = 0;
    int savedDepth = 0;
    SurfaceKind savedKind = SurfaceKind::Memory;
    bool savedFix = true;
};

inline std::ostream& operator<<(std::ostream& o, const Rgb& c) {
    return o << "(" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << ")";
}
