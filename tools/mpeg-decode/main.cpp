// Decodes a bare MPEG-1/2 video stream to raw frames in display order: planar YUV laid out as
// rawvideo yuv420p / yuv422p, converted RGB, or nothing (for timing).
#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"
#include "movie/video/MpegVideoDecoder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Format { Yuv, Rgb24, Rgb555, Null };

struct Options {
    Format format = Format::Yuv;
    std::string input;
    std::string output;
};

int Usage(const char* message) {
    std::fprintf(stderr, "mpeg-decode: %s\nusage: mpeg-decode [--format yuv|rgb24|rgb555|null] INPUT OUTPUT\n",
                 message);
    return 2;
}

bool ParseFormat(const char* text, Format* format) {
    static const struct {
        const char* name;
        Format format;
    } kFormats[] = {{"yuv", Format::Yuv}, {"rgb24", Format::Rgb24}, {"rgb555", Format::Rgb555}, {"null", Format::Null}};
    for (const auto& f : kFormats) {
        if (std::strcmp(text, f.name) == 0) {
            *format = f.format;
            return true;
        }
    }
    return false;
}

// Options may come in any order before the two paths; "--name=value" and "--name value" both work.
bool ParseOptions(int argc, char** argv, Options* options, std::string* problem) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2), value;
            size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
            } else if (i + 1 < argc) {
                value = argv[++i];
            }
            if (name == "format") {
                if (!ParseFormat(value.c_str(), &options->format)) {
                    *problem = "unknown format '" + value + "'";
                    return false;
                }
            } else {
                *problem = "unknown option '--" + name + "'";
                return false;
            }
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2) {
        *problem = "expected INPUT and OUTPUT";
        return false;
    }
    options->input = paths[0];
    options->output = paths[1];
    return true;
}

class FrameWriter {
public:
    FrameWriter(FILE* out, Format format, int width, int height)
        : out(out), format(format), width(width), height(height) {}

    bool Write(const DisplayPicture& p) {
        ++frames;
        if (format == Format::Null) {
            return true;
        }
        int cw = (width + 1) / 2;
        int ch = p.chromaFormat == 1 ? (height + 1) / 2 : height;
        return WritePlane(p.planes[0], p.lumaStride, width, height) &&
               WritePlane(p.planes[1], p.chromaStride, cw, ch) && WritePlane(p.planes[2], p.chromaStride, cw, ch);
    }
    int frames = 0;

private:
    bool WritePlane(const uint8_t* plane, int stride, int w, int h) {
        for (int y = 0; y < h; ++y) {
            if (std::fwrite(plane + y * stride, 1, size_t(w), out) != size_t(w)) {
                return false;
            }
        }
        return true;
    }
    FILE* out;
    Format format;
    int width;
    int height;
};

// Shows pictures in display order: B pictures at once, each reference when the next one arrives.
class DisplayQueue {
public:
    explicit DisplayQueue(FrameWriter& writer) : writer(writer) {}
    ~DisplayQueue() { Flush(); }

    bool Add(DisplayPicture* p) {
        if (p->pictureCodingType == 3) {
            return Show(p);
        }
        bool ok = Flush();
        held = p;
        return ok;
    }
    bool Flush() {
        DisplayPicture* p = held;
        held = nullptr;
        return p ? Show(p) : true;
    }

private:
    bool Show(DisplayPicture* p) {
        bool ok = writer.Write(*p);
        p->heldForDisplay = 0;
        return ok;
    }
    FrameWriter& writer;
    DisplayPicture* held = nullptr;
};

int Decode(const Options& options) {
    Stream stream(FileSpec(String(options.input.c_str())), TypeCode::Unknown, TypeCode::Unknown);
    if (!stream.File() || !stream.File()->Open(FileAccessRead)) {
        std::fprintf(stderr, "mpeg-decode: cannot open '%s'\n", options.input.c_str());
        return 1;
    }
    StreamBitReader reader(&stream, 0, 64 * 1024);
    MpegVideoDecoder decoder;
    if (decoder.Start(&reader) != 0) {
        std::fprintf(stderr, "mpeg-decode: '%s' is not an MPEG-1/2 video stream this decoder takes\n",
                     options.input.c_str());
        return 1;
    }
    if (options.format == Format::Rgb24 || options.format == Format::Rgb555) {
        std::fprintf(stderr, "mpeg-decode: RGB output is not available yet\n");
        return 1;
    }
    FILE* out = options.output == "-" ? stdout : std::fopen(options.output.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "mpeg-decode: cannot write '%s'\n", options.output.c_str());
        return 1;
    }
    FrameWriter writer(out, options.format, decoder.Width(), decoder.Height());
    bool writeOk = true;
    bool decodeOk = true;
    {
        DisplayQueue queue(writer);
        while (decodeOk && writeOk) {
            if (!decoder.NextPictureHeader()) {
                decodeOk = false;
                break;
            }
            if (decoder.endOfSequence) {
                break;
            }
            decodeOk = decoder.DecodeOrSkip();
            DisplayPicture* p = decoder.CurrentPicture();
            if (!decoder.PictureRefused() && !decoder.secondFieldPending && p && p->heldForDisplay) {
                writeOk = queue.Add(p);
            }
            if (decoder.endOfSequence) {
                break;
            }
        }
        writeOk = queue.Flush() && writeOk;
    }
    if (out != stdout) {
        writeOk = std::fclose(out) == 0 && writeOk;
    } else {
        writeOk = std::fflush(out) == 0 && writeOk;
    }
    if (!writeOk) {
        std::fprintf(stderr, "mpeg-decode: cannot write '%s'\n", options.output.c_str());
        return 1;
    }
    if (!decodeOk) {
        std::fprintf(stderr, "mpeg-decode: '%s' is damaged: decoding stopped after %d frames\n",
                     options.input.c_str(), writer.frames);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::string problem;
    if (!ParseOptions(argc, argv, &options, &problem)) {
        return Usage(problem.c_str());
    }
    return Decode(options);
}
