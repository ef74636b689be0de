// Decodes an MPEG-1/2 video stream (bare, or the first of a system stream) to raw frames in display order:
// planar YUV laid out as rawvideo yuv420p / yuv422p, RGB through the display conversion (rgb24 bytes, or
// rgb555 little-endian words; interlaced frames show one field), or nothing (for timing).
#include "graphics/Surface.h"
#include "movie/video/DisplayOrderDecode.h"
#include "movie/video/YuvPicture.h"
#include "tools/mpeg-decode/AudioDecode.h"
#include "tools/mpeg-decode/SystemDecode.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Format { Yuv, Rgb24, Rgb555, Null };

struct Options {
    Format format = Format::Yuv;
    bool audio = false; // a bare audio stream instead of video
    AudioOutput audioOutput = AudioOutput::Pcm;
    std::string input;
    std::string output;
    // The file named in messages (the input may be a stream taken out of it).
    std::string name;
};

// Returns 2, so that a wrong command line can be told from a failed run, which returns 1.
int Usage(const char* message) {
    std::fprintf(stderr,
                 "mpeg-decode: %s\nusage: mpeg-decode [--format yuv|rgb24|rgb555|null | --audio "
                 "pcm|f32|null] INPUT OUTPUT\n",
                 message);
    return 2;
}

