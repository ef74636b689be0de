#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What CreateFont is asked for. The height is the character height in pixels (the em size).
struct FontRequest {
    std::string face; // cp1252; matched by the system's font configuration ("Times" finds a serif)
    int height = 12;
    int weight = 400; // 700 and more is bold
    bool italic = false;
    bool underline = false;
};

struct FontMetrics {
    int ascent = 0;          // above the baseline
    int descent = 0;         // below it
    int height = 0;          // ascent + descent
    int internalLeading = 0; // height - the character height
};

// A glyph coverage picture of a run of text, 0 (none) to 255 (full), rows top-down.
struct TextCoverage {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int originX = 0;  // column of the pen's start
    int baseline = 0; // row of the baseline
    uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A rasterised font for the drawing port: GDI's metrics, integer advance widths (no kerning),
// and glyph coverage that the caller composes into its own pixels. Text is cp1252. The system's
// fonts come from the desktop services (DesktopServices.h).
class GdiFont {
public:
    // Null when no font of the system matches or it cannot be opened, and always without the
    // desktop services.
    static std::unique_ptr<GdiFont> Create(const FontRequest& request);
    virtual ~GdiFont() = default;
    GdiFont(const GdiFont&) = delete;
    GdiFont& operator=(const GdiFont&) = delete;

    const FontRequest& Request() const { return request; }
    const FontMetrics& Metrics() const { return metrics; }
    // The file the face came from (for diagnostics and tests).
    const std::string& FacePath() const { return path; }
    int CharWidth(uint8_t character) const { return widths[character]; }
    int TextWidth(const uint8_t* text, int count) const;
    // Covers the cell (text width x height) and any part of a glyph outside it. antialias false
    // gives only 0 and 255, as text on a palette screen is drawn.
    virtual TextCoverage Rasterize(const uint8_t* text, int count, bool antialias) const = 0;

protected:
    GdiFont() = default;

    FontRequest request;
    FontMetrics metrics;
    std::string path;
    int widths[256] = {};
};

} // namespace platform
