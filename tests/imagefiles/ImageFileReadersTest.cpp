/*
 * Loads a tiny picture of each of five file types by the two routes a picture can take: from a
 * container, where the stored type code picks the reader, and from a loose file, where the
 * extension does. OneOfEach builds the bytes once for both tests, and its order is part of the
 * contract, because results are matched to it by position. The container is the global theMsfFile,
 * so it is closed after each test.
 */
#include "imagefiles/ImageFileReaders.h"

#include "framework/MsfFile.h"
#include "tests/imagefiles/ImageFileFixture.h"
#include "writers/MsfWriter.h"

namespace {

using namespace ImageFileWriter;

class ImageFileReadersTest : public ImageFileTest {
protected:
    // Runs after the loose-file test too, where no container was opened. The container is closed
    // before the base class restores the global load settings.
    void TearDown() override {
        theMsfFile->Close();
        ImageFileTest::TearDown();
    }
};

// One small picture of each type, 4 x 2.
std::vector<std::pair<TypeCode, Bytes>> OneOfEach() {
    Gif gif;
    gif.width = 4;
    gif.height = 2;
    gif.palette = {{10, 20, 30}, {40, 50, 60}};
    GifFrame frame;
    frame.width = 4;
    frame.height = 2;
    frame.indices = {0, 1, 0, 1, 1, 0, 1, 0};
    gif.frames = {frame};
    Bmp bmp;
    bmp.width = 4;
    bmp.height = 2;
    bmp.bits = 24;
    bmp.pixels = BmpRows({1, 2, 3, 4, 5, 6, 7, 8}, 4, 2, 24, false);
    Psd psd;
    psd.width = 4;
    psd.height = 2;
    psd.planes = {Bytes(8, 1), Bytes(8, 2), Bytes(8, 3)};
    Jpeg jpeg;
    jpeg.width = 4;
    jpeg.height = 2;
    Tga tga;
    tga.width = 4;
    tga.height = 2;
    // Three bytes for each of the 4 * 2 pixels; the Photoshop planes above hold 8 samples apiece
    // for the same reason.
    tga.pixels = Bytes(24, 9);
    return {{TypeCode("GIFf"), WriteGif(gif)},
            {TypeCode(".BMP"), WriteBmp(bmp)},
            {TypeCode("8BIM"), WritePsd(psd)},
            {TypeCode("JPEG"), WriteJpeg(jpeg)},
            {TypeCode("TPIC"), WriteTga(tga)}};
}

TEST_F(ImageFileReadersTest, EveryTypeLoadsFromTheContainer) {
    MsfWriter msf;
    uint16_t id = 100;
    const auto pictures = OneOfEach();
    for (const auto& [type, bytes] : pictures) {
        msf.Add(id++, type, bytes);
    }
    // The loop has left id one past the last picture, so the five pictures have 100 to 104 and
    // this entry gets 105. Its type is one that is expected not to load.
    msf.Add(id, TypeCode("PICT"), Bytes(64, 0));
    const std::string path = folder.PathOf("pictures.msf");
    ASSERT_TRUE(msf.WriteTo(path));
    ASSERT_TRUE(theMsfFile->Open(FileSpec(String(path.c_str()))));
    for (uint16_t i = 100; i < id; ++i) {
        PictureResource picture(i);
        // Fatal, so that the size is not asked of a picture that failed to load.
        ASSERT_NE(picture.FirstSurface(), nullptr) << pictures[size_t(i - 100)].first.ToText().chars;
        EXPECT_EQ(picture.Width(), 4);
        EXPECT_EQ(picture.Height(), 2);
    }
    PictureResource pict(id);
    EXPECT_EQ(pict.FirstSurface(), nullptr);
    EXPECT_NE(pict.Load(), 0);
}

TEST_F(ImageFileReadersTest, FilesAreTypedByTheirExtension) {
    // Must stay in the order of OneOfEach, as both are indexed by i.
    const char* extensions[] = {"gif", "bmp", "psd", "jpg", "tga"};
    const auto pictures = OneOfEach();
    for (size_t i = 0; i < pictures.size(); ++i) {
        auto picture = Load(pictures[i].second, extensions[i]);
        EXPECT_NE(picture->FirstSurface(), nullptr) << extensions[i];
        // The same bytes named as another type do not load.
        auto wrong = Load(pictures[i].second, extensions[(i + 1) % pictures.size()]);
        EXPECT_EQ(wrong->FirstSurface(), nullptr) << extensions[i];
    }
}

} // namespace
