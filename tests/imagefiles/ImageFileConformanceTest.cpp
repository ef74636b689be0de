// Pictures made by Debian's tools (ImageMagick, giflib, libjpeg-turbo), decoded here and by the tools
// themselves, compared pixel by pixel.
#include "tests/imagefiles/ImageFileFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// The tests share one pattern: a tool writes a picture into the fixture's folder, Decode loads it
// here, and a reference tool decodes the same file to raw bytes. Both sides end as three bytes per
// pixel, red first, top row first, without header or row padding, so two byte vectors can be
// compared directly. Paths enter the shell commands unquoted, so names given to Path must hold no
// spaces or shell characters.
class ImageFileConformanceTest : public ImageFileTest {
protected:
    // Fails the test when a reference tool is missing.
    static void Require(const char* tool) {
        // The shell's own lookup answers with status 0 when the tool is on the path. The assertion
        // leaves only this function: called from SetUp it makes gtest skip the test body, but
        // called from a test body it lets that body go on.
        const std::string command = std::string("command -v ") + tool + " > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0)
            << "reference tool missing: " << tool
            << " (install imagemagick, giflib-tools, libjpeg-turbo-progs)";
    }
    std::string Path(const std::string& name) const { return folder.PathOf(name); }
    // Gives the raw status of std::system, not a plain exit code, so callers compare it with 0
    // only. The tools' error output is dropped, which is why the assertions print the case name
    // instead.
    static int Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }
    static Bytes ReadAll(const std::string& path) {
        // A file that is missing or cannot be opened gives an empty vector, not an error. Callers
        // that could be fooled by that check for emptiness or size themselves.
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A binary PPM or PGM as RGB.
    static Bytes ReadPnm(const std::string& path, int* width, int* height) {
        const Bytes all = ReadAll(path);
        // Only the text at the front is parsed, so at most 64 bytes are copied out of what may be
        // a large file.
        std::string header(all.begin(), all.begin() + long(std::min<size_t>(all.size(), 64)));
        std::istringstream in(header);
        std::string magic;
        int maxval = 0;
        in >> magic >> *width >> *height >> maxval;
        // One whitespace byte separates the maximum value from the samples. For "P6", "61 45" and
        // "255" on three lines the stream stops at offset 12, and the samples start at 13. The
        // maximum value is read just to get past it: samples are taken as one byte each.
        const size_t start = size_t(in.tellg()) + 1;
        const size_t n = size_t(*width) * size_t(*height);
        Bytes rgb;
        for (size_t i = 0; i < n; ++i) {
            // A grey file has one byte per pixel, which is repeated for red, green and blue to
            // match a 24-bit decode. Any other magic is read as three bytes per pixel.
            if (magic == "P5") {
                rgb.insert(rgb.end(), 3, all[start + i]);
            } else {
                rgb.insert(rgb.end(), all.begin() + long(start + 3 * i),
                           all.begin() + long(start + 3 * i + 3));
            }
        }
        return rgb;
    }
    // Our decode of a file at 24 bits as RGB bytes, top row first; empty when it does not load.
    // With alpha given, it gets each pixel's coverage (0..63), or stays empty without an alpha map.
    Bytes Decode(const std::string& path, int frameIndex = -4, int* width = nullptr, int* height = nullptr,
                 int flags = 0, Bytes* alpha = nullptr) {
        // Has to be set before the picture is built, and to 24, because At24 below steps three
        // bytes per pixel. A depth left by an earlier load in the same test is overwritten here.
        theImageLoadDepth = 24;
        PictureResource picture(FileSpec(String(path.c_str())), TypeCode::Unknown, flags, frameIndex);
        const Surface* s = picture.FirstSurface();
        // On a failed load width, height and alpha are left as the caller set them, so callers
        // start them at values that cannot pass for a result.
        if (!s) {
            return {};
        }
        Bytes rgb;
        // Without an alpha map nothing is pushed to alpha. A caller that expects coverage then
        // sees a size mismatch instead of invented opaque values.
        const bool mapped = s->Mode().flags & DrawModeFlag::AlphaMap;
        for (int y = 0; y < s->Height(); ++y) {
            for (int x = 0; x < s->Width(); ++x) {
                const ::Rgb c = At24(*s, x, y);
                rgb.insert(rgb.end(), {c.red, c.green, c.blue});
                if (alpha && mapped) {
                    alpha->push_back(uint8_t(s->HitTest(x, y)));
                }
            }
        }
        // The height is written whenever width is given, so the two pointers must be passed
        // together.
        if (width) {
            *width = s->Width();
            *height = s->Height();
        }
        return rgb;
    }
    // ImageMagick's RGB of the file (all frames coalesced for GIF).
    Bytes Reference(const std::string& path, const std::string& options = "") {
        // The output name is built from the input name, so references of different files do not
        // overwrite each other. The raw format has no header, and depth 8 makes each channel one
        // byte.
        const std::string out = path + ".rgb";
        // A non-fatal check, as gtest's ASSERT macros cannot be used in a function that returns a
        // value. After a failure the bytes returned may be empty.
        EXPECT_EQ(Run("convert " + path + " " + options + " -depth 8 rgb:" + out), 0) << path;
        return ReadAll(out);
    }
    // ImageMagick's RGB of an image it makes from options.
    Bytes Made(const std::string& source) {
        // Each call overwrites the same file, which does no harm because the bytes are read before
        // returning.
        const std::string out = Path("made.rgb");
        EXPECT_EQ(Run("convert " + source + " -depth 8 rgb:" + out), 0) << source;
        return ReadAll(out);
    }
    // Every channel difference reference - ours lies in [lo, hi].
    static void ExpectWithin(const Bytes& reference, const Bytes& ours, int lo, int hi,
                             const std::string& name) {
        // The sizes must agree before the loop, which indexes both vectors by the length of ours.
        // The check for emptiness stops a failed load from matching an equally empty reference.
        ASSERT_EQ(reference.size(), ours.size()) << name;
        ASSERT_FALSE(ours.empty()) << name;
        // Both extremes start at 0, so lo must not be above 0 nor hi below it. A reference of 100
        // against 98 here gives 2, which passes for a hi of 2 and fails for 1. Positive
        // differences mean that our value is the darker one.
        int low = 0, high = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            // Widened to int so that a negative difference stays negative and does not wrap.
            const int d = int(reference[i]) - int(ours[i]);
            low = std::min(low, d);
            high = std::max(high, d);
        }
        EXPECT_GE(low, lo) << name;
        EXPECT_LE(high, hi) << name;
    }
    // The base goes first: it saves the global load settings that its TearDown restores and
    // registers the readers. A missing tool is found after that, so the restore has proper values
    // even then.
    void SetUp() override {
        ImageFileTest::SetUp();
        Require("convert");
    }
};

