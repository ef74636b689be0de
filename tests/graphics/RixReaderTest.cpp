/*
 * Checks how pictures stored as RIX records turn into chains of surfaces. A test builds layers in
 * memory, serialises them into the container under an id, opens the container and then constructs
 * a picture by that id, so entries must be added before Open() and global settings such as the
 * load depth and the current palette must be in place before construction. Constructing a picture
 * already loads it; the surfaces, masks, bounds and draw modes are then compared with values
 * worked out from the layer pattern. Pictures are reference counted and end with Release().
 */
#include "tests/graphics/PictureFixture.h"

#include "framework/Stream.h"
#include "graphics/AlphaMask.h"
#include "graphics/MaskImage.h"
#include "graphics/PictureResource.h"
#include "graphics/RixReader.h"

using PictureWriter::Layer;
namespace Field = PictureWriter::Field;

namespace {

// Surfaces are linked through a base-typed pointer, hence the cast. The last surface gives null,
// which the cast keeps, so the result can end a loop.
Surface* Next(Surface* s) {
    return static_cast<Surface*>(s->next);
}

// Counts by walking the chain from the first surface, so a picture that failed to load gives 0 and
// not an error.
int Layers(PictureResource& p) {
    int n = 0;
    for (Surface* s = p.FirstSurface(); s; s = Next(s)) {
        ++n;
    }
    return n;
}

} // namespace

class RixReaderTest : public PictureFixture {};

TEST_F(RixReaderTest, SingleLayerRoundTrip) {
    msf.Add(10, TypeCode("RIX "), PictureWriter::Rix({Layer8(5, 3)}));
    Open();
    PictureResource* p = new PictureResource(10);
    // The constructor has loaded the picture already, so this call on a loaded picture must simply
    // report success, which is 0.
    ASSERT_EQ(p->Load(), 0);
    Surface* s = p->FirstSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Depth(), 8);
    EXPECT_EQ(p->bounds, (Rect::FromXywh(0, 0, 5, 3)));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Layer8 fills pixels with x + 16 * y on top of an optional start value, so the last
            // pixel here, (4, 2), is 4 + 32 = 36. The other tests rely on the same pattern.
            EXPECT_EQ(Pixel8(*s, x, y), x + 16 * y);
        }
    }
    p->Release();
}

TEST_F(RixReaderTest, BottomUpRecordAtAnOffset) {
    Layer l = Layer8(30, 40);
    l.x = 10;
    l.y = 20;
    l.bottomUp = true;
    msf.Add(11, TypeCode("RIX "), PictureWriter::Rix({l}));
    Open();
    Stream stream;
    TypeCode type("RIX ");
    // The reader is driven directly here, without a picture around it, because the per-record
    // bounds are only visible at this level.
    ASSERT_TRUE(theMsfFile->OpenEntry(11, stream, &type));
    RixReader reader(&stream);
    ASSERT_EQ(reader.ReadHeader(), 0);
    // Left and top come from x and y, right and bottom from adding the size: 10 + 30 = 40 and 20 +
    // 40 = 60.
    EXPECT_EQ(reader.Records()[0].Bounds(), (Rect::FromLtrb(10, 20, 40, 60)));
    Rect r;
    // The index picks the answer: -2 gives the extent in picture coordinates, a record's own index
    // gives its size moved to the origin, and an index past the last record gives an empty rect.
    reader.GetBounds(&r, -2);
    EXPECT_EQ(r, (Rect::FromLtrb(10, 20, 40, 60)));
    reader.GetBounds(&r, 0);
    EXPECT_EQ(r, (Rect::FromXywh(0, 0, 30, 40)));
    reader.GetBounds(&r, 1);
    EXPECT_TRUE(r.IsEmpty());

    PictureResource* p = new PictureResource(11);
    Surface* s = p->FirstSurface();
    ASSERT_NE(s, nullptr);
    // The record's position ends up on the surface as its offset; pixel coordinates below still
    // start at the layer's own corner.
    EXPECT_EQ(s->offset, (Point{10, 20}));
    // Stored last row first, read back in picture order.
    EXPECT_EQ(Pixel8(*s, 0, 0), 0);
    EXPECT_EQ(Pixel8(*s, 3, 2), 3 + 32);
    p->Release();
}

