#pragma once

// A container of picture entries written for a test and opened as the program's MSF file.

#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/String.h"
#include "graphics/ImageReader.h"
#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "tests/support/TempFolder.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <gtest/gtest.h>

#include <vector>

class PictureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        savedDepth = theImageLoadDepth;
        theImageLoadDepth = -1;
    }
    void TearDown() override {
        theMsfFile->Close();
        theImageLoadDepth = savedDepth;
    }

    // Writes the entries and opens the container.
    void Open() {
        theMsfFile->Close();
        const std::string path = folder.PathOf("pictures" + std::to_string(++generation) + ".msf");
        ASSERT_TRUE(msf.WriteTo(path));
        ASSERT_TRUE(theMsfFile->Open(FileSpec(String(path.c_str()))));
    }

    static uint8_t Pixel8(const Surface& s, int x, int y) { return s.Row(y)[x]; }
    static uint16_t Pixel16(const Surface& s, int x, int y) {
        const uint8_t* p = s.Row(y) + 2 * x;
        return uint16_t(p[0] | p[1] << 8);
    }

    // An 8-bit layer whose pixel (x, y) is seed + x + 16 y.
    static PictureWriter::Layer Layer8(int width, int height, int seed = 0) {
        PictureWriter::Layer l;
        l.width = width;
        l.height = height;
        l.depth = 8;
        l.format = Indexed8;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                l.pixels.push_back(uint8_t(seed + x + 16 * y));
            }
        }
        return l;
    }

    TempFolder folder;
    MsfWriter msf;
    int savedDepth = 0;
    int generation = 0;
};
