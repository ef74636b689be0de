// The demo media set as the game reads it: every entry present with its type, pictures that load at
// the game's 15-bit depth in the sizes the screens' layout needs, transparency where clicks must pass,
// the font, the sounds, and movies that decode, loop and look different from one another.
#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/String.h"
#include "graphics/ImageReader.h"
#include "graphics/PictureResource.h"
#include "graphics/Surface.h"
#include "imagefiles/ImageFileReaders.h"
#include "movie/audio/MpegAudioFileDecoder.h"
#include "movie/video/DisplayOrderDecode.h"
#include "movie/video/YuvPicture.h"
#include "sound/RsxReader.h"
#include "sound/SoundFileReader.h"
#include "sound/SoundResource.h"
#include "sound/WaveReader.h"
#include "stage/Font.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Spans x 250 to 570 and y 98 to 338, the size of one movie frame. The button test uses it as the
// area to keep clear.
constexpr Rect kBoard = Rect::FromXywh(250, 98, 320, 240);

std::string MediaPath() {
    return std::string(TESSRA_BINARY_DIR) + "/Media/Tessra.MSF";
}

// Opens the built media file for each test through the global theMsfFile and sets the global load
// depth and surface kind, which LoadPicture and the pixel helpers below depend on.
class MediaSetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The readers the game's start-up registers.
        static const bool registered = [] {
            RegisterImageFileReaders();
            RegisterSoundFileReader(new RsxReader);
            RegisterSoundFileReader(new WaveReader);
            return true;
        }();
        (void)registered;
    }
    void SetUp() override {
#ifndef TESSRA_MEDIA_BUILT
        GTEST_SKIP() << "this build leaves the media set out (TESSRA_MEDIA=OFF)";
#endif
        ASSERT_TRUE(theMsfFile->Open(FileSpec(String(MediaPath().c_str())))) << "cannot open " << MediaPath();
        // Both settings are process-wide, so the old values are kept for TearDown to put back.
        savedDepth = theImageLoadDepth;
        savedKind = theDefaultSurfaceKind;
        theImageLoadDepth = 15;
        theDefaultSurfaceKind = SurfaceKind::Memory;
    }
    void TearDown() override {
        theImageLoadDepth = savedDepth;
        theDefaultSurfaceKind = savedKind;
        Font::FreeAll();
        theMsfFile->Close();
    }

    // The entry's type as the directory holds it (the leftmost entry of the id).
    static TypeCode TypeOf(int id) {
        // An id that is not in the directory gives Unknown, so comparing it with an expected type
        // fails.
        MsfEntry entry;
        return theMsfFile->FindEntry(uint16_t(id), &entry, TypeCode::Unknown) ? entry.type
                                                                              : TypeCode::Unknown;
    }
    // Returns the whole entry, or nothing when it is missing or yields fewer bytes than its
    // directory length. A size check on the result covers both.
    static Bytes EntryBytes(int id, TypeCode type) {
        Stream stream;
        TypeCode found;
        MsfEntry entry;
        if (!theMsfFile->FindEntry(uint16_t(id), &entry, type) ||
            !theMsfFile->OpenEntry(uint16_t(id), stream, &found)) {
            return {};
        }
        Bytes bytes(entry.length);
        return stream.Read(bytes.data(), int(bytes.size())) == int(bytes.size()) ? bytes : Bytes{};
    }

    int savedDepth = 0;
    SurfaceKind savedKind = SurfaceKind::Default;
};

// A picture as the screens load it, with its first surface checked: 15 bits, pixels present.
std::unique_ptr<PictureResource> LoadPicture(int id) {
    auto picture = std::make_unique<PictureResource>(id);
    Surface* s = picture->FirstSurface();
    if (!s || !s->HasPixels() || s->Depth() != 15) {
        // ADD_FAILURE records the error without leaving the function, since the ASSERT macros
        // cannot be used where a value is returned. Callers then stop on the null pointer.
        ADD_FAILURE() << "picture " << id << " does not load at 15 bits";
        return nullptr;
    }
    return picture;
}

// Measures the first surface only, leaving out its offset and further layers. The picture must
// have a surface, which LoadPicture has checked.
int Width(const PictureResource& p) {
    return p.FirstSurface()->Width();
}
int Height(const PictureResource& p) {
    return p.FirstSurface()->Height();
}

