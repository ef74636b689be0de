/*
 * Turns decode order into display order by holding back one reference picture at a time.
 * DecodeVideoInDisplayOrder opens the file, starts a decoder on it and loops over
 * NextPictureHeader and DecodeOrSkip, passing each finished picture to a DisplayOrder. That class
 * calls the callback and then clears the picture's display hold, which lets the decoder's pool use
 * it again. The callback's false result ends the loop early.
 */
#include "movie/video/DisplayOrderDecode.h"

#include "framework/FileHandle.h"
#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"
#include "movie/video/MpegVideoDecoder.h"
#include "movie/video/YuvPicture.h"

namespace {

constexpr int kBPicture = 3; // picture_coding_type of a B picture

class DisplayOrder {
public:
    DisplayOrder(VideoStreamInfo* info, bool (*frame)(const DisplayPicture&, const VideoStreamInfo&, void*),
                 void* context)
        : info(info), frame(frame), context(context) {}

    // Decode order I0 P3 B1 B2 P6 comes out as I0 B1 B2 P3 P6: P3 waits in held until P6 pushes it
    // out.
    bool Add(DisplayPicture* p) {
        if (p->pictureCodingType == kBPicture) {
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
        ++info->frames;
        // The hold is cleared only after the callback, since the decoder may overwrite the picture
        // from then on.
        bool ok = frame(*p, *info, context);
        p->heldForDisplay = 0;
        return ok;
    }
    VideoStreamInfo* info;
    bool (*frame)(const DisplayPicture&, const VideoStreamInfo&, void*);
    void* context;
    DisplayPicture* held = nullptr;
};

} // namespace

int DecodeVideoInDisplayOrder(const char* path, VideoStreamInfo* info,
                              bool (*frame)(const DisplayPicture&, const VideoStreamInfo&, void*),
                              void* context, const char** message) {
    Stream stream(FileSpec(String(path)), TypeCode::Unknown, TypeCode::Unknown);
    if (!stream.File() || !stream.File()->Open(FileAccessRead)) {
        *message = "cannot open the input";
        return 1;
    }
    StreamBitReader reader(&stream, 0, 64 * 1024);
    MpegVideoDecoder decoder;
    if (decoder.Start(&reader) != 0) {
        *message = "not an MPEG-1/2 video stream this decoder takes";
        return 1;
    }
    *info = VideoStreamInfo{decoder.Width(), decoder.Height(), decoder.chroma_format, 0};
    DisplayOrder order(info, frame, context);
    bool decoded = true;
    bool wanted = true;
    while (decoded && wanted) {
        if (!decoder.NextPictureHeader()) {
            decoded = false;
            break;
        }
        if (decoder.endOfSequence) {
            break;
        }
        decoded = decoder.DecodeOrSkip();
        DisplayPicture* p = decoder.CurrentPicture();
        // A refused picture leaves the previous one current, which may still be held and would be
        // added twice. A field pair is added once, after its second field.
        if (!decoder.PictureRefused() && !decoder.secondFieldPending && p && p->heldForDisplay) {
            wanted = order.Add(p);
        }
        if (decoder.endOfSequence) {
            break;
        }
    }
    if (wanted) {
        wanted = order.Flush();
    }
    if (!decoded) {
        *message = "the stream is damaged";
        return 1;
    }
    *message = wanted ? "" : "stopped";
    return wanted ? 0 : 1;
}
