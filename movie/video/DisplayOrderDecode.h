#pragma once

class DisplayPicture;

// Decodes a video elementary stream file and hands each picture to `frame` in display order (B
// pictures at once, each reference when the next arrives, the last at the end). Stops early when
// `frame` returns false. The result: 0, or 1 with `message` set (not a stream, damaged, unreadable).
struct VideoStreamInfo {
    int width = 0;
    int height = 0;
    int chromaFormat = 0;
    int frames = 0;
};
int DecodeVideoInDisplayOrder(const char* path, VideoStreamInfo* info,
                              bool (*frame)(const DisplayPicture& picture, const VideoStreamInfo& info,
                                            void* context),
                              void* context, const char** message);
