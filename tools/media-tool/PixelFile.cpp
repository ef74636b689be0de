/*
 * Loads a netpbm picture into memory and expands it to RGBA. Token walks the header with a cursor
 * that Read later uses to find the pixels. Both header forms are reduced to width, height,
 * channels and maxval, so one set of checks covers them before the pixels are copied.
 */
#include "tools/media-tool/PixelFile.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr int kMaxSide = 4096;

// The next blank-separated token of a netpbm header, skipping comments.
bool Token(const std::vector<uint8_t>& data, size_t& at, std::string& token) {
    token.clear();
    while (at < data.size()) {
        if (data[at] == '#') {
            while (at < data.size() && data[at] != '\n') {
                ++at;
            }
        } else if (std::isspace(data[at])) {
            ++at;
        } else {
            break;
        }
    }
    // Stops on the blank after the token without consuming it; Read counts on that to find the
    // first pixel byte.
    while (at < data.size() && !std::isspace(data[at])) {
        token.push_back(char(data[at++]));
    }
    return !token.empty();
}

bool Number(const std::string& token, int& value) {
    // Six digits give at most 999999, so the sum below cannot overflow an int.
    if (token.empty() || token.size() > 6) {
        return false;
    }
    value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

// The members are changed before all checks have passed, so they are usable only after a true
// result.
bool PixelFile::Read(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open";
        return false;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    std::string token;
    if (!Token(data, at, token) || (token != "P6" && token != "P7")) {
        error = "not a P6 or P7 file";
        return false;
    }
    int channels = 3, maxval = 0;
    width = height = 0;
    if (token == "P6") {
        std::string w, h, m;
        if (!Token(data, at, w) || !Token(data, at, h) || !Token(data, at, m) || !Number(w, width) ||
            !Number(h, height) || !Number(m, maxval)) {
            error = "bad P6 header";
            return false;
        }
    } else {
        // Fields the header leaves out stay 0 and fail the checks below.
        channels = 0;
        // The header is read as pairs of key and value; pairs with other keys are skipped.
        while (Token(data, at, token) && token != "ENDHDR") {
            std::string value;
            if (!Token(data, at, value)) {
                break;
            }
            if (token == "WIDTH") {
                Number(value, width);
            } else if (token == "HEIGHT") {
                Number(value, height);
            } else if (token == "DEPTH") {
                Number(value, channels);
            } else if (token == "MAXVAL") {
                Number(value, maxval);
            }
        }
        if (token != "ENDHDR" || channels < 1 || channels > 4) {
            error = "bad P7 header";
            return false;
        }
    }
    if (maxval != 255 || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        error = "unsupported size or sample depth";
        return false;
    }
    // Exactly one, since pixel bytes may themselves look like blanks.
    ++at; // the one blank after the header
    const size_t count = size_t(width) * size_t(height);
    // The first test must come first: the subtraction is unsigned and would wrap if at were past
    // the end. Extra bytes after the pixels are accepted.
    if (at > data.size() || data.size() - at < count * size_t(channels)) {
        error = "pixel data cut short";
        return false;
    }
    // Grey pictures (one or two channels) spread their grey over red, green and blue.
    const int colours = channels < 3 ? 1 : 3;
    const bool alpha = channels == 2 || channels == 4;
    // Filled with 255, so pictures without alpha come out opaque.
    rgba.assign(count * 4, 255);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* in = data.data() + at + i * size_t(channels);
        for (int c = 0; c < 3; ++c) {
            rgba[i * 4 + size_t(c)] = in[colours == 3 ? c : 0];
        }
        if (alpha) {
            // Alpha follows the colours: index 1 for two channels, 3 for four.
            rgba[i * 4 + 3] = in[colours];
        }
    }
    return true;
}