TEST_F(RixReaderTest, LaterLayersTakeTheFirstSurfacesFormat) {
    // The game's case: 8-bit layers loaded at the 15-bit buffer depth.
    Layer a = Layer8(4, 2);
    Layer b = Layer8(4, 2);
    b.x = 4;
    msf.Add(12, TypeCode("RIX "), PictureWriter::Rix({a, b}));
    Open();
    // Must be set before the picture is constructed, since construction does the conversion to
    // this depth.
    theImageLoadDepth = 15;
    // Going from indices to 15-bit colours needs a palette, and this test gives the layers none of
    // their own, so a current one is installed first.
    Palette* palette = new Palette(PalettePreset::Default);
    SetCurrentPalette(palette);
    PictureResource* p = new PictureResource(12);
    ASSERT_EQ(Layers(*p), 2);
    Surface* first = p->FirstSurface();
    Surface* second = Next(first);
    for (Surface* s : {first, second}) {
        EXPECT_EQ(s->Depth(), 15);
        EXPECT_EQ(s->Format(), Rgb555);
    }
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Both layers hold the same indices and differ only in x, so after conversion their
            // pixels must be equal one by one. A second layer converted by other rules would show
            // up here.
            EXPECT_EQ(Pixel16(*second, x, y), Pixel16(*first, x, y)) << x << "," << y;
        }
    }
    p->Release();
    // The global is cleared before the test gives up its reference, so it is not left naming a
    // palette the test has released.
    SetCurrentPalette(nullptr);
    palette->Release();
}

TEST_F(RixReaderTest, RecordsNamingOneAlphaEntryShareOneMask) {
    // One alpha value for each pixel of a 4 by 2 mask, 8 in all, each 40.
    msf.Add(50, TypeCode("RAX "), PictureWriter::Rax(4, 2, PictureWriter::Bytes(8, 40)));
    Layer a = Layer8(4, 2);
    a.alphaId = 50;
    // Copied after alphaId is set, so both records name entry 50.
    Layer b = a;
    b.x = 4;
    msf.Add(13, TypeCode("RIX "), PictureWriter::Rix({a, b}));
    Open();
    PictureResource* p = new PictureResource(13);
    ASSERT_EQ(Layers(*p), 2);
    AlphaMask* m1 = p->FirstSurface()->GetAlphaMask();
    AlphaMask* m2 = Next(p->FirstSurface())->GetAlphaMask();
    ASSERT_NE(m1, nullptr);
    // Comparing pointers, not contents: two masks with equal values would still be a failure.
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(m1->AlphaAt(1, 1), 40);
    // GetAlphaMask() hands out a reference with each call, so the one shared mask has to be
    // released twice.
    m1->Release();
    m2->Release();
    p->Release();

    // Composed, the temporary that held the first mask is gone before the second record takes it.
    PictureResource* composed = new PictureResource(13, 0, -1);
    ASSERT_NE(composed->FirstSurface(), nullptr);
    // Two layers 4 wide at x 0 and x 4 compose to a single surface 8 wide.
    EXPECT_EQ(composed->FirstSurface()->Width(), 8);
    composed->Release();

    // An id past the container's 16 bits names no entry, not the one of its low bits.
    Layer far = Layer8(4, 2);
    // Cut to 16 bits these ids would become 50 and 13, both of which exist in the container, so a
    // truncating lookup would find something and set draw mode flags.
    far.alphaId = 0x10000 + 50;
    far.maskId = 0x10000 + 13;
    msf.Add(14, TypeCode("RIX "), PictureWriter::Rix({far}));
    // Entry 14 was added after the first Open(), so the container is opened again before it is
    // looked up.
    Open();
    PictureResource* unnamed = new PictureResource(14, 0x47);
    ASSERT_NE(unnamed->FirstSurface(), nullptr);
    EXPECT_EQ(unnamed->FirstSurface()->Mode().flags, 0u);
    unnamed->Release();
}

TEST_F(RixReaderTest, HiddenLayerIsBlankAndHidden) {
    Layer a = Layer8(3, 3, 1);
    // The start value 5 makes the stored pixels run from 5 to 39, with no zero among them. The
    // zeros checked below can therefore not come from the record's data.
    Layer b = Layer8(3, 3, 5);
    b.visible = false;
    msf.Add(14, TypeCode("RIX "), PictureWriter::Rix({a, b}));
    Open();
    PictureResource* p = new PictureResource(14);
    // A hidden layer keeps its place in the chain, so the count and the order of layers do not
    // depend on visibility.
    ASSERT_EQ(Layers(*p), 2);
    Surface* hidden = Next(p->FirstSurface());
    EXPECT_FALSE(hidden->visible);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(Pixel8(*hidden, x, y), 0);
        }
    }
    p->Release();
}