// The share of the picture's pixels that differ between two pictures of one size.
double ChangedShare(const PictureResource& a, const PictureResource& b) {
    const Surface& sa = *a.FirstSurface();
    const Surface& sb = *b.FirstSurface();
    // Rows of different sizes cannot be compared pixel by pixel, so such pictures count as wholly
    // changed.
    if (sa.Width() != sb.Width() || sa.Height() != sb.Height()) {
        return 1;
    }
    int changed = 0;
    for (int y = 0; y < sa.Height(); ++y) {
        // A 15-bit pixel fills a 16-bit word, so the rows can be compared word by word. Pictures
        // of another depth must not come here; LoadPicture refuses them.
        const uint16_t* ra = reinterpret_cast<const uint16_t*>(sa.Row(y));
        const uint16_t* rb = reinterpret_cast<const uint16_t*>(sb.Row(y));
        for (int x = 0; x < sa.Width(); ++x) {
            changed += ra[x] != rb[x];
        }
    }
    return double(changed) / (sa.Width() * sa.Height());
}

struct PictureSize {
    int id, width, height;
};

TEST_F(MediaSetTest, ScreenPicturesLoadAtTheGamesDepthInTheirSizes) {
    const PictureSize sizes[] = {
        {7000, 640, 480}, {1004, 640, 480}, {1002, 640, 480}, {1003, 640, 480}, {1000, 640, 480},
        {1001, 640, 480}, {1005, 640, 480}, {1033, 54, 92},   {1010, 320, 240}, {1020, 320, 240},
        {1030, 320, 240}, {1012, 80, 80},   {1022, 80, 60},   {1032, 64, 48},
    };
    for (const PictureSize& c : sizes) {
        // Adds the id to any failure message from this round of the loop.
        SCOPED_TRACE(c.id);
        auto p = LoadPicture(c.id);
        ASSERT_TRUE(p);
        EXPECT_EQ(Width(*p), c.width);
        EXPECT_EQ(Height(*p), c.height);
    }
    // The picture readers of the other formats serve the product, not only the tests.
    const struct {
        int id;
        TypeCode type;
    } formats[] = {{7000, TypeCode("JPEG")},
                   {1000, TypeCode("8BIM")},
                   {1001, TypeCode(".BMP")},
                   {1005, TypeCode("TPIC")},
                   {2060, TypeCode("GIFf")}};
    // The type shows which format the entry is stored in, so this fails if the media build quietly
    // turns one of them into another format, even when the picture still loads.
    for (const auto& f : formats) {
        EXPECT_EQ(TypeOf(f.id), f.type) << f.id;
    }
}

// An RGB netpbm picture (P7 with three 8-bit channels), as the media build writes its references.
struct Reference {
    // Pixels lie row by row without padding, three bytes each, so rgb holds width * height * 3
    // bytes.
    int width = 0, height = 0;
    Bytes rgb;
};

// Fails on a wrong signature, an unsupported layout or a file with too few pixels. The output may
// be partly filled then.
bool ReadReference(const std::string& path, Reference* out) {
    std::ifstream in(path, std::ios::binary);
    std::string word;
    int depth = 0, maxval = 0;
    if (!(in >> word) || word != "P7") {
        return false;
    }
    // The header is read word by word, so field order does not matter, and unknown fields pass by
    // as words that match nothing.
    while (in >> word && word != "ENDHDR") {
        if (word == "WIDTH") {
            in >> out->width;
        } else if (word == "HEIGHT") {
            in >> out->height;
        } else if (word == "DEPTH") {
            in >> depth;
        } else if (word == "MAXVAL") {
            in >> maxval;
        }
    }
    // A field that is missing or unreadable leaves a 0 and is refused here. The upper bound holds
    // the allocation below to 4096 * 4096 * 3 bytes, about 50 million.
    if (depth != 3 || maxval != 255 || out->width < 1 || out->height < 1 || out->width > 4096 ||
        out->height > 4096) {
        return false;
    }
    // Takes the single line end after ENDHDR. Left in place, it would become the first red value
    // and shift every channel by one byte.
    in.get();
    out->rgb.resize(size_t(out->width) * size_t(out->height) * 3);
    return bool(in.read(reinterpret_cast<char*>(out->rgb.data()), std::streamsize(out->rgb.size())));
}