// ---- GIF ----

const char* kGifScreen = R"(screen width 7
screen height 10
screen colors 4
screen background 0
pixel aspect byte 0

screen map
	rgb 255 000 000 is 0
	rgb 000 000 000 is 1
	rgb 000 255 000 is 2
	rgb 000 000 255 is 3
end
)";

TEST_F(ImageFileConformanceTest, GifFromGifbuild) {
    Require("gifbuild");
    // Every case starts with one 7 x 10 image of these rows, described by its own header.
    const char* firstRows = R"(0123012
1230123
2301230
3012301
0000111
1111222
2222333
3333000
0101010
2323232
)";
    struct Case {
        const char* name;
        const char* firstImage;
        const char* more;
    };
    // Digits in the rows are palette indices. In the second case frame 2 has its own map with
    // other colours, so using the screen's map would show, and its index 1 lets frame 1 through:
    // the row 0121 starts at column 1, so columns 2 and 4 keep what was there. Disposal mode 1
    // leaves frame 2 standing under frame 3, which returns to the screen map, is interlaced and
    // switches transparency off with index -1.
    const Case cases[] = {
        {"interlaced", "\nimage # 1\nimage left 0\nimage top 0\nimage interlaced\nimage bits 7 by 10\n", ""},
        {"local maps, a smaller and a transparent frame",
         "\nimage # 1\nimage left 0\nimage top 0\nimage bits 7 by 10\n", R"(
graphics control
	disposal mode 1
	user input flag off
	delay 0
	transparent index 1
end

image # 2
image left 1
image top 2
image map
	rgb 255 255 000 is 0
	rgb 000 000 000 is 1
	rgb 000 255 255 is 2
	rgb 120 000 000 is 3
end
image bits 4 by 3
0121
2103
3311

graphics control
	disposal mode 1
	user input flag off
	delay 0
	transparent index -1
end

image # 3
image left 3
image top 5
image interlaced
image bits 4 by 5
3210
0123
2222
1111
3030
)"},
    };
    for (const Case& c : cases) {
        const std::string text = Path("gif.txt"), gif = Path("built.gif");
        {
            // The inner scope closes the stream, so the text is fully on disk before gifbuild
            // reads it.
            std::ofstream out(text);
            out << kGifScreen << c.firstImage << firstRows << c.more;
        }
        ASSERT_EQ(Run("gifbuild < " + text + " > " + gif), 0) << c.name;
        // Coalescing fills the smaller frames out to the whole 7 x 10 screen with what earlier
        // frames left there. The comparison is exact, since palette colours pass through
        // unchanged.
        EXPECT_EQ(Decode(gif), Reference(gif, "-coalesce")) << c.name;
    }
}