TEST_F(RixReaderTest, DrawModeFromTheRecord) {
    struct Case {
        uint8_t flags;
        uint8_t level;
        uint32_t expectedFlags;
        int expectedLevel;
    };
    // Bit 4 of the record's flags asks for blending and bit 1 for a key index. The level counts
    // only with bit 4 set and below 63: level 32 with flags 0 reads as 63, and flags 4 with level
    // 63 is plain opaque drawing without the Blend flag.
    const Case cases[] = {
        {4, 63, 0, 63},
        {4, 32, DrawModeFlag::Blend, 32},
        {4, 200, 0, 63}, // out of range: opaque
        {1, 63, DrawModeFlag::KeyIndex, 63},
        {5, 10, DrawModeFlag::Blend | DrawModeFlag::KeyIndex, 10},
        {0, 32, 0, 63},
    };
    uint16_t id = 100;
    for (const Case& c : cases) {
        Layer l = Layer8(2, 2);
        l.modeFlags = c.flags;
        l.level = c.level;
        l.keyIndex = 7;
        msf.Add(id++, TypeCode("RIX "), PictureWriter::Rix({l}));
    }
    Open();
    // The second loop counts ids from the same start and in the same order as the first, which is
    // what pairs each picture with its case: the fourth case is entry 103.
    id = 100;
    for (const Case& c : cases) {
        PictureResource* p = new PictureResource(id++);
        ASSERT_NE(p->FirstSurface(), nullptr);
        const DrawMode& mode = p->FirstSurface()->Mode();
        EXPECT_EQ(mode.flags, c.expectedFlags) << int(c.flags) << " " << int(c.level);
        EXPECT_EQ(p->FirstSurface()->Level(), c.expectedLevel);
        // The key index is compared only where the mode uses it.
        if (c.expectedFlags & DrawModeFlag::KeyIndex) {
            EXPECT_EQ(mode.keyIndex, 7);
        }
        p->Release();
    }
}

// Rows that are not padded to the surface's row bytes go through the band path; their indices are the
// picture's, so they must arrive unchanged under a palette other than the current one.
TEST_F(RixReaderTest, UnpaddedIndexRowsKeepTheirIndicesUnderThePicturesPalette) {
    PaletteRef current(new Palette(PalettePreset::Default));
    SetCurrentPalette(current.Get());
    std::vector<Rgb> colours(256);
    // Gives each index from 1 to 254 its own colour, for example (10, 245, 5) for 10, so a remap
    // to another palette would change indices.
    for (int i = 1; i < 255; ++i) {
        colours[size_t(i)] = Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    }
    colours[255] = Rgb{255, 255, 255};
    Layer a = Layer8(5, 2, 1);
    a.palette = PictureWriter::Rcx(colours, false, false);
    Layer b = Layer8(5, 2, 40);
    // Exactly the width, so this layer's rows carry no padding, while the first layer keeps the
    // writer's default row size.
    b.rowBytes = 5;
    b.x = 5;
    msf.Add(17, TypeCode("RIX "), PictureWriter::Rix({a, b}));
    Open();
    PictureResource* p = new PictureResource(17);
    ASSERT_EQ(Layers(*p), 2);
    Surface* second = Next(p->FirstSurface());
    // Makes sure the test can fail: if the surface had the current palette attached, mapping
    // colours back to indices could leave them unchanged and hide the remap.
    ASSERT_NE(second->PaletteAttachment(), current.Get());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            // The pattern starts at 40 here, so pixel (4, 1) must be 40 + 4 + 16 = 60.
            EXPECT_EQ(Pixel8(*second, x, y), 40 + x + 16 * y) << x << "," << y;
        }
    }
    p->Release();
    SetCurrentPalette(nullptr);
}