// The 15-bit pixel a picture shows at (x, y): that of the last visible layer over it, as drawing
// the layers in order leaves it (the layers here are opaque).
bool PixelAt(const PictureResource& picture, int x, int y, uint16_t* out) {
    bool found = false;
    for (auto* s = picture.FirstSurface(); s; s = static_cast<Surface*>(s->next)) {
        // Layers have their own origin: with an offset of (10, 5), picture position (12, 5) is
        // column 2 of row 0 in that layer.
        const int lx = x - s->offset.x, ly = y - s->offset.y;
        if (s->visible && lx >= 0 && ly >= 0 && lx < s->Width() && ly < s->Height()) {
            *out = reinterpret_cast<const uint16_t*>(s->Row(ly))[lx];
            // The walk goes on after a hit, so a later layer replaces the value found in an
            // earlier one.
            found = true;
        }
    }
    return found;
}

// The mean difference per channel between a 15-bit picture's opaque pixels and the reference.
double MeanDifference(const PictureResource& picture, const Reference& reference) {
    // The loops run over the reference's size, so callers compare sizes first.
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            uint16_t pixel = 0;
            // Positions that show nothing are left out of both the sum and the count, so they do
            // not dilute the mean.
            if (picture.IsTransparentAt(x, y) || !PixelAt(picture, x, y, &pixel)) {
                continue;
            }
            const uint8_t* want =
                reference.rgb.data() + (size_t(y) * size_t(reference.width) + size_t(x)) * 3;
            for (int c = 0; c < 3; ++c) {
                // Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4, so c = 0, 1, 2
                // shifts by 10, 5 and 0.
                const int v = (pixel >> (10 - 5 * c)) & 31;
                // Repeating the top bits in the low ones spreads 0..31 over the full 0..255: 31
                // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. A plain shift would leave
                // white at 248.
                sum += std::abs(((v << 3) | (v >> 2)) - want[c]);
            }
            count += 3;
        }
    }
    // A picture with no opaque pixel gets a huge difference, so it cannot pass as a perfect match.
    return count ? sum / double(count) : 1e9;
}

// The entries stored as JPEG, Photoshop, BMP, Targa and GIF decode through their readers into the
// pictures they were drawn from (a flipped or shifted picture is far off).
TEST_F(MediaSetTest, PicturesInOtherFormatsDecodeToWhatWasDrawn) {
    // These are the ids of the format table above, plus the two other pictures of the button set
    // that starts at 2060.
    for (int id : {7000, 1000, 1001, 1005, 2060, 2061, 2062}) {
        SCOPED_TRACE(id);
        Reference reference;
        const std::string path =
            std::string(TESSRA_BINARY_DIR) + "/media-work/reference/" + std::to_string(id) + ".pam";
        ASSERT_TRUE(ReadReference(path, &reference)) << path;
        auto picture = LoadPicture(id);
        ASSERT_TRUE(picture);
        ASSERT_EQ(Width(*picture), reference.width);
        ASSERT_EQ(Height(*picture), reference.height);
        // The limit cannot be zero: cutting a channel to five bits alone can move it by up to 7,
        // as 7 comes back as 0. JPEG loses some more.
        EXPECT_LE(MeanDifference(*picture, reference), 6.0);
    }
}

TEST_F(MediaSetTest, OverlaysAreTransparentWhereClicksMustPass) {
    // The frame in front of the thumbnails lets every click on a thumbnail through.
    auto frame = LoadPicture(1003);
    ASSERT_TRUE(frame);
    for (int k = 0; k < 10; ++k) {
        auto thumb = LoadPicture(6000 + k);
        ASSERT_TRUE(thumb);
        // Thumbnails stand in two rows of five, 126 pixels apart across and 134 down. For k = 7
        // that is column 2 of row 1, at x 280 and y 267.
        const Rect r = Rect::FromXywh(28 + 126 * (k % 5), 133 + 134 * (k / 5), Width(*thumb), Height(*thumb));
        int opaque = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                // Counting instead of checking each pixel gives one failure per thumbnail, with
                // the number of blocked pixels in it.
                opaque += !frame->IsTransparentAt(x, y);
            }
        }
        EXPECT_EQ(opaque, 0) << "thumbnail " << k;
    }
    // Grid overlays: thin lines between the cells, clear everywhere else.
    const struct { int id, columns, rows; } grids[] = {{1010, 4, 3}, {1020, 4, 4}, {1030, 5, 5}};
    for (const auto& g : grids) {
        SCOPED_TRACE(g.id);
        auto grid = LoadPicture(g.id);
        ASSERT_TRUE(grid);
        int opaque = 0;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                opaque += !grid->IsTransparentAt(x, y);
            }
        }
        // Pixels of lines one pixel wide, with crossings counted twice. A 4 by 3 grid gives 3 *
        // 240 + 2 * 320 = 1360, so 1360 to 2720 opaque pixels are accepted. Lines two pixels wide
        // come to 2696.
        const int lines = (g.columns - 1) * 240 + (g.rows - 1) * 320;
        EXPECT_GE(opaque, lines);
        EXPECT_LE(opaque, 2 * lines);
        for (int c = 1; c < g.columns; ++c) {
            // Row 7 lies above the first horizontal line, which is at 48 or lower, so only a
            // vertical line can be opaque here. Five pixels to its right the cell must be clear
            // again.
            EXPECT_FALSE(grid->IsTransparentAt(c * 320 / g.columns, 7));
            EXPECT_TRUE(grid->IsTransparentAt(c * 320 / g.columns + 5, 7));
        }
        for (int r = 1; r < g.rows; ++r) {
            // Column 7 is likewise left of the first vertical line, which is at 64 or further
            // right.
            EXPECT_FALSE(grid->IsTransparentAt(7, r * 240 / g.rows));
        }
    }
}