TEST_F(ImageFileConformanceTest, GifTransparencyFromImageMagick) {
    // ImageMagick gives the transparent index a duplicate of black, which opaque black pixels use too.
    const std::string gif = Path("transparent.gif");
    // Draws a red rectangle over columns 0 to 2 and rows 0 to 1 of a black picture. The cloned
    // mask is opaque except for the black point at 5,3, so that single pixel becomes transparent
    // while the other pixels outside the rectangle are opaque black.
    ASSERT_EQ(Run("convert -size 6x4 xc:black -fill red -draw 'rectangle 0,0 2,1' \\( +clone -alpha extract "
                  "-fill black -draw 'point 5,3' \\) -alpha off -compose copy_opacity -composite " +
                  gif),
              0);
    // Loaded here and not through Decode, because the test asks the surface itself about
    // transparency.
    theImageLoadDepth = 24;
    PictureResource picture(FileSpec(String(gif.c_str())));
    const Surface* s = picture.FirstSurface();
    ASSERT_NE(s, nullptr);
    // The extracted alpha is a grey picture written as RGB, so its three bytes per pixel are equal
    // and the first is enough. Pixel 5,3 is at (3 * 6 + 5) * 3 = 69, and 0 there means
    // transparent.
    const Bytes alpha = Reference(gif, "-alpha extract");
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(s->IsTransparentAt(x, y), alpha[size_t(y * 6 + x) * 3] == 0) << x << "," << y;
        }
    }
    // Opaque black stays clear of the key colour the 24-bit copy is given.
    EXPECT_LE(At24(*s, 4, 3).blue, 1);
    // Pixel 4,3 is opaque black right beside the transparent one. Only its blue may move, by at
    // most one step; red has to stay exact.
    EXPECT_EQ(At24(*s, 4, 3).red, 0);
    EXPECT_EQ(At24(*s, 1, 1), (::Rgb{255, 0, 0}));
}

// ---- BMP ----

TEST_F(ImageFileConformanceTest, BmpFromImageMagick) {
    struct Case {
        const char* name;
        const char* source;
        const char* output;
    };
    // A width of 23 leaves the end of the rows uneven: BMP rows are padded to four bytes, so 8-bit
    // rows grow from 23 to 24 bytes, 24-bit rows from 69 to 72 and 1-bit rows from 3 to 4, while a
    // 4-bit row ends in half a byte. Forty colours need 8 bits, nine fit in 4. An empty output
    // prefix leaves the header version to ImageMagick.
    const Case cases[] = {
        {"BMP3 8-bit", "-size 23x9 gradient:red-blue -colors 40 -type palette", "BMP3:"},
        {"BMP3 24-bit", "-size 23x9 gradient:yellow-navy -type truecolor", "BMP3:"},
        {"BMP3 RLE8", "-size 23x9 gradient:red-blue -colors 40 -type palette -compress RLE", "BMP3:"},
        {"BMP3 4-bit", "-size 23x9 gradient:red-blue -colors 9 -type palette", "BMP3:"},
        {"BMP3 1-bit", "-size 23x9 pattern:checkerboard -type bilevel", "BMP3:"},
        {"BMP2 8-bit core header", "-size 23x9 gradient:red-blue -colors 40 -type palette", "BMP2:"},
        {"V5 8-bit", "-size 23x9 gradient:red-blue -colors 40 -type palette", ""},
        {"V5 1-bit", "-size 23x9 pattern:checkerboard -type bilevel", ""},
        {"V5 24-bit", "-size 23x9 gradient:yellow-navy -type truecolor", ""},
    };
    for (const Case& c : cases) {
        const std::string bmp = Path("im.bmp");
        ASSERT_EQ(Run(std::string("convert ") + c.source + " " + c.output + bmp), 0) << c.name;
        EXPECT_EQ(Decode(bmp), Reference(bmp)) << c.name;
    }
}

// ---- Photoshop ----