TEST_F(RixReaderTest, EmbeddedAlphaAndPalette) {
    Layer l = Layer8(3, 2);
    // Alpha levels run from 0 to 63; 64 and 200 are put in to show that larger bytes are limited
    // to 63 on reading.
    l.alpha = {0, 10, 63, 64, 200, 5};
    l.palette = PictureWriter::Rcx({{0, 0, 0}, {10, 20, 30}, {255, 255, 255}}, false, false);
    msf.Add(15, TypeCode("RIX "), PictureWriter::Rix({l}));
    Layer wrong = Layer8(3, 2);
    wrong.alpha = {1, 2, 3, 4, 5, 6};
    PictureWriter::Bytes bytes = PictureWriter::Rix({wrong});
    // The field offset counts from the start of a record, and the first record starts the entry,
    // so no base is added.
    PictureWriter::Put32(bytes, Field::AlphaBytes, 6); // unpadded: not the mask's size
    msf.Add(16, TypeCode("RIX "), bytes);
    Open();

    PictureResource* p = new PictureResource(15);
    ASSERT_NE(p->FirstSurface(), nullptr);
    AlphaMask* mask = p->FirstSurface()->GetAlphaMask();
    ASSERT_NE(mask, nullptr);
    const int expected[] = {0, 10, 63, 63, 63, 5};
    for (int i = 0; i < 6; ++i) {
        // Turns the running index into a position in rows of three: i = 4 is (1, 1), where the
        // stored 200 reads as 63.
        EXPECT_EQ(mask->AlphaAt(i % 3, i / 3), expected[i]) << i;
    }
    mask->Release();
    Palette* pal = p->FirstSurface()->GetPalette();
    ASSERT_NE(pal, nullptr);
    // The palette keeps the number of colours that were stored and is not filled up to 256.
    EXPECT_EQ(pal->Count(), 3);
    EXPECT_EQ(pal->Entry(1), (Rgb{10, 20, 30}));
    pal->Release();
    p->Release();

    PictureResource* q = new PictureResource(16);
    ASSERT_NE(q->FirstSurface(), nullptr);
    // An alpha block of the wrong size costs the layer its mask only; the surface itself has
    // loaded.
    EXPECT_EQ(q->FirstSurface()->GetAlphaMask(), nullptr);
    q->Release();
}

TEST_F(RixReaderTest, FramesAndFrameSelector) {
    Layer l = Layer8(4, 90);
    // The frames are stacked from top to bottom, so 90 rows in 3 frames make the picture 30 high.
    l.frameCount = 3;
    msf.Add(17, TypeCode("RIX "), PictureWriter::Rix({l}));
    Open();
    PictureResource* p = new PictureResource(17);
    EXPECT_EQ(p->frameCount, 3);
    EXPECT_EQ(p->bounds, (Rect::FromXywh(0, 0, 4, 30)));
    // Frame 2 starts at row 2 * 30 = 60, which is where the source rect must begin. The
    // destination has the size of one frame, so nothing is scaled.
    p->currentFrame = 2;
    Rect src, dst;
    ASSERT_TRUE(p->LayerRects(*p->FirstSurface(), Rect::FromLtrb(50, 100, 54, 130), nullptr, &src, &dst));
    EXPECT_EQ(src, (Rect::FromLtrb(0, 60, 4, 90)));
    EXPECT_EQ(dst, (Rect::FromLtrb(50, 100, 54, 130)));
    // Cut by a clip: the source moves with it.
    const Rect clip = Rect::FromLtrb(52, 110, 200, 200);
    ASSERT_TRUE(p->LayerRects(*p->FirstSurface(), Rect::FromLtrb(50, 100, 54, 130), &clip, &src, &dst));
    // The clip takes 2 columns off the left and 10 rows off the top, so the source starts at (0 +
    // 2, 60 + 10). Its right and bottom lie beyond the destination and cut nothing.
    EXPECT_EQ(src, (Rect::FromLtrb(2, 70, 4, 90)));
    p->Release();

    // With these selectors the record's frame count is not applied, so the bounds cover all 90
    // rows.
    PictureResource* single = new PictureResource(17, 0, -4, 0);
    EXPECT_EQ(single->frameCount, 1);
    EXPECT_EQ(single->bounds, (Rect::FromXywh(0, 0, 4, 90)));
    single->Release();
}