// Three pictures with consecutive ids that share one place on the screen.
struct ButtonSet {
    int first; // hover; +1 normal and disabled; +2 pressed
    int x, y;
    int screen; // 0 intro, 1 board, 2 high scores
};

TEST_F(MediaSetTest, ButtonsFitTheirScreensAndTheirStatesLookDifferent) {
    const ButtonSet sets[] = {
        {2000, 20, 86, 1},   {2010, 20, 195, 1},  {2020, 20, 316, 1},   {2030, 238, 409, 1},
        {2040, 456, 409, 0}, {2050, 456, 409, 1}, {2060, 20, 409, 1},   {2070, 16, 16, 1},
        {2080, 12, 16, 2},   {2090, 589, 316, 1}, {2093, 589, 316, -1},
    };
    // Buttons already checked, with their screens. Comparing each new one with these covers every
    // pair once.
    std::vector<std::pair<int, Rect>> placed;
    for (const ButtonSet& b : sets) {
        SCOPED_TRACE(b.first);
        auto hover = LoadPicture(b.first);
        auto normal = LoadPicture(b.first + 1);
        auto pressed = LoadPicture(b.first + 2);
        ASSERT_TRUE(hover && normal && pressed);
        // More than a fifth of the pixels must change between two states, so a player can see the
        // difference.
        EXPECT_GT(ChangedShare(*hover, *normal), 0.2);
        EXPECT_GT(ChangedShare(*pressed, *normal), 0.2);
        EXPECT_GT(ChangedShare(*pressed, *hover), 0.2);
        const Rect r = Rect::FromXywh(b.x, b.y, Width(*normal), Height(*normal));
        EXPECT_LE(r.right, 640);
        EXPECT_LE(r.bottom, 480);
        // Applied to buttons of every screen, not just those shown beside the board.
        EXPECT_TRUE(Intersect(r, kBoard).IsEmpty()) << "covers the board";
        for (const auto& [screen, other] : placed) {
            // Only buttons on the same screen can collide. The set at 2093 shares its place with
            // the one at 2090, and its screen of -1 matches no other entry, so that pair is let
            // through.
            EXPECT_TRUE(screen != b.screen || Intersect(r, other).IsEmpty()) << "overlaps another button";
        }
        placed.emplace_back(b.screen, r);
    }
    // The music toggle's on and off looks differ.
    auto off = LoadPicture(2091);
    auto on = LoadPicture(2094);
    ASSERT_TRUE(off && on);
    EXPECT_GT(ChangedShare(*off, *on), 0.3);
}

TEST_F(MediaSetTest, ThumbnailsFitTheChoiceGrid) {
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        auto thumb = LoadPicture(6000 + k);
        ASSERT_TRUE(thumb);
        // With cells 126 by 134 pixels apart, these limits leave at least 6 pixels between
        // neighbours.
        EXPECT_LE(Width(*thumb), 120);
        EXPECT_LE(Height(*thumb), 128);
        // The fifth column starts at 28 + 4 * 126 = 532, so this allows a width of 108 at most,
        // less than the 120 above.
        EXPECT_LE(532 + Width(*thumb), 640) << "the last column must end on the screen";
    }
}

