#pragma once

// A small program that plays movies: a 640x480 main window (one 16-bit buffer) and sound at
// 22050 Hz, 8-bit mono, as the game starts them, with one page holding two movies of one entry:
// one drawn straight into the window's buffer, one through a frame buffer of its own. The run
// ends when both have played to their end. Used headless and on a real display.

#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "graphics/Palette.h"
#include "graphics/Surface.h"
#include "movie/Movie.h"
#include "movie/video/DisplayOrderDecode.h"
#include "movie/video/YuvPicture.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "sound/SampleFormat.h"
#include "stage/Application.h"
#include "stage/ClassRegistry.h"
#include "stage/Page.h"
#include "stage/PageContainer.h"
#include "stage/StageWindow.h"
#include "tests/support/DemoApplication.h"
#include "tests/support/MpegVideoWriter.h"
#include "tests/support/WindowPixels.h"
#include "writers/MsfWriter.h"
#include "writers/PictureWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace moviedemo {

constexpr int PageClass = 0x7D0;
constexpr int PageId = 1;
constexpr int PaletteId = 100;
constexpr int MovieEntry = 5000;
constexpr int DirectId = 21;
constexpr int BufferedId = 22;
const Point DirectAt{40, 60};
const Point BufferedAt{300, 200};

inline std::vector<std::string> theEvents;
// The run closes its window once both movies have ended.
inline bool theCloseWhenDone = true;

inline MsfWriter::Bytes Container(const std::vector<uint8_t>& movie) {
    std::vector<Rgb> colours;
    for (int i = 0; i < 256; ++i) {
        colours.push_back(Rgb{uint8_t(i), uint8_t(i), uint8_t(i)});
    }
    MsfWriter msf;
    msf.Add(PaletteId, TypeCode("RCX "), PictureWriter::Rcx(colours, false, false));
    msf.Add(MovieEntry, TypeCode("MPG "), movie);
    return msf.Build();
}

// Reports the movies' events, and ends the run when both have stopped.
class MoviePage : public Page {
public:
    void Build() override {
        auto* direct = new Movie(DirectId, 31, MovieEntry, DirectAt.x, DirectAt.y, 0, 0, 1, 0, 0, nullptr,
                                 CurrentPageParent());
        auto* buffered = new Movie(BufferedId, 32, MovieEntry, BufferedAt.x, BufferedAt.y, 0, 0, 2, 0, 0,
                                   nullptr, CurrentPageParent());
        buffered->SetBuffered(true);
        for (Movie* m : {direct, buffered}) {
            m->SetDecodeAllPictures(true);
            m->Play();
        }
    }
    bool OnEvent(EventCode code, intptr_t data, EventNode* sender) override {
        if (code == EventCode::MovieStarted || code == EventCode::MovieStopped) {
            theEvents.push_back(std::string(code == EventCode::MovieStarted ? "started " : "stopped ") +
                                std::to_string(data));
            if (code == EventCode::MovieStopped && ++stopped == 2 && theCloseWhenDone) {
                platform::PostMessage(GetWindow(), platform::WM_CLOSE, 0, 0);
            }
            return true;
        }
        return Page::OnEvent(code, data, sender);
    }
    int stopped = 0;
};

class MovieWindow : public MainWindow {
public:
    explicit MovieWindow(const Rect& r) : MainWindow(1, 0, &r, true, true) {}
    void OnStart() override {
        Root().SetShown(true, false);
        Root().OpenPage(PageClass, PageId, true);
        Invalidate(nullptr);
    }
};

class MovieApp : public DemoApplication<MovieWindow> {
public:
    explicit MovieApp(std::string containerPath)
        : DemoApplication("Movie demo", std::move(containerPath), PaletteId) {
        AddPage<MoviePage>(PageClass);
    }

private:
    void StartMore() override { StartSound(SampleFormat(22050, 8, false), 0, 16); }
};

// The stream's pictures in display order, converted at 15 bits, as 0x00RRGGBB.
inline std::vector<std::vector<uint32_t>> Pictures(const std::string& streamPath, int* width, int* height) {
    struct Sink {
        std::unique_ptr<Surface> surface;
        std::vector<std::vector<uint32_t>> pictures;
    } sink;
    VideoStreamInfo info;
    const char* message = "";
    const auto frame = [](const DisplayPicture& p, const VideoStreamInfo& i, void* context) {
        auto* s = static_cast<Sink*>(context);
        if (!s->surface) {
            s->surface = std::make_unique<Surface>(Rect::FromXywh(0, 0, i.width, i.height), 15, nullptr,
                                                   SurfaceKind::Memory, Rgb555);
        }
        const_cast<DisplayPicture&>(p).Convert(s->surface.get(), Rect::FromXywh(0, 0, i.width, i.height));
        std::vector<uint32_t> pixels;
        for (int y = 0; y < i.height; ++y) {
            const uint8_t* row = s->surface->Row(y);
            for (int x = 0; x < i.width; ++x) {
                const uint16_t v = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
                const auto level = [](int five) { return uint32_t(five << 3 | five >> 2); };
                pixels.push_back(level(v >> 10 & 31) << 16 | level(v >> 5 & 31) << 8 | level(v & 31));
            }
        }
        s->pictures.push_back(std::move(pixels));
        return true;
    };
    if (DecodeVideoInDisplayOrder(streamPath.c_str(), &info, frame, &sink, &message) != 0) {
        return {};
    }
    *width = info.width;
    *height = info.height;
    return std::move(sink.pictures);
}

// Pixels of the window's rect at `at` that differ from the picture by more than `tolerance` in a
// channel.
inline int Mismatches(const std::vector<uint32_t>& window, const std::vector<uint32_t>& picture, Point at,
                      int width, int height, int tolerance) {
    int n = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t got = window[size_t(at.y + y) * 640 + size_t(at.x + x)];
            const uint32_t want = picture[size_t(y) * size_t(width) + size_t(x)];
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = int(got >> shift & 255) - int(want >> shift & 255);
                if (d > tolerance || d < -tolerance) {
                    ++n;
                    break;
                }
            }
        }
    }
    return n;
}

} // namespace moviedemo

namespace moviedemo {

// The index of the picture that the window's rect at `at` shows (within 1 % of its pixels), or -1.
inline int ShownPicture(const std::vector<uint32_t>& window,
                        const std::vector<std::vector<uint32_t>>& pictures, Point at, int width, int height) {
    for (size_t i = pictures.size(); i-- > 0;) {
        if (Mismatches(window, pictures[i], at, width, height, 8) < width * height / 100) {
            return int(i);
        }
    }
    return -1;
}

} // namespace moviedemo