TEST_F(RixReaderTest, DamagedEntriesGiveEmptyPictures) {
    // Two layers, so damage to the second can show that one bad layer rejects the whole picture.
    const PictureWriter::Bytes good = PictureWriter::Rix({Layer8(4, 3), Layer8(2, 2)});
    const size_t second = PictureWriter::kRecordSize;
    struct Damage {
        const char* what;
        // Byte offset into the entry. Fields of the second layer are reached by adding the size of
        // one record.
        size_t at;
        int value;
        bool wide; // 32-bit field
        bool loads;
    };
    // Damage to the count, size, depth, format or pixel data rejects the picture, in whichever
    // layer it sits. Damage to alpha, palette, mask, frame count or level costs only that feature
    // and the picture still loads. The row case gives 9 bytes for 3 rows, which is 3 per row where
    // the width needs 4.
    const Damage cases[] = {
        {"no records", Field::Count, 0, false, false},
        {"negative count", Field::Count, -3, false, false},
        {"more records than the entry holds", Field::Count, 3000, false, false},
        {"width 0", Field::Width, 0, false, false},
        {"height 0", Field::Height, 0, false, false},
        {"depth 7", Field::Depth, 7, false, false},
        {"format of another depth", Field::Format, Rgb565, false, false},
        {"pixel offset past the entry", Field::PixelOffset, 1 << 20, true, false},
        {"negative pixel offset", Field::PixelOffset, -8, true, false},
        {"rows shorter than the width", Field::PixelBytes, 3 * 3, true, false},
        {"pixel bytes past the entry", Field::PixelBytes, 1 << 24, true, false},
        {"second layer width 0", second + Field::Width, 0, false, false},
        {"huge second layer", second + Field::Height, 32767, false, false},
        {"alpha offset past the entry", Field::AlphaOffset, 1 << 20, true, true},
        {"alpha bytes past the entry", Field::AlphaBytes, 1 << 30, true, true},
        {"palette offset past the entry", Field::PaletteOffset, 1 << 20, true, true},
        {"palette bytes past the entry", Field::PaletteBytes, 1 << 30, true, true},
        {"mask id of a missing entry", Field::MaskOffset, 999, true, true},
        {"frame count 0", Field::FrameCount, 0, false, true},
        {"level 255 with blending", Field::Level, 255, false, true},
    };
    uint16_t id = 200;
    for (const Damage& d : cases) {
        // A fresh copy for each case, so every entry has one kind of damage.
        PictureWriter::Bytes bytes = good;
        if (d.wide) {
            PictureWriter::Put32(bytes, d.at, d.value);
        } else if (d.at == Field::Level) {
            // The level is a single byte; a 16-bit write would also change the byte after it.
            // Blending is switched on as well, because otherwise the level would be ignored.
            bytes[d.at] = uint8_t(d.value);
            bytes[Field::ModeFlags] = 4;
        } else {
            PictureWriter::Put16(bytes, d.at, d.value);
        }
        msf.Add(id++, TypeCode("RIX "), bytes);
    }
    // A table cut short, and an entry shorter than one record.
    msf.Add(id++, TypeCode("RIX "), PictureWriter::Bytes(good.begin(), good.begin() + 70));
    msf.Add(id++, TypeCode("RIX "), PictureWriter::Bytes(good.begin(), good.begin() + 30));
    Open();
    id = 200;
    for (const Damage& d : cases) {
        PictureResource* p = new PictureResource(id++, 0x47);
        // The surface and the result of Load() have to agree, so a rejected picture cannot keep a
        // surface from a layer read before the bad one.
        EXPECT_EQ(p->FirstSurface() != nullptr, d.loads) << d.what;
        EXPECT_EQ(p->Load() == 0, d.loads) << d.what;
        p->Release();
    }
    // The id runs on from the 20 table cases, so these are entries 220 and 221, the two shortened
    // ones.
    for (int i = 0; i < 2; ++i) {
        PictureResource* p = new PictureResource(id++);
        EXPECT_EQ(p->FirstSurface(), nullptr);
        EXPECT_NE(p->Load(), 0);
        p->Release();
    }
}