TEST_F(ImageFileConformanceTest, PhotoshopFromImageMagick) {
    struct Case {
        const char* name;
        const char* source;
        // Largest channel difference allowed in either direction. It is 0 where both decoders
        // should give the same bytes, and 2 for CMYK, where each does its own conversion to RGB.
        int tolerance;
        bool fromSource; // ImageMagick cannot read back its own file: the source is the reference
        bool colour;     // composed with an alpha map; its one layer has no transparency channel
    };
    const Case cases[] = {
        {"RGB raw", "-size 21x13 gradient:red-blue -compress none", 0, false, true},
        {"RGB RLE", "-size 21x13 gradient:yellow-navy -compress RLE", 0, false, true},
        {"grey", "-size 21x13 gradient:white-black -colorspace gray", 0, false, false},
        {"indexed", "-size 21x13 gradient:red-blue -colors 30 -type palette", 0, true, false},
        {"CMYK", "-size 21x13 gradient:cyan-red -colorspace CMYK", 2, false, true},
    };
    for (const Case& c : cases) {
        const std::string psd = Path("im.psd");
        ASSERT_EQ(Run(std::string("convert ") + c.source + " -depth 8 " + psd), 0) << c.name;
        // The suffix [0] picks the merged image of the Photoshop file. The conversion to sRGB
        // brings grey and CMYK files to the RGB bytes that Decode gives.
        const Bytes reference = c.fromSource ? Made(c.source) : Reference(psd + "[0]", "-colorspace sRGB");
        ExpectWithin(reference, Decode(psd, -1), -c.tolerance, c.tolerance, c.name);
        if (c.colour) {
            // Composed as a picture is shown: the same colours, and opaque everywhere.
            Bytes alpha;
            ExpectWithin(reference, Decode(psd, -1, nullptr, nullptr, 0, &alpha), -c.tolerance, c.tolerance,
                         c.name);
            // One entry for each of the 21 * 13 = 273 pixels, at the top of the 0 to 63 range.
            // Files without an alpha map would leave the vector empty, hence the condition on
            // colour.
            EXPECT_EQ(alpha, Bytes(21 * 13, 63)) << c.name;
        }
    }
    const std::string layered = Path("layered.psd");
    // The second picture is smaller than the canvas and set off by 2,1, in colours unlike the
    // first, so taking the wrong image or the canvas size for the layer shows.
    ASSERT_EQ(Run("convert -size 12x8 gradient:red-blue \\( -size 5x3 gradient:lime-yellow -repage +2+1 \\) "
                  "-depth 8 " +
                  layered),
              0);
    ExpectWithin(Reference(layered + "[0]"), Decode(layered, -1, nullptr, nullptr, LoadFlag::Pixels), 0, 0,
                 "layered, merged");
    int w = 0, h = 0;
    // Frame index -2 asks for the first layer, where -1 above asked for the merged image. The
    // layer must come back at its own 5 x 3, not at the canvas's 12 x 8.
    const Bytes layer = Decode(layered, -2, &w, &h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    ExpectWithin(Reference(layered + "[1]"), layer, 0, 0, "layered, first layer");
}

// ---- JPEG ----

class JpegConformanceTest : public ImageFileConformanceTest {
protected:
    void SetUp() override {
        ImageFileConformanceTest::SetUp();
        Require("cjpeg");
        Require("djpeg");
    }
    // Ours and djpeg's decode of a cjpeg file made from the source image.
    void Compare(const std::string& source, const std::string& options, int lo, int hi, const char* name,
                 const std::function<void(Bytes&)>& damage = nullptr) {
        // The encoder runs once and both decoders read its file, so the loss of encoding is the
        // same on both sides and only differences between the decoders are measured.
        const std::string ppm = Path("source.ppm"), jpg = Path("made.jpg"), out = Path("djpeg.pnm");
        ASSERT_EQ(Run("convert " + source + " -depth 8 " + ppm), 0) << name;
        ASSERT_EQ(Run("cjpeg " + options + " " + ppm + " > " + jpg), 0) << name;
        // The edit is made before either decoder runs, so djpeg must still accept the changed
        // file.
        if (damage) {
            Bytes bytes = ReadAll(jpg);
            damage(bytes);
            // The temporary stream is closed at the end of the statement, before djpeg opens the
            // file.
            std::ofstream(jpg, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        // With -pnm djpeg writes a PGM for a greyscale file and a PPM for a colour one; ReadPnm
        // turns both into RGB.
        ASSERT_EQ(Run("djpeg -pnm " + jpg + " > " + out), 0) << name;
        int w = 0, h = 0;
        const Bytes reference = ReadPnm(out, &w, &h);
        ExpectWithin(reference, Decode(jpg), lo, hi, name);
    }
};

// The fixed seed makes the same picture each time, and the blur takes out sharp edges. Neither 61
// nor 45 is a multiple of 8, so the last blocks of rows and columns are only partly shown.
const char* kSmooth = "-size 61x45 -seed 7 plasma:fractal -blur 0x4";

TEST_F(JpegConformanceTest, GreyscaleWithinRounding) {
    // A single component needs no chroma or colour conversion, so the bounds are tight: our value
    // may be one below djpeg's but not above it.
    Compare(kSmooth, "-grayscale", 0, 1, "greyscale");
    Compare("-size 33x17 gradient:white-black", "-grayscale -quality 50", 0, 1, "greyscale gradient");
}

TEST_F(JpegConformanceTest, FullChromaOnSmoothImages) {
    // Sampling 1x1 stores chroma at full resolution, so no upsampling takes part and the bounds
    // cover just the transform and the colour conversion.
    Compare(kSmooth, "-sample 1x1", -1, 2, "4:4:4");
    Compare(kSmooth, "-sample 1x1 -restart 1B", -1, 2, "4:4:4 with restarts every block");
}

// The chroma is smoothed with its diagonal neighbour, where djpeg interpolates: on smooth gradients
// that stays within 5 (with djpeg's box upsampling the same decode is within [-1, 2]).
TEST_F(JpegConformanceTest, QuarterChromaOnSmoothImages) {
    // Without options cjpeg halves the chroma in both directions, so one coded unit covers 16 x 16
    // pixels.
    Compare("-size 61x45 gradient:orange-teal", "", -5, 5, "4:2:0");
    // Without the letter B the interval counts rows of coded units: two rows are 32 lines, so the
    // 45 lines get one restart, where the DC predictions begin again from zero.
    Compare("-size 61x45 gradient:orange-teal", "-restart 2", -5, 5, "4:2:0 with restarts");
    // Components numbered 0, 1, 2 instead of 1, 2, 3.
    Compare("-size 61x45 gradient:orange-teal", "", -5, 5, "4:2:0 ids 0,1,2", [](Bytes& b) {
        for (size_t i = 0; i + 1 < b.size(); ++i) {
            // The numbers stand in the frame header (0xC0) and again in the scan header (0xDA),
            // and both must change alike or the scan would name components the frame lacks. After
            // the marker the frame has length, precision, height, width and count, so its first
            // number is at i + 10, with 3 bytes per component. The scan has only length and count
            // before it, so i + 5, with 2 bytes each.
            if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xDA)) {
                const bool frame = b[i + 1] == 0xC0;
                const size_t first = frame ? i + 10 : i + 5;
                for (int c = 0; c < 3; ++c) {
                    b[first + size_t(c) * (frame ? 3 : 2)] -= 1;
                }
                // Coded data follows the scan header, so the search ends here and leaves it
                // untouched.
                if (!frame) {
                    break;
                }
            }
        }
    });
}

TEST_F(JpegConformanceTest, UnsupportedFilesAreRefused) {
    const std::string ppm = Path("source.ppm"), jpg = Path("made.jpg");
    ASSERT_EQ(Run(std::string("convert ") + kSmooth + " " + ppm), 0);
    for (const char* options : {"-progressive", "-sample 2x1", "-arithmetic", "-rgb"}) {
        // Must succeed first: a failed cjpeg would leave an empty file, which is refused as well
        // and would make the check below pass for the wrong reason.
        ASSERT_EQ(Run(std::string("cjpeg ") + options + " " + ppm + " > " + jpg), 0) << options;
        EXPECT_TRUE(Decode(jpg).empty()) << options;
    }
}

// Other Huffman tables and restart intervals code the same coefficients, so the decode is the same to
// the byte. A noisy image at high quality brings long codes and large values.
TEST_F(JpegConformanceTest, EntropyCodingVariantsDecodeAlike) {
    const std::string ppm = Path("noisy.ppm");
    ASSERT_EQ(Run("convert -size 97x61 -seed 5 plasma:fractal -attenuate 2 +noise Gaussian -depth 8 " + ppm),
              0);
    for (const char* sampling : {"-grayscale", "-sample 1x1", "-sample 2x2"}) {
        const std::string base = Path("base.jpg");
        // Quality, sampling and source are the same as for the variants below, which keeps the
        // quantised coefficients equal.
        ASSERT_EQ(Run(std::string("cjpeg -quality 97 ") + sampling + " " + ppm + " > " + base), 0);
        const Bytes reference = Decode(base);
        // Otherwise a base and a variant that both failed to load would compare as equal.
        ASSERT_FALSE(reference.empty()) << sampling;
        // Optimised tables replace the standard ones with codes fitted to this picture. An
        // interval of 3 units does not divide a row, which is 13 units wide at 8 pixels and 7 at
        // 16, so restarts also fall in the middle of rows.
        for (const char* variant : {"-optimize", "-restart 1B", "-restart 1", "-optimize -restart 3B"}) {
            const std::string jpg = Path("variant.jpg");
            ASSERT_EQ(
                Run(std::string("cjpeg -quality 97 ") + sampling + " " + variant + " " + ppm + " > " + jpg),
                0);
            EXPECT_EQ(Decode(jpg), reference) << sampling << " " << variant;
        }
    }
}

// ---- Targa ----

// ImageMagick writes bottom-left-origin files, ffmpeg top-left ones. The reference is always ffmpeg's
// decode: ImageMagick reads its own bottom-left files upside down, ffmpeg follows the origin bit.
// Widths of 24 keep the rows whole words, as the surface's pitch must be the file's row length.
TEST_F(ImageFileConformanceTest, TargaFromImageMagickAndFfmpeg) {
    Require("ffmpeg");
    const std::string ppm = Path("source.ppm");
    // The gradient runs from top to bottom, so a decode with its rows in the wrong order cannot
    // match.
    ASSERT_EQ(Run("convert -size 24x7 gradient:lime-navy -depth 8 " + ppm), 0);
    // Each command lacks its output name, which the loop appends. Both makers write one plain and
    // one run-length coded file.
    const std::string makers[] = {
        "convert -size 24x9 gradient:red-blue -type truecolor -compress none",
        "convert -size 24x9 gradient:red-blue -type truecolor -compress RLE",
        "ffmpeg -loglevel error -y -i " + ppm + " -pix_fmt bgr24 -rle 0",
        "ffmpeg -loglevel error -y -i " + ppm + " -pix_fmt bgr24 -rle 1",
    };
    for (const std::string& maker : makers) {
        const std::string tga = Path("made.tga");
        ASSERT_EQ(Run(maker + " " + tga), 0) << maker;
        ASSERT_EQ(Run("ffmpeg -loglevel error -y -i " + tga + " -f rawvideo -pix_fmt rgb24 " + tga + ".rgb"),
                  0);
        EXPECT_EQ(Decode(tga), ReadAll(tga + ".rgb")) << maker;
    }
}

// ---- the decode tool ----

TEST_F(ImageFileConformanceTest, DecodeToolWritesWhatTheReadersRead) {
    const std::string tool = std::string(TESSRA_BINARY_DIR) + "/tools/image-decode";
    // The tool is a separate build target, so its absence is reported before any of its output is
    // judged.
    ASSERT_EQ(Run("test -x " + tool), 0) << "build the image-decode tool first";
    const std::string gif = Path("tool.gif"), pam = Path("tool.pam");
    ASSERT_EQ(Run("convert -size 9x5 gradient:red-blue -colors 16 " + gif), 0);
    ASSERT_EQ(Run(tool + " " + gif + " " + pam), 0);
    const Bytes out = ReadAll(pam);
    const std::string header = "P7\nWIDTH 9\nHEIGHT 5\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
    // The ranges below split the file at the header's length, so a shorter file has to stop the
    // test here.
    ASSERT_GT(out.size(), header.size());
    EXPECT_EQ(std::string(out.begin(), out.begin() + long(header.size())), header);
    EXPECT_EQ(Bytes(out.begin() + long(header.size()), out.end()), Reference(gif));
    // For these depths only success is checked; the bytes written are not compared.
    for (int depth : {8, 15, 16, 32}) {
        EXPECT_EQ(Run(tool + " --depth " + std::to_string(depth) + " " + gif + " " + pam), 0) << depth;
    }
    const std::string broken = Path("broken.jpg");
    std::ofstream(broken) << "not a picture";
    // Bad picture data and an unsupported depth must each be reported through a non-zero status,
    // since scripts see nothing else.
    EXPECT_NE(Run(tool + " " + broken + " " + pam), 0);
    EXPECT_NE(Run(tool + " --depth 12 " + gif + " " + pam), 0);
}

} // namespace