// Names must match exactly, including case; without a match *format keeps its old value.
bool ParseFormat(const char* text, Format* format) {
    static const struct {
        const char* name;
        Format format;
    } kFormats[] = {
        {"yuv", Format::Yuv}, {"rgb24", Format::Rgb24}, {"rgb555", Format::Rgb555}, {"null", Format::Null}};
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
        // A lone "-" or "--" fails this test and is taken as a path, which is how "-" reaches
        // Decode as stdout.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2), value;
            size_t eq = name.find('=');
            // The split is at the first '=', so a value may itself contain one.
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
            } else if (i + 1 < argc) {
                // Takes the next argument whatever it looks like. With none left the value stays
                // empty, and the parsers below turn it down.
                value = argv[++i];
            }
            if (name == "format") {
                if (!ParseFormat(value.c_str(), &options->format)) {
                    *problem = "unknown format '" + value + "'";
                    return false;
                }
            } else if (name == "audio") {
                if (!ParseAudioOutput(value, &options->audioOutput)) {
                    *problem = "unknown audio output '" + value + "'";
                    return false;
                }
                options->audio = true;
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

// Travels through the decoder as the opaque context of WriteFrame. The ok flag lets Decode tell a
// failed write from a bad stream after the decoder has returned.
struct Output {
    FILE* file = nullptr;
    Format format = Format::Yuv;
    bool ok = true;
    std::unique_ptr<Surface> surface; // RGB output: the display conversion's target
};

bool WritePlane(FILE* out, const uint8_t* plane, int stride, int w, int h) {
    for (int y = 0; y < h; ++y) {
        // Steps by the stride but writes only w bytes, so padding at the end of a row never
        // reaches the file.
        if (std::fwrite(plane + y * stride, 1, size_t(w), out) != size_t(w)) {
            return false;
        }
    }
    return true;
}

// Planes cropped to the picture size, in the layout of rawvideo yuv420p / yuv422p.
bool WriteFrame(const DisplayPicture& p, const VideoStreamInfo& info, void* context) {
    Output& out = *static_cast<Output*>(context);
    if (out.format == Format::Null) {
        return true;
    }
    if (out.format == Format::Rgb24 || out.format == Format::Rgb555) {
        // Made at the first frame, when the picture size is known, and reused for the later ones.
        if (!out.surface) {
            bool rgb24 = out.format == Format::Rgb24;
            out.surface =
                std::make_unique<Surface>(Rect::FromXywh(0, 0, info.width, info.height), rgb24 ? 24 : 15,
                                          nullptr, SurfaceKind::Memory, rgb24 ? Rgb24 : Rgb555);
        }
        Surface& s = *out.surface;
        // A surface without pixel memory is recorded as an output failure, just like a short
        // write.
        if (!s.HasPixels()) {
            return out.ok = false;
        }
        const_cast<DisplayPicture&>(p).Convert(&s, Rect::FromXywh(0, 0, info.width, info.height));
        // Three bytes a pixel for rgb24, two for rgb555: a row 5 pixels wide takes 15 or 10 bytes,
        // while the surface's own rows may be longer.
        int rowBytes = info.width * (out.format == Format::Rgb24 ? 3 : 2);
        // One write is right only when rows touch each other and run downwards in memory;
        // otherwise the loop below fetches each row by itself.
        if (rowBytes == s.RowBytes() && s.RowStep() > 0) {
            // Rows without padding: the frame in one write, past the stream's buffer.
            size_t bytes = size_t(rowBytes) * size_t(info.height);
            return out.ok = std::fwrite(s.Row(0), 1, bytes, out.file) == bytes;
        }
        for (int y = 0; y < info.height && out.ok; ++y) {
            out.ok = std::fwrite(s.Row(y), 1, size_t(rowBytes), out.file) == size_t(rowBytes);
        }
        return out.ok;
    }
    // Chroma sizes round up, so a 353 by 241 picture has planes of 177 by 121 in 4:2:0. Other
    // chroma formats keep the full height here, giving 177 by 241.
    int cw = (info.width + 1) / 2;
    int ch = p.chromaFormat == 1 ? (info.height + 1) / 2 : info.height;
    out.ok = WritePlane(out.file, p.planes[0], p.lumaStride, info.width, info.height) &&
             WritePlane(out.file, p.planes[1], p.chromaStride, cw, ch) &&
             WritePlane(out.file, p.planes[2], p.chromaStride, cw, ch);
    return out.ok;
}

int Decode(const Options& options) {
    Output out;
    // Opened before any decoding, so an existing output file is emptied even if the input then
    // proves undecodable.
    out.file = options.output == "-" ? stdout : std::fopen(options.output.c_str(), "wb");
    out.format = options.format;
    if (!out.file) {
        std::fprintf(stderr, "mpeg-decode: cannot write '%s'\n", options.output.c_str());
        return 1;
    }
    VideoStreamInfo info;
    const char* message = "";
    int result = DecodeVideoInDisplayOrder(options.input.c_str(), &info, WriteFrame, &out, &message);
    // Closed or flushed before the checks, because a full disk may only show once buffered bytes
    // are written out.
    bool closed = out.file == stdout ? std::fflush(out.file) == 0 : std::fclose(out.file) == 0;
    // Tested before the decoder's result, so a run cut short by a failed write is reported as such
    // and not as a fault in the stream.
    if (!out.ok || !closed) {
        std::fprintf(stderr, "mpeg-decode: cannot write '%s'\n", options.output.c_str());
        return 1;
    }
    if (result != 0) {
        std::fprintf(stderr, "mpeg-decode: '%s': %s (after %d frames)\n", options.name.c_str(), message,
                     info.frames);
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
    // Kept apart because input is replaced below by the scratch file's path, which would mean
    // nothing in a message.
    options.name = options.input;
    InputKind kind = ClassifyInput(options.input);
    if (kind == InputKind::Unreadable) {
        std::fprintf(stderr, "mpeg-decode: cannot read '%s'\n", options.input.c_str());
        return 1;
    }
    if (options.audio) {
        if (kind == InputKind::SystemStream) {
            return DecodeSystemAudio(options.input, options.output, options.audioOutput);
        }
        if (kind == InputKind::ElementaryVideo) {
            std::fprintf(stderr, "mpeg-decode: '%s' is a video stream, not audio\n", options.input.c_str());
            return 1;
        }
        // Only input of kind Other gets here; whether it really is audio is left to the decoder.
        return DecodeAudioFile(options.input, options.output, options.audioOutput);
    }
    if (kind == InputKind::SystemStream) {
        // Lives until this block returns, so the extracted stream is still there while Decode
        // reads it and is deleted afterwards. If no file could be made the path is empty, and the
        // extraction fails on opening it.
        ScratchFile video;
        options.input = video.Path();
        if (int code = ExtractSystemVideo(options.name, options.input)) {
            return code;
        }
        return Decode(options);
    }
    // Input that does not begin with a start code comes here too, and the decoder decides whether
    // it can be used.
    return Decode(options);
}