TEST_F(RixReaderTest, FactoryTable) {
    // Never opened, so the factory has to choose by type code alone.
    Stream stream;
    for (TypeCode code : {TypeCode("RIX "), TypeCode("RIW ")}) {
        ImageReader* r = CreateImageReader(&stream, code);
        EXPECT_NE(r, nullptr) << code.ToText().chars;
        // A reader made by the factory belongs to the caller.
        delete r;
    }
    EXPECT_EQ(CreateImageReader(&stream, TypeCode("XPM ")), nullptr);
    // Registration fails for a type code the table does not know, even with a working creator, and
    // for a known code with a null creator.
    EXPECT_FALSE(
        RegisterImageReader(TypeCode("XPM "), [](Stream* s) -> ImageReader* { return new RixReader(s); }));
    EXPECT_FALSE(RegisterImageReader(TypeCode("RIX "), nullptr));
}

TEST_F(RixReaderTest, MissingEntryAndSecondLoad) {
    Open();
    PictureResource* p = new PictureResource(77);
    EXPECT_EQ(p->FirstSurface(), nullptr);
    EXPECT_EQ(p->Load(), -1); // a failed load answers at once
    p->Release();
}

TEST_F(RixReaderTest, SetDrawModeKeepsLaterLayersOwnMasks) {
    Layer a = Layer8(2, 2);
    Layer b = Layer8(2, 2);
    b.alpha = {1, 2, 3, 4};
    msf.Add(18, TypeCode("RIX "), PictureWriter::Rix({a, b}));
    Open();
    PictureResource* p = new PictureResource(18);
    ASSERT_EQ(Layers(*p), 2);
    // The caller's mask covers the same 2 by 2 area as the layers, so it could fit either of them.
    AlphaMask* given = new AlphaMask(Rect::FromXywh(0, 0, 2, 2));
    DrawMode mode;
    mode.flags = DrawModeFlag::Blend;
    mode.level = 20;
    mode.SetAlphaMask(given);
    p->SetDrawMode(mode);
    Surface* first = p->FirstSurface();
    Surface* second = Next(first);
    EXPECT_EQ(first->Mode().AlphaMaskAttachment(), given);
    // Only the first surface takes the caller's mask. The second has one from its record and keeps
    // it, recognised by its last value 4, while the level of 20 reaches both the mode and this
    // layer.
    EXPECT_NE(second->Mode().AlphaMaskAttachment(), given);
    ASSERT_NE(second->Mode().AlphaMaskAttachment(), nullptr);
    EXPECT_EQ(second->Mode().AlphaMaskAttachment()->AlphaAt(1, 1), 4);
    EXPECT_EQ(second->Level(), 20);
    EXPECT_TRUE(p->HasDrawMode());
    given->Release();
    p->Release();
}

TEST_F(RixReaderTest, MaskImageBlocksEveryPixel) {
    msf.Add(19, TypeCode("RIX "), PictureWriter::Rix({Layer8(3, 3)}));
    Open();
    const int depth = theImageLoadDepth;
    MaskImage* m = new MaskImage(19);
    // The mask image needs 8 bits whatever the global load depth says, but must leave that setting
    // as it found it for later pictures.
    EXPECT_EQ(theImageLoadDepth, depth);
    ASSERT_NE(m->FirstSurface(), nullptr);
    EXPECT_EQ(m->FirstSurface()->Depth(), 8);
    EXPECT_EQ(m->FirstSurface()->Kind(), SurfaceKind::Memory);
    for (int i = 0; i < 256; ++i) {
        // The table has an entry for each of the 256 pixel values; 1 in all of them means that
        // every value blocks.
        EXPECT_EQ(m->Table(0)[i], 1);
    }
    m->Release();
}

TEST_F(RixReaderTest, ComposedLayersLandAtTheirPlaces) {
    // A background at (0, 0) and a keyed layer at (2, 1) whose key pixels let the background through.
    Layer back = Layer8(6, 4, 100);
    Layer top = Layer8(3, 2, 0);
    top.x = 2;
    top.y = 1;
    top.modeFlags = 1;
    top.keyIndex = 1; // pixel (1, 0) of the top layer
    msf.Add(20, TypeCode("RIX "), PictureWriter::Rix({back, top}));
    Open();
    PictureResource* p = new PictureResource(20, 0, -1);
    ASSERT_EQ(Layers(*p), 1);
    Surface* s = p->FirstSurface();
    EXPECT_EQ(p->bounds, (Rect::FromXywh(0, 0, 6, 4)));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            int expected = 100 + x + 16 * y;
            const int tx = x - 2, ty = y - 1;
            // Inside the top layer its own pattern wins, except at its keyed pixel. That one falls
            // on (3, 1) of the picture, where the background's 100 + 3 + 16 = 119 must show.
            if (tx >= 0 && tx < 3 && ty >= 0 && ty < 2 && !(tx == 1 && ty == 0)) {
                expected = tx + 16 * ty;
            }
            EXPECT_EQ(Pixel8(*s, x, y), expected) << x << "," << y;
        }
    }
    p->Release();
}