// The help text of the intro, as the screen sets it after the title entry.
const char kHelp[] =
    "First enter your name, then click on \"Play\".<br>Choose the video you would like to play.<br>In the "
    "main screen you can choose the number of pieces by clicking on \"4x3\", \"4x4\" or \"5x5\". Clicking on "
    "the pieces with the right mouse button mirrors them.<br>Clicking on \"Highscores\" results in a list "
    "with best players.<br>When you click on \"Videos\" you will return to the screen where you can choose "
    "which video you would like to play.<br>Clicking on \"Peek\" shows you the solution.<br>Clicking on "
    "\"Quit\" closes the application.<br>Enjoy!";

// Lines of `text` (with <br> breaks) wrapped at word boundaries into `width` pixels.
int WrappedLines(BitmapFont& font, const std::string& text, int width) {
    int lines = 0;
    size_t start = 0;
    // The test includes the end of the text, so a text that ends in a break still gets its last,
    // empty line.
    while (start <= text.size()) {
        size_t end = text.find("<br>", start);
        const std::string paragraph =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int line = 0;
        // A paragraph counts as one line even when it is empty, which is how two breaks in a row
        // make a blank line.
        ++lines;
        size_t at = 0;
        while (at < paragraph.size()) {
            size_t space = paragraph.find(' ', at);
            // A word keeps the space after it, so the widths add up to the real line width and the
            // space at a line's end counts as well.
            const std::string word =
                paragraph.substr(at, space == std::string::npos ? std::string::npos : space - at + 1);
            const int w = font.TextWidth(word.c_str(), int(word.size()));
            // With 580 of 600 pixels used, a word of 30 opens a new line. A word wider than the
            // whole line stays on a line of its own, since an empty line is never wrapped.
            if (line > 0 && line + w > width) {
                ++lines;
                line = 0;
            }
            line += w;
            at = space == std::string::npos ? paragraph.size() : space + 1;
        }
        if (end == std::string::npos) {
            break;
        }
        // Skips the four characters of the break itself.
        start = end + 4;
    }
    return lines;
}

TEST_F(MediaSetTest, TheFontDrawsInAnyColourAndTheHelpFitsAbovePlay) {
    EXPECT_EQ(TypeOf(3000), TypeCode("RAX "));
    MsfEntry metrics;
    // Id 3000 stands for two entries: the first in the directory is 'RAX ', and asking for 'FONT'
    // by type must find the other.
    ASSERT_TRUE(theMsfFile->FindEntry(3000, &metrics, TypeCode("FONT")));
    EXPECT_EQ(metrics.type, TypeCode("FONT")) << "the metrics lookup asks for 'FONT'";
    // The test does not delete this pointer; TearDown calls Font::FreeAll.
    BitmapFont* font = Font::FromResource(3000, 0);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->HasGlyphs());
    EXPECT_STREQ(font->faceName.Text(), "DejaVu Sans");
    EXPECT_GE(font->height, 14);
    EXPECT_LE(font->height, 20);
    // Covers the printable ASCII characters, 32 to 126. One with zero width would be drawn over by
    // the next and would also falsify the line count below.
    for (int c = 32; c < 127; ++c) {
        EXPECT_GT(font->widths[c], 0) << char(c);
    }
    String title;
    ASSERT_TRUE(theMsfFile->ReadText(7100, title));
    const std::string heading = title.Text();
    EXPECT_FALSE(heading.empty());
    EXPECT_LE(heading.size(), 40u);
    // A closing bracket would end a section header too early, and a line break would split it.
    EXPECT_EQ(heading.find_first_of("]\r\n"), std::string::npos) << "the title also names INI sections";
    const int lines = WrappedLines(*font, heading + "<br><br>" + kHelp, 600);
    // The text has 329 pixels above y 409, where the intro's button stands. With a font 16 pixels
    // high, 20 lines fit (320) and 21 do not (336).
    EXPECT_LE(lines * font->height, 409 - 80) << lines << " lines";
}

