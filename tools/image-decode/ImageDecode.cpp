// image-decode [--depth 8|15|16|24|32] INPUT OUTPUT.pam
// Decodes a picture file (typed by its extension) through the reader factory and writes it as a PAM:
// RGB, or RGB_ALPHA when the picture has a key or an alpha map.
#include "framework/FileSpec.h"
#include "framework/String.h"
#include "graphics/ImageReader.h"
#include "graphics/Palette.h"
#include "graphics/PictureResource.h"
#include "graphics/PixelConversion.h"
#include "graphics/Surface.h"
#include "imagefiles/ImageFileReaders.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Exit code 2 marks a wrong command line; main returns 1 when the picture cannot be read or
// written.
int Usage() {
    std::fprintf(stderr, "usage: image-decode [--depth 8|15|16|24|32] INPUT OUTPUT.pam\n");
    return 2;
}

// The picture as RGB rows (and alpha 0..255), whatever its depth.
bool ToRgb(Surface& s, std::vector<uint8_t>* rgb, std::vector<uint8_t>* alpha) {
    const int w = s.Width(), h = s.Height();
    rgb->assign(size_t(w) * size_t(h) * 3, 0);
    // Alpha starts fully opaque, so a picture without a key or alpha map needs no further pass.
    alpha->assign(size_t(w) * size_t(h), 255);
    if (s.Depth() == 8) {
        Palette* palette = s.PaletteAttachment();
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = s.Row(y);
            for (int x = 0; x < w; ++x) {
                // Without a palette the index itself serves as a grey level.
                const Rgb c = palette ? palette->Entry(row[x]) : Rgb{row[x], row[x], row[x]};
                uint8_t* out = rgb->data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
                out[0] = c.red;
                out[1] = c.green;
                out[2] = c.blue;
            }
        }
    } else {
        // Other depths are first copied to a 24-bit surface, so one loop can read them all. Its
        // pixels are stored blue first, which is why the loop below swaps the outer channels.
        Surface plain(Rect::FromXywh(0, 0, w, h), 24, nullptr, SurfaceKind::Memory, Bgr24);
        if (!plain.HasPixels()) {
            return false;
        }
        // The copy converts pixels only: keys and alpha are written below.
        DrawMode mode = s.Mode();
        s.ClearDrawMode();
        const bool copied = CopyPixels(s, plain, nullptr, nullptr);
        // The mode goes back before the copy's result is checked, so the surface is restored on
        // failure too. The alpha pass below and main both read its flags afterwards.
        s.SetDrawMode(mode);
        if (!copied) {
            return false;
        }
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = plain.Row(y);
            uint8_t* out = rgb->data() + size_t(y) * size_t(w) * 3;
            for (int x = 0; x < w; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    }
    // main tests the same flags to choose the output form. Keep the two in step, or alpha worked
    // out here would not reach the file.
    if (s.Mode().flags & (DrawModeFlag::KeyIndex | DrawModeFlag::KeyColor | DrawModeFlag::AlphaMap)) {
        for (int y = 0; y < h; ++y) {
            // The scaling takes HitTest's result as 0 to 63 and rounds to the nearest of 0 to 255:
            // 0 stays 0, 32 gives 130 and 63 gives 255.
            for (int x = 0; x < w; ++x) {
                (*alpha)[size_t(y) * size_t(w) + size_t(x)] = uint8_t((s.HitTest(x, y) * 255 + 31) / 63);
            }
        }
    }
    return true;
}

// A null `alpha` selects three channels per pixel, otherwise four. `rgb`, and `alpha` when given,
// must hold w * h pixels, since the loop below does not check their sizes.
bool WritePam(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb,
              const std::vector<uint8_t>* alpha) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", w, h,
                 alpha ? 4 : 3, alpha ? "RGB_ALPHA" : "RGB");
    bool ok = true;
    if (!alpha) {
        ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    } else {
        // PAM stores a pixel's channels side by side, so the separate colour and alpha arrays are
        // interleaved before writing.
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
            rgba[i * 4 + 3] = (*alpha)[i];
        }
        ok = std::fwrite(rgba.data(), 1, rgba.size(), f) == rgba.size();
    }
    // fclose comes first so that the file is closed even after a failed write. Its result counts
    // as well, because buffered bytes may only reach the disk at that point.
    return std::fclose(f) == 0 && ok;
}

} // namespace

// Handles one picture per run: parse the arguments, set the global load options, load, convert,
// write. Errors go to stderr with the file's name.
int main(int argc, char** argv) {
    int depth = 24;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--depth") == 0) {
        if (arg + 1 >= argc) {
            return Usage();
        }
        // Text that is not a number becomes 0 here, which the list of depths then rejects.
        depth = std::atoi(argv[arg + 1]);
        if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) {
            return Usage();
        }
        arg += 2;
    }
    // Exactly the input and output names must remain, so extra arguments are refused rather than
    // ignored.
    if (argc - arg != 2) {
        return Usage();
    }
    const std::string input = argv[arg], output = argv[arg + 1];
    // The readers are registered and the load settings made before the PictureResource below is
    // created, so that they are in force when it loads.
    RegisterImageFileReaders();
    theImageLoadDepth = depth;
    theDefaultSurfaceKind = SurfaceKind::Memory;
    theIdentityPaletteFix = false;
    if (depth == 8) {
        // 8-bit loads of direct-colour pictures need a screen palette to land on.
        Palette* screen = new Palette(PalettePreset::Default);
        SetCurrentPalette(screen);
        screen->Release();
    }
    FileSpec file{String(input.c_str())};
    file.AllowParentDirectories();
    // The type comes from the file name alone, so an unknown extension is turned away before a
    // load is tried.
    if (file.TypeFromExtension(TypeGroup::Picture) == TypeCode::Unknown) {
        std::fprintf(stderr, "image-decode: %s: not a picture file type\n", input.c_str());
        return 1;
    }
    // Layered pictures are composed into one surface.
    PictureResource picture(file, TypeCode::Unknown, 0, -1);
    Surface* s = picture.FirstSurface();
    // A surface may exist without pixel memory, so both are tested before ToRgb reads its rows.
    if (!s || !s->HasPixels()) {
        std::fprintf(stderr, "image-decode: %s: cannot read the picture\n", input.c_str());
        return 1;
    }
    std::vector<uint8_t> rgb, alpha;
    if (!ToRgb(*s, &rgb, &alpha)) {
        std::fprintf(stderr, "image-decode: %s: out of memory\n", input.c_str());
        return 1;
    }
    const bool hasAlpha =
        s->Mode().flags & (DrawModeFlag::KeyIndex | DrawModeFlag::KeyColor | DrawModeFlag::AlphaMap);
    // The alpha array is always filled, but it is passed on only when the picture has a key or
    // alpha map; otherwise the file stays plain RGB.
    if (!WritePam(output, s->Width(), s->Height(), rgb, hasAlpha ? &alpha : nullptr)) {
        std::fprintf(stderr, "image-decode: %s: cannot write\n", output.c_str());
        return 1;
    }
    SetCurrentPalette(nullptr);
    return 0;
}