TEST_F(RixReaderTest, TransparencyAcrossLayers) {
    Layer back = Layer8(4, 4);
    back.modeFlags = 1;
    back.keyIndex = 0; // pixel (0, 0)
    Layer top = Layer8(2, 2, 0);
    top.x = 2;
    top.y = 2;
    top.modeFlags = 1;
    top.keyIndex = 0; // its own (0, 0), at (2, 2) in the picture
    msf.Add(21, TypeCode("RIX "), PictureWriter::Rix({back, top}));
    Open();
    PictureResource* p = new PictureResource(21);
    // A point is transparent only if no layer covers it with an opaque pixel. (0, 0) lies under
    // the keyed back pixel alone, and (10, 10) is outside both layers.
    EXPECT_TRUE(p->IsTransparentAt(0, 0));
    EXPECT_FALSE(p->IsTransparentAt(1, 0));
    // The back layer is opaque at (2, 2) even where the top layer is keyed.
    EXPECT_FALSE(p->IsTransparentAt(2, 2));
    EXPECT_TRUE(p->IsTransparentAt(10, 10));
    p->Release();
}

TEST_F(RixReaderTest, PictureFromAFile) {
    ASSERT_TRUE(folder.WriteBytes("layer.rix", PictureWriter::Rix({Layer8(3, 2)})));
    PictureResource* p = new PictureResource(FileSpec(String(folder.PathOf("layer.rix").c_str())));
    // No type is passed in, so the picture has to set it while opening the file.
    EXPECT_EQ(p->type, TypeCode("RIX "));
    ASSERT_NE(p->FirstSurface(), nullptr);
    EXPECT_EQ(Pixel8(*p->FirstSurface(), 2, 1), 18);
    p->Release();
    PictureResource* missing = new PictureResource(FileSpec(String(folder.PathOf("none.rix").c_str())));
    // A file that cannot be found still gives a valid object, only without surfaces.
    EXPECT_EQ(missing->FirstSurface(), nullptr);
    missing->Release();
}

namespace {
// The buffer query is a plain function pointer and cannot carry state, so the test's surface is
// handed over through this variable.
Surface* theBuffer = nullptr;
Surface* BufferQuery() {
    return theBuffer;
}
} // namespace

TEST_F(RixReaderTest, LoadDepthZeroTakesTheMainBuffersDepthAndFormat) {
    // The game's buffer: asked as 16 bits, a DIB section records 15 bits, RGB555.
    Surface buffer(Rect::FromXywh(0, 0, 4, 4), 16, nullptr, SurfaceKind::DibSection);
    ASSERT_EQ(buffer.Depth(), 15);
    theBuffer = &buffer;
    Surface* (*saved)() = theMainBufferQuery;
    theMainBufferQuery = BufferQuery;
    // Depth 0 means the depth is asked from the main buffer, so the query and the buffer have to
    // be in place before the picture is constructed.
    theImageLoadDepth = 0;
    Palette* palette = new Palette(PalettePreset::Default);
    SetCurrentPalette(palette);

    Layer l = Layer8(3, 2);
    l.pixels = {0, 249, 250, 252, 255, 7}; // black, red, green, blue, white, grey
    msf.Add(22, TypeCode("RIX "), PictureWriter::Rix({l}));
    Open();
    PictureResource* p = new PictureResource(22);
    ASSERT_NE(p->FirstSurface(), nullptr);
    const Surface& s = *p->FirstSurface();
    EXPECT_EQ(s.Depth(), 15);
    EXPECT_EQ(s.Format(), Rgb555);
    // Only depth and format come from the buffer. Its kind does not: the buffer is a DIB section
    // and the layer still goes to plain memory.
    EXPECT_EQ(s.Kind(), SurfaceKind::Memory);
    // Five bits per channel with red on top: 31 << 10 is 0x7C00, 31 << 5 is 0x03E0 and 31 is
    // 0x001F. The sixth pixel, grey, is not compared.
    const uint16_t expected[] = {0x0000, 0x7C00, 0x03E0, 0x001F, 0x7FFF};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Pixel16(s, i % 3, i / 3), expected[i]) << i;
    }
    p->Release();
    SetCurrentPalette(nullptr);
    palette->Release();
    theMainBufferQuery = saved;
    // The buffer is a local surface, so the pointer must not outlive this test.
    theBuffer = nullptr;
}