TEST_F(MediaSetTest, PaletteAndSounds) {
    const Bytes palette = EntryBytes(100, TypeCode("RCX "));
    // A two-byte count, low byte first, is followed by 256 colours of three bytes. The size is
    // asserted first because the next line indexes the data.
    ASSERT_GE(palette.size(), 2u + 768u);
    EXPECT_EQ(palette[0] | palette[1] << 8, 256);

    const struct {
        int id;
        double minSeconds, maxSeconds;
        bool preloaded;
    } sounds[] = {{1040, 0.03, 0.2, true}, {1042, 0.03, 0.2, true}, {1043, 5, 60, false}};
    for (const auto& c : sounds) {
        SCOPED_TRACE(c.id);
        RefPtr<SoundResource> sound(new SoundResource(c.id));
        ASSERT_NE(sound->reader, nullptr);
        // The two short sounds must be held in memory ahead of playing, the long one must not.
        EXPECT_EQ(sound->preloaded, c.preloaded);
        // Asserted before the division: 4410 frames at a rate of 44100 make 0.1 seconds.
        ASSERT_GT(sound->format.rate, 0);
        const double seconds = double(sound->reader->LengthFrames()) / sound->format.rate;
        EXPECT_GE(seconds, c.minSeconds);
        EXPECT_LE(seconds, c.maxSeconds);
    }
    EXPECT_NE(EntryBytes(1040, TypeCode("WAVE")), EntryBytes(1042, TypeCode("WAVE")));
}

// ---- movies ----

// The elementary streams of an MPEG-1 system stream: video 0xE0 and audio 0xC0.
struct Demuxed {
    Bytes video, audio;
    // Stays false on each early return for damaged data and is set only when the walk reaches the
    // end code or the end of the bytes.
    bool ok = false;
};

// Goes from packet to packet by their stated lengths and never searches for the next start code,
// so a wrong length or stray bytes between packets end it with ok false. Payloads are appended in
// stream order.
Demuxed Demux(const Bytes& s) {
    Demuxed out;
    size_t at = 0;
    // Big-endian, and without a bounds check: the caller must know that both bytes exist.
    auto u16 = [&](size_t i) { return size_t(s[i]) << 8 | s[i + 1]; };
    while (at + 4 <= s.size()) {
        if (s[at] != 0 || s[at + 1] != 0 || s[at + 2] != 1) {
            return out;
        }
        const uint8_t code = s[at + 3];
        if (code == 0xB9) {
            out.ok = true;
            return out;
        }
        if (code == 0xBA) {
            // Four bytes of start code and eight of clock and rate fields. A pack header has no
            // length field, so it is stepped over by its fixed size.
            at += 12; // an MPEG-1 pack header
            continue;
        }
        if (at + 6 > s.size()) {
            return out;
        }
        // The length counts the bytes after its own field, hence the start at at + 6.
        const size_t length = u16(at + 4), body = at + 6, end = body + length;
        if (end > s.size()) {
            return out;
        }
        // Other packets, such as system headers and padding, are passed over by their length.
        if (code == 0xE0 || code == 0xC0) {
            size_t p = body;
            // The packet header varies in size: stuffing bytes of 0xFF, then an optional two-byte
            // buffer size marked by the top bits 01, then the time stamps. Whatever follows is
            // payload.
            while (p < end && s[p] == 0xFF) {
                ++p;
            }
            if (p < end && (s[p] & 0xC0) == 0x40) {
                p += 2;
            }
            if (p < end) {
                // A high nibble of 2 means one time stamp in 5 bytes, 3 means two in 10, otherwise
                // a single byte stands there. A header of FF FF 60 2E 21 and four more bytes is
                // thus 2 + 2 + 5 = 9 bytes long.
                p += (s[p] & 0xF0) == 0x20 ? 5 : (s[p] & 0xF0) == 0x30 ? 10 : 1;
            }
            // The skips above can run past a packet that is too short, which would make the copy
            // below take a reversed range.
            if (p > end) {
                return out;
            }
            Bytes& es = code == 0xE0 ? out.video : out.audio;
            es.insert(es.end(), s.begin() + long(p), s.begin() + long(end));
        }
        at = end;
    }
    out.ok = true;
    return out;
}

// Each frame reduced to 8 x 8 block means of red, green and blue (40 x 30 blocks), plus the
// neighbour contrast of one frame a third of the way in.
struct FrameLog {
    // Made at the first frame, when the size is known, and used again for the later ones.
    std::unique_ptr<Surface> rgb;
    std::vector<std::vector<float>> blocks;
    double neighbourDifference = 0;
    std::vector<uint8_t> third; // that frame's RGB, row by row
    int frames = 0;
};

