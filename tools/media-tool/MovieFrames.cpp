/*
 * Computes each pixel of a looping movie from a formula. A shader is a pure function of the pixel
 * centre and the loop phase p, and returns an unrounded colour that may leave 0..255.
 * WriteMovieFrames looks the shader up by name, steps p through the loop, rounds the colours
 * through Byte and writes one whole frame at a time. Shaders use p only as whole multiples inside
 * periodic functions, which is what closes the loop.
 */
#include "tools/media-tool/MovieFrames.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 240, kRate = 25;
constexpr double kPi = 3.14159265358979323846;

struct Colour {
    double r, g, b;
};

// Shaders rely on this clamp: at the bottom of the sunset's water a wave of -1 gives a red near 30
// - 40 = -10, which becomes 0 instead of wrapping to a bright value.
uint8_t Byte(double v) {
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// p runs once round the loop: 0 .. 2 pi.
using Shader = Colour (*)(double x, double y, double p);

Colour Plasma(double x, double y, double p) {
    return {128 + 120 * std::sin(x / 47 + 2 * std::sin(y / 61 + p) + p),
            96 + 90 * std::sin(y / 43 + std::sin(x / 71 - 2 * p) + 2 * p),
            140 + 110 * std::cos(std::hypot(x - 160 - 70 * std::cos(p), y - 120 - 50 * std::sin(p)) / 29 -
                                 2 * p)};
}

// A hand at angle `hand` (clockwise from 12): inside when near its line, on its side of the centre.
bool OnHand(double angle, double radius, double hand, double length, double halfWidth) {
    // sin(angle - hand) * radius is the distance from the hand's line, and the cosine test drops
    // the half beyond the centre. Both are periodic, so the angles need no wrapping.
    return radius < length && std::cos(angle - hand) > 0 &&
           std::fabs(std::sin(angle - hand)) * radius < halfWidth;
}

Colour Clock(double x, double y, double p) {
    const double dx = x - 160, dy = y - 120;
    // The swapped arguments put angle 0 at 12 and make it grow clockwise with y pointing down: at
    // 3 o'clock dx > 0 and dy = 0 give pi / 2.
    const double r = std::hypot(dx, dy), a = std::atan2(dx, -dy);
    // The tests run from front to back and the first match wins. This hand turns four times a
    // loop, the dark one below once.
    if (OnHand(a, r, 4 * p, 92, 2.2) || r < 5) {
        return {200, 30, 40};
    }
    // The signed angle to the nearest multiple of 30 degrees, times r, is a length along the arc,
    // so a tick keeps its width in pixels at each radius.
    const double nearestTick = std::fabs(std::remainder(a, kPi / 6)) * r;
    if (OnHand(a, r, p, 64, 4.5) || (r > 84 && r < 98 && nearestTick < 2.6)) {
        return {40, 40, 60};
    }
    if (r < 104) {
        return {240 - r / 4, 228 - r / 4, 200 - r / 3};
    }
    if (r < 112) {
        return {110 - (r - 104) * 6, 70 - (r - 104) * 4, 40};
    }
    const double glow = 60 * std::exp(-(r - 112) / 40);
    return {40 + y / 4 + glow, 70 + y / 3 + glow * 0.6, 120 + y / 3};
}

Colour Lava(double x, double y, double p) {
    auto ball = [&](double cx, double cy, double size) {
        // The + 1 keeps the quotient finite at the ball's centre.
        return size / ((x - cx) * (x - cx) + (y - cy) * (y - cy) + 1);
    };
    const double f = ball(160 + 110 * std::sin(p), 120 + 70 * std::cos(2 * p), 1500) +
                     ball(160 + 90 * std::cos(3 * p), 120 + 80 * std::sin(p), 1100) +
                     ball(160 - 100 * std::sin(2 * p), 120 - 60 * std::sin(3 * p), 1300);
    // The fields add up, so balls that come close flow together. Alone, the ball of size 1500
    // passes 1 within about 38.7 pixels of its centre.
    if (f > 1) {
        return {std::min(255.0, 190 + 40 * f), std::min(240.0, 60 + 60 * f), 40};
    }
    const double rim = std::max(0.0, f - 0.6) * 150;
    return {50 + y / 6 + rim, 20 + y / 10 + rim * 0.3, 80 + y / 4};
}

Colour Kaleidoscope(double x, double y, double p) {
    // The angle enters the sines only as a and 6 * a, so its jump from pi to -pi leaves no visible
    // seam.
    const double a = std::atan2(y - 120, x - 160), r = std::hypot(x - 160, y - 120);
    const double s = std::sin(6 * a + p) * std::cos(r / 19 - 2 * p);
    return {128 + 120 * std::sin(3 * s + a + p), 128 + 120 * std::sin(3 * s + a + p + 2.09),
            128 + 120 * std::sin(3 * s + a + p + 4.19)};
}

Colour Sunset(double x, double y, double p) {
    // The horizon. The test also keeps the base of pow below positive; a negative base with
    // exponent 1.3 would give NaN.
    if (y > 140) {
        const double wave =
            std::sin(x / 23 + std::pow(y - 140, 1.3) / 9 - 3 * p) * std::sin(x / 57 - y / 31 + 2 * p);
        const double glitter = std::fabs(x - 160) < 40 - (y - 140) * 0.1 && wave > 0.5 ? 80 : 0;
        return {30 + 40 * wave + (240 - y) / 3 + glitter, 60 + 40 * wave + (240 - y) / 4 + glitter * 0.8,
                120 + 50 * wave};
    }
    // The sun's lower edge reaches at most 92 + 6 + 38 = 136, so it stays clear of the horizon at
    // 140.
    const double sunY = 92 + 6 * std::sin(p);
    if (std::hypot(x - 160, y - sunY) < 38) {
        return {255, 220, 90};
    }
    const double cloud =
        std::max(0.0, std::sin(x / 40 - p) * std::sin(y / 9 + std::sin(x / 70 + p)) - 0.6) * 200;
    return {250 - y * 0.7 + cloud * 0.2, 140 - y * 0.55 + cloud * 0.3, 90 + y * 0.5 + cloud * 0.4};
}

const struct {
    const char* name;
    Shader shader;
} kMovies[] = {
    {"plasma", Plasma}, {"clock", Clock}, {"lava", Lava}, {"kaleidoscope", Kaleidoscope}, {"sunset", Sunset}};

} // namespace

bool WriteMovieFrames(const std::string& name, int seconds, std::FILE* out) {
    Shader shader = nullptr;
    for (const auto& m : kMovies) {
        if (name == m.name) {
            shader = m.shader;
        }
    }
    if (!shader || seconds < 1) {
        return false;
    }
    const int frames = seconds * kRate;
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int n = 0; n < frames; ++n) {
        // p stops one step short of 2 pi, because that phase is frame 0 again: with 250 frames the
        // last one is at 249/250 of the loop.
        const double p = 2 * kPi * n / frames;
        uint8_t* at = rgb.data();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const Colour c = shader(x + 0.5, y + 0.5, p);
                *at++ = Byte(c.r);
                *at++ = Byte(c.g);
                *at++ = Byte(c.b);
            }
        }
        if (std::fwrite(rgb.data(), 1, rgb.size(), out) != rgb.size()) {
            return false;
        }
    }
    // Buffered data can still fail to go out here, so the flush decides the result. The stream
    // stays open for the caller.
    return std::fflush(out) == 0;
}