TEST_F(RixReaderTest, PurgedPictureLoadsAgain) {
    msf.Add(23, TypeCode("RIX "), PictureWriter::Rix({Layer8(2, 2)}));
    Open();
    PictureResource* p = new PictureResource(23);
    ASSERT_NE(p->FirstSurface(), nullptr);
    // Purging drops the surfaces but keeps what is needed to find the entry. Nothing comes back
    // until Load() is called.
    p->Purge();
    EXPECT_EQ(p->FirstSurface(), nullptr);
    EXPECT_EQ(p->Load(), 0);
    ASSERT_NE(p->FirstSurface(), nullptr);
    EXPECT_EQ(Pixel8(*p->FirstSurface(), 1, 1), 17);
    p->Release();
}

TEST_F(RixReaderTest, BlankSolidAndAlphaMapPictures) {
    PictureResource* blank = new PictureResource(Rect::FromLtrb(5, 5, 11, 9), 8, nullptr);
    // The rect given to the constructor supplies only the size: 11 - 5 by 9 - 5, moved to the
    // origin.
    EXPECT_EQ(blank->bounds, (Rect::FromXywh(0, 0, 6, 4)));
    ASSERT_NE(blank->FirstSurface(), nullptr);
    EXPECT_TRUE(blank->FirstSurface()->HasPixels());
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Steps of 4 per column survive the division by 4 in the alpha conversion, so
            // neighbouring pixels get different levels. The largest value is 20 + 120 + 1 = 141,
            // which fits a byte.
            blank->FirstSurface()->Row(y)[x] = uint8_t(4 * x + 40 * y + 1);
        }
    }
    Surface alpha(SurfaceKind::Memory);
    EXPECT_GT(blank->ToAlphaMap(alpha, Rect::FromXywh(0, 0, 6, 4), false), 0);
    EXPECT_EQ(alpha.Format(), Alpha8);
    // 141 >> 2 is 35, within the 0 to 63 alpha range. The inverted map below has 35 ^ 63 = 28 at
    // the same place.
    EXPECT_EQ(alpha.Row(3)[5], ((4 * 5 + 120 + 1) >> 2) & 63);
    Surface inverted(SurfaceKind::Memory);
    blank->ToAlphaMap(inverted, Rect::FromXywh(0, 0, 6, 4), true);
    EXPECT_EQ(inverted.Row(3)[5], (((4 * 5 + 120 + 1) >> 2) & 63) ^ 63);
    blank->Release();

    PictureResource* solid = new PictureResource(Rect::FromXywh(0, 0, 3, 3), Rgb{1, 2, 3});
    ASSERT_NE(solid->FirstSurface(), nullptr);
    EXPECT_TRUE(solid->FirstSurface()->IsSolid());
    EXPECT_EQ(solid->FirstSurface()->solidColor, (Rgb{1, 2, 3}));
    solid->Release();
}

TEST_F(RixReaderTest, HiddenLayersDoNotMoveComposedOnes) {
    Layer hidden = Layer8(2, 2, 50);
    hidden.visible = false;
    // Placed up and left of the shown layer, so including it would move the composed origin to
    // (-5, -5) and enlarge the bounds.
    hidden.x = -5;
    hidden.y = -5;
    Layer shown = Layer8(3, 2, 0);
    shown.x = 4;
    shown.y = 6;
    msf.Add(24, TypeCode("RIX "), PictureWriter::Rix({hidden, shown}));
    Open();
    PictureResource* p = new PictureResource(24, 0, -1);
    ASSERT_NE(p->FirstSurface(), nullptr);
    EXPECT_EQ(p->bounds, (Rect::FromXywh(0, 0, 3, 2)));
    // The bounds start at the origin, and the place of the shown layer survives as the offset of
    // the composed surface.
    EXPECT_EQ(p->FirstSurface()->offset, (Point{4, 6}));
    EXPECT_EQ(Pixel8(*p->FirstSurface(), 2, 1), 18);
    p->Release();
}