// Called by the decoder for each picture in display order; context is the FrameLog the test passed
// in.
bool LogFrame(const DisplayPicture& picture, const VideoStreamInfo& info, void* context) {
    FrameLog& log = *static_cast<FrameLog*>(context);
    if (!log.rgb) {
        log.rgb = std::make_unique<Surface>(Rect::FromXywh(0, 0, info.width, info.height), 24, nullptr,
                                            SurfaceKind::Memory, Rgb24);
    }
    // Convert is not a const method, so the const of the callback's picture has to be cast away.
    const_cast<DisplayPicture&>(picture).Convert(log.rgb.get(),
                                                 Rect::FromXywh(0, 0, info.width, info.height));
    // Whole blocks only: pixels beyond the last full 8 by 8 block would be left out. A 320 by 240
    // frame gives 40 * 30 * 3 = 3600 values.
    const int bw = info.width / 8, bh = info.height / 8;
    std::vector<float> blocks(size_t(bw) * size_t(bh) * 3, 0);
    double contrast = 0;
    for (int y = 0; y < bh * 8; ++y) {
        const uint8_t* row = log.rgb->Row(y);
        for (int x = 0; x < bw * 8; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Each of a block's 64 pixels adds a 64th of its value, so the sum ends up as the
                // mean.
                blocks[(size_t(y / 8) * size_t(bw) + size_t(x / 8)) * 3 + size_t(c)] +=
                    row[x * 3 + c] / 64.0f;
            }
            if (x > 0) {
                // Index x * 3 - 2 is (x - 1) * 3 + 1, the middle channel of the pixel to the left.
                contrast += std::abs(row[x * 3 + 1] - row[x * 3 - 2]);
            }
        }
    }
    log.blocks.push_back(std::move(blocks));
    // Compares before counting up, so this takes the frame with index 250, ten seconds in at 25
    // frames a second. A shorter movie leaves third empty, which the test checks before using it.
    if (log.frames++ == 250) {
        // A row of 320 pixels has 319 neighbouring pairs, so the sum is divided by 240 * 319.
        log.neighbourDifference = contrast / (bh * 8.0 * (bw * 8 - 1));
        // Rows are copied one at a time so that third has no padding, as the index arithmetic in
        // TileDifference expects.
        for (int y = 0; y < info.height; ++y) {
            const uint8_t* row = log.rgb->Row(y);
            log.third.insert(log.third.end(), row, row + info.width * 3);
        }
    }
    return true;
}

// Mean absolute difference per block and channel, on the 0 to 255 scale. Both lists must have the
// same length and must not be empty.
double BlockDistance(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += std::fabs(a[i] - b[i]);
    }
    return sum / double(a.size());
}

// The mean difference between two tiles of a 320 x 240 RGB frame cut cols x rows, the second one
// mirrored when asked: a player tells tiles apart only when it is clearly above zero.
double TileDifference(const std::vector<uint8_t>& rgb, int cols, int rows, int a, int b, bool mirrorB) {
    const int w = 320 / cols, h = 240 / rows;
    // Tiles are numbered row by row from the top left: in a 4 by 3 cut, tile 7 is column 3 of row
    // 1, so it starts at x 240 and y 80.
    const int ax = a % cols * w, ay = a / cols * h, bx = b % cols * w, by = b / cols * h;
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Mirroring is left to right only: column 0 is compared with column w - 1 of the
            // second tile.
            const int xb = mirrorB ? w - 1 - x : x;
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(rgb[(size_t(ay + y) * 320 + size_t(ax + x)) * 3 + size_t(c)] -
                                rgb[(size_t(by + y) * 320 + size_t(bx + xb)) * 3 + size_t(c)]);
            }
        }
    }
    return sum / (3.0 * w * h);
}

// The smallest difference between a tile and any other tile, or itself or any other mirrored: a
// board that looks solved must be solved.
double LeastTileDifference(const std::vector<uint8_t>& rgb, int cols, int rows) {
    double least = 1e9;
    for (int a = 0; a < cols * rows; ++a) {
        // Starting at b = a covers each pair once, as the order of the two makes no difference.
        // Mirroring both tiles would repeat the plain comparison, so only one is mirrored. A 4 by
        // 3 cut takes 66 * 2 + 12 = 144 comparisons.
        for (int b = a; b < cols * rows; ++b) {
            // A tile compared with itself unmirrored would always give 0 and hide the real
            // minimum.
            if (b != a) {
                least = std::min(least, TileDifference(rgb, cols, rows, a, b, false));
            }
            least = std::min(least, TileDifference(rgb, cols, rows, a, b, true));
        }
    }
    return least;
}

