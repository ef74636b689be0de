/*
 * Drives one real run of the game over a small media file holding a JPEG and a GIF entry. The
 * readers for the picture formats are unregistered first, so only the run's own start-up can put
 * them back, and both pictures are then loaded from inside the poll hook.
 */
#include "tests/game/GameFixture.h"

#include "graphics/ImageReader.h"
#include "graphics/PictureResource.h"
#include "writers/ImageFileWriter.h"

#include <memory>

namespace {

using gamefixture::GameTest;

class GameAppTest : public GameTest {};

// Pictures the media set stores in other formats draw only when the game's start-up has made their
// readers known.
TEST_F(GameAppTest, StartUpMakesThePictureFileFormatsReadable) {
    for (TypeCode type :
         {TypeCode("GIFf"), TypeCode(".BMP"), TypeCode("8BIM"), TypeCode("JPEG"), TypeCode("TPIC")}) {
        RegisterImageReader(type, nullptr); // as a fresh process has them
    }
    ImageFileWriter::Jpeg jpeg;
    jpeg.width = 16;
    jpeg.height = 16;
    ImageFileWriter::Gif gif;
    gif.width = 2;
    gif.height = 2;
    gif.palette = {Rgb{255, 0, 0}, Rgb{0, 0, 255}};
    ImageFileWriter::GifFrame frame;
    frame.width = 2;
    frame.height = 2;
    // Two rows of two pixels, as indices into the palette above: red, blue, then blue, red.
    frame.indices = {0, 1, 1, 0};
    frame.minimumCodeSize = 2;
    gif.frames = {frame};
    MsfWriter media = gamefixture::MinimalMedia();
    media.Add(7000, TypeCode("JPEG"), ImageFileWriter::WriteJpeg(jpeg));
    media.Add(2060, TypeCode("GIFf"), ImageFileWriter::WriteGif(gif));
    WriteMedia(media);
    bool jpegDrawn = false, gifDrawn = false;
    Run([&](GameApp& app, uint64_t poll) {
        // The first polls pass untouched; the pictures are asked for once the loop is turning.
        if (poll < 5) {
            return true;
        }
        jpegDrawn = PictureResource(7000).FirstSurface() != nullptr;
        gifDrawn = PictureResource(2060).FirstSurface() != nullptr;
        app.Quit();
        return false;
    });
    EXPECT_TRUE(jpegDrawn);
    EXPECT_TRUE(gifDrawn);
}

} // namespace