TEST_F(MediaSetTest, MoviesDecodeLoopSmoothlyAndDifferFromEachOther) {
    TempFolder folder;
    std::vector<std::vector<float>> signatures;
    int layerThree = 0;
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(5000 + k);
        EXPECT_EQ(TypeOf(5000 + k), TypeCode("MPG "));
        const Bytes stream = EntryBytes(5000 + k, TypeCode("MPG "));
        ASSERT_GE(stream.size(), 5u);
        EXPECT_EQ(stream[3], 0xBA);
        // MPEG-1 packs have 0010 in these four bits, while MPEG-2 packs start with 01 and have a
        // longer header, which Demux does not handle.
        EXPECT_EQ(stream[4] & 0xF0, 0x20) << "an MPEG-1 pack";
        const Demuxed es = Demux(stream);
        ASSERT_TRUE(es.ok);

        const std::string path = folder.PathOf("video.m1v");
        // The unnamed stream is destroyed at the end of the statement, so the data is flushed and
        // closed before the decoder opens the path. Each movie overwrites the file of the one
        // before.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(es.video.data()), std::streamsize(es.video.size()));
        FrameLog log;
        VideoStreamInfo info;
        const char* message = "";
        ASSERT_EQ(DecodeVideoInDisplayOrder(path.c_str(), &info, LogFrame, &log, &message), 0) << message;
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 240);
        // At 25 frames a second the limits mean 500 to 1000 frames.
        const double seconds = log.frames / 25.0;
        EXPECT_GE(seconds, 20);
        EXPECT_LE(seconds, 40);

        // Slow motion, and a seam no bigger than one frame's step.
        double largestStep = 0;
        for (size_t i = 1; i < log.blocks.size(); ++i) {
            largestStep = std::max(largestStep, BlockDistance(log.blocks[i - 1], log.blocks[i]));
        }
        // The last frame is compared with the first, the step a viewer sees when the movie starts
        // again.
        const double seam = BlockDistance(log.blocks.back(), log.blocks.front());
        std::printf("movie %d: %.1f s, largest step %.2f, seam %.2f, neighbour difference %.2f\n", k, seconds,
                    largestStep, seam, log.neighbourDifference);
        EXPECT_LE(largestStep, 14.0);
        EXPECT_LE(seam, largestStep + 1.0);
        EXPECT_LE(log.neighbourDifference, 20.0) << "large regions, not noise";
        // One frame's block means stand for the whole movie in the comparison at the end.
        signatures.push_back(log.blocks[log.blocks.size() / 3]);
        // Asserted because LeastTileDifference indexes a full frame of 230400 bytes without
        // checking.
        ASSERT_EQ(log.third.size(), 320u * 240u * 3u);
        for (const auto& [cols, rows] : {std::pair{4, 3}, std::pair{4, 4}, std::pair{5, 5}}) {
            const double least = LeastTileDifference(log.third, cols, rows);
            std::printf("movie %d at %dx%d: least tile difference %.2f\n", k, cols, rows, least);
            EXPECT_GE(least, 5.0) << "tiles that look alike at " << cols << "x" << rows;
        }

        MpegAudioFileDecoder audio(es.audio.data(), es.audio.size());
        // Room for one decoded frame with two channels.
        std::vector<int16_t> pcm(2 * MpegAudioFileDecoder::FrameSamples);
        int samples = 0;
        // A return of 0 ends the loop. The count is per channel, as it is divided by the sampling
        // rate alone below.
        while (int n = audio.DecodeNextFrame(pcm.data())) {
            samples += n;
        }
        EXPECT_EQ(audio.FrameErrors(), 0);
        EXPECT_EQ(audio.SamplingRate(), 44100);
        EXPECT_EQ(audio.Channels(), 2);
        EXPECT_TRUE(audio.Layer() == 2 || audio.Layer() == 3);
        layerThree += audio.Layer() == 3;
        // Sound and picture may differ by half a second at most.
        EXPECT_NEAR(samples / 44100.0, seconds, 0.5);
    }
    // Either layer is accepted for a single movie, but at least one has to use Layer III.
    EXPECT_GE(layerThree, 1);
    for (size_t a = 0; a < signatures.size(); ++a) {
        for (size_t b = a + 1; b < signatures.size(); ++b) {
            // Far above the largest step of 14 allowed between neighbouring frames, so two
            // different movies cannot be as alike as two moments of the same motion. Ten movies
            // make 45 pairs.
            EXPECT_GT(BlockDistance(signatures[a], signatures[b]), 20.0) << "movies " << a << " and " << b;
        }
    }
}

} // namespace
