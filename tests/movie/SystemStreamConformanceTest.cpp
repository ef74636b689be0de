// System streams that ffmpeg and mplex make at test time, played by the demultiplexer with its real
// children: the payloads equal ffmpeg's own stream copy, the pictures equal our decode of the copied
// video stream, and the samples in the audio ring equal mpg123's decode of the copied audio stream.
#include "framework/FileSpec.h"
#include "framework/Stream.h"
#include "framework/String.h"
#include "movie/BitReader.h"
#include "movie/VideoStreamPlayer.h"
#include "movie/audio/Filterbank.h"
#include "movie/audio/MpegAudioStream.h"
#include "movie/system/PayloadSink.h"
#include "movie/system/SystemStreamDemux.h"
#include "movie/video/DisplayOrderDecode.h"
#include "movie/video/MpegVideoDecoder.h"
#include "movie/video/YuvPicture.h"
#include "platform/Clock.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Makes system streams with external encoders and multiplexers and checks what the demultiplexer
// and its video and audio players get out of them. A fixture's commands write one multiplex into a
// temporary folder shared by the tests, and its elementary streams are then copied out and decoded
// on their own as references. PlayWithTaps drives the demultiplexer tick by tick on a test clock
// and records picture hashes and samples to compare. MPEG-2 program streams go in as well and must
// be refused. The commands that make and copy streams go through RunTool, which discards their
// output and takes exit status zero as success.
bool RunTool(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the probe command of each pair and collects the display names of those that fail. An empty
// result means that all were found; otherwise each name has a leading space, so the list reads on
// after the colon in SetUp's message.
std::string MissingTools() {
    static const char* const probes[][2] = {{"ffmpeg", "ffmpeg -version"},
                                            {"mpg123", "mpg123 --version"},
                                            {"mplex (mjpegtools)", "command -v mplex"}};
    std::string missing;
    for (const auto& p : probes) {
        if (!RunTool(p[1])) {
            missing += std::string(" ") + p[0];
        }
    }
    return missing;
}

// Folds the visible pixels into a running 64-bit FNV-1a hash, whose multiplication wraps by
// design. Bytes between w and the stride are left out, so two decoders that pad their rows
// differently still give equal hashes.
uint64_t Hash(const uint8_t* p, int w, int h, int stride, uint64_t hash) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            hash = (hash ^ p[y * stride + x]) * 1099511628211ull;
        }
    }
    return hash;
}

// Chains the three planes into one hash, so a difference in any plane changes the result. Chroma
// sizes round up: at chromaFormat 1 a 320x240 picture has 160x120 chroma planes, and an odd width
// of 321 would give 161. Other formats keep the full chroma height.
uint64_t PictureHash(const DisplayPicture& p, int width, int height) {
    const int cw = (width + 1) / 2;
    const int ch = p.chromaFormat == 1 ? (height + 1) / 2 : height;
    // Starts from the standard FNV-1a offset basis; the chroma planes carry on from this value
    // instead of starting again.
    uint64_t h = Hash(p.planes[0], width, height, p.lumaStride, 14695981039346656037ull);
    h = Hash(p.planes[1], cw, ch, p.chromaStride, h);
    return Hash(p.planes[2], cw, ch, p.chromaStride, h);
}

struct Fixture {
    const char* name;
    // Commands run in order in the fixture folder; OUT names the system stream.
    std::vector<std::string> commands;
    // Sets the expected channel count to 1 instead of 2; entries that leave it out are stereo.
    bool mono = false;
};

// Video is input 0 and sound input 1, which the mplex fixtures rely on in their -map options. Four
// seconds at 25 pictures a second give the 100 pictures that the decode tool test counts.
const char* const kSource = "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                            "sine=frequency=440:sample_rate=44100 -t 4";

// The order matters in two places: the decode tool test takes element 0, and the mplex entries
// must write their elementary files before the command that joins them.
std::vector<Fixture> Fixtures() {
    const std::string src = kSource;
    const std::string ff = "ffmpeg -loglevel error -y ";
    return {
        {"ffmpeg_mpeg1_mp2", {ff + src + " -ac 2 -c:v mpeg1video -bf 2 -c:a mp2 -b:a 192k -f mpeg OUT"}},
        {"ffmpeg_mpeg1_mp2_mono", {ff + src + " -ac 1 -c:v mpeg1video -c:a mp2 -b:a 96k -f mpeg OUT"}, true},
        {"ffmpeg_mpeg1_mp3", {ff + src + " -ac 2 -c:v mpeg1video -c:a libmp3lame -b:a 128k -f mpeg OUT"}},
        {"ffmpeg_mpeg2_mp2", {ff + src + " -ac 2 -c:v mpeg2video -bf 2 -c:a mp2 -b:a 192k -f mpeg OUT"}},
        {"ffmpeg_vcd",
         {ff + "-f lavfi -i testsrc2=size=352x288:rate=25 -f lavfi -i sine=frequency=300:"
               "sample_rate=44100 -t 4 -target pal-vcd OUT"}},
        {"mplex_f0",
         {ff + src + " -map 0:v -c:v mpeg1video -b:v 1000k -f mpeg1video v.m1v",
          ff + src + " -map 1:a -ac 2 -c:a mp2 -b:a 192k -f mp2 a.mp2",
          "mplex -v 0 -f 0 -r 3000 -o OUT v.m1v a.mp2"}},
        {"mplex_f1",
         {ff + "-f lavfi -i testsrc2=size=352x288:rate=25 -t 4 -target pal-vcd -f mpeg1video v1.m1v",
          ff + "-f lavfi -i sine=frequency=300:sample_rate=44100 -t 4 -ac 2 -c:a mp2 -b:a 224k -f mp2 a1.mp2",
          "mplex -v 0 -f 1 -o OUT v1.m1v a1.mp2"}},
    };
}

// The search goes on behind the inserted value, so a folder path that itself contains the token is
// not replaced again and the loop ends. The token must not be empty.
std::string Replace(std::string text, const std::string& token, const std::string& value) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
    return text;
}

// What the movie's own players make of a system stream: each picture as it is presented (every one:
// decode-all) and every sample as the mixer would take it from the audio ring.
struct Played {
    std::vector<uint64_t> pictures;
    // Channels are interleaved, so the size counts values and not frames.
    std::vector<int16_t> samples;
    // Stays 0 when no audio block was ever read.
    int channels = 0;
    int width = 0;
    int height = 0;
    bool prepared = false;
    // Set when Tick reports the end; running out of ticks leaves it false.
    bool ended = false;
};

// Advances the test clock by a fixed step, ticks the demultiplexer, then takes any new picture and
// all waiting audio. A file that does not open gives the default result, and a stream without both
// children returns with nothing but the outcome of Prepare.
Played PlayWithTaps(const std::string& path) {
    Played out;
    // Declared before the demultiplexer, whose reader points at it, so that it is destroyed after
    // it.
    Stream stream(FileSpec(String(path.c_str())), TypeCode::Unknown, TypeCode::Unknown);
    if (!stream.File() || !stream.File()->Open(FileAccessRead)) {
        return out;
    }
    platform::ScopedTestClock clock;
    SystemStreamDemux demux(0, new StreamBitReader(&stream, 0, 4096));
    // Set before the children exist: the group keeps it for them.
    demux.SetDecodeAllPictures(true);
    out.prepared = demux.Prepare();
    // Starts playback at the position the multiplex itself reports, which need not be zero.
    demux.SetTime(demux.CurrentTime());
    VideoStreamPlayer* video = demux.VideoChild();
    MpegAudioStream* audio = demux.FirstAudioChild();
    if (!video || !audio) {
        return out;
    }
    // The bound turns a demultiplexer that never ends into a failed check of ended instead of a
    // hanging test.
    for (int tick = 0; tick < 100000; ++tick) {
        platform::TestClock::Advance(5);
        const bool more = demux.Tick(platform::PerformanceCounter(), nullptr, nullptr);
        // The picture is hashed within the tick that presents it, so nothing here depends on its
        // buffer afterwards.
        if (demux.TakeNewFrame() && video->CurrentPicture()) {
            out.width = video->Decoder()->Width();
            out.height = video->Decoder()->Height();
            out.pictures.push_back(PictureHash(*video->CurrentPicture(), out.width, out.height));
        }
        // Empties the audio ring in every tick, since unread sound would fill it and hold the
        // multiplex back.
        for (;;) {
            // Goes in as the most frames wanted and is used afterwards as the length of the block,
            // so it is set anew for each read.
            int frames = 1 << 16;
            bool error = false;
            auto* block = static_cast<const int16_t*>(
                audio->Decoder()->Read(nullptr, &frames, audio->Decoder()->format, &error));
            if (!block) {
                break;
            }
            out.channels = audio->Decoder()->Channels();
            out.samples.insert(out.samples.end(), block, block + size_t(frames) * out.channels);
        }
        // Tested after the taps, so that a picture or samples from the last tick are kept.
        if (!more) {
            out.ended = true;
            break;
        }
    }
    return out;
}

// Carries the result list through the decoder's untyped context pointer; the list belongs to the
// caller.
struct ElementaryPictures {
    std::vector<uint64_t>* hashes;
};

// Uses the same PictureHash as PlayWithTaps, but with the size from the stream information, so a
// disagreement about the size also shows up as different hashes.
bool CollectPicture(const DisplayPicture& p, const VideoStreamInfo& info, void* context) {
    static_cast<ElementaryPictures*>(context)->hashes->push_back(PictureHash(p, info.width, info.height));
    return true;
}

// The tool probes start processes, so their result and the folder are made once for the whole
// suite and shared through static pointers.
class SystemStreamConformance : public testing::Test {
protected:
    static void SetUpTestSuite() {
        missing = new std::string(MissingTools());
        folder = new TempFolder;
    }
    static void TearDownTestSuite() {
        delete folder;
        delete missing;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps googletest from running the test body, so missing tools
        // show as a failure with their names and not as a silent skip.
        ASSERT_TRUE(missing->empty())
            << "reference tools missing:" << *missing << " (install them with scripts/setup.sh)";
    }

    // Runs all commands even if one fails and returns the path regardless; callers find a missing
    // stream through their own assertions.
    static std::string Make(const Fixture& f) {
        std::string out = folder->PathOf(std::string(f.name) + ".mpg");
        for (const std::string& c : f.commands) {
            // Changing into the folder first lets the fixtures name their intermediate files, such
            // as v.m1v, without a path.
            std::string command = "cd " + folder->Path() + " && " + Replace(c, "OUT", out);
            EXPECT_TRUE(RunTool(command)) << command;
        }
        return out;
    }
    // ffmpeg's copy of one stream of the multiplex, as raw packets.
    static Bytes Copy(const std::string& path, const char* map, const std::string& name) {
        std::string out = folder->PathOf(name);
        // The data format writes the packets with no container around them. A failure here does
        // not stop the test; the caller's check for an empty copy does.
        EXPECT_TRUE(
            RunTool("ffmpeg -loglevel error -y -i " + path + " -map " + map + " -c copy -f data " + out));
        return folder->ReadBytes(name);
    }

    static std::string* missing;
    static TempFolder* folder;
};

std::string* SystemStreamConformance::missing = nullptr;
TempFolder* SystemStreamConformance::folder = nullptr;

// Checks three stages in turn: the demultiplexed payload bytes, the presented pictures and the
// decoded samples. A mismatch in a later stage alone therefore points at the players and not at
// the packet parsing.
TEST_F(SystemStreamConformance, PayloadsPicturesAndSamplesMatchTheReferences) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        const std::string path = Make(f);
        const std::string name = f.name;
        const Bytes videoCopy = Copy(path, "0:v", name + ".video");
        const Bytes audioCopy = Copy(path, "0:a", name + ".audio");
        ASSERT_FALSE(videoCopy.empty());
        ASSERT_FALSE(audioCopy.empty());

        // Keyed by stream id, with 0xE0 the first video and 0xC0 the first audio stream. Indexing
        // an absent id yields an empty payload, which then fails against the non-empty copy.
        std::map<int32_t, Bytes> payloads;
        SystemStreamDemux::Refusal refusal = SystemStreamDemux::Refusal::None;
        ASSERT_TRUE(DemuxPayloads(path, &payloads, &refusal));
        EXPECT_TRUE(payloads[0xE0] == videoCopy) << "video payload " << payloads[0xE0].size() << " bytes";
        EXPECT_TRUE(payloads[0xC0] == audioCopy) << "audio payload " << payloads[0xC0].size() << " bytes";

        Played played = PlayWithTaps(path);
        EXPECT_TRUE(played.prepared);
        EXPECT_TRUE(played.ended);

        std::vector<uint64_t> reference;
        ElementaryPictures collect{&reference};
        VideoStreamInfo info;
        const char* message = "";
        ASSERT_EQ(DecodeVideoInDisplayOrder(folder->PathOf(name + ".video").c_str(), &info, CollectPicture,
                                            &collect, &message),
                  0)
            << message;
        // Compared separately so that lost or repeated pictures are reported as two counts, apart
        // from pictures that merely differ.
        EXPECT_EQ(played.pictures.size(), reference.size());
        EXPECT_TRUE(played.pictures == reference) << "pictures differ from the elementary stream's";

        const std::string f32 = folder->PathOf(name + ".f32");
        // Without --no-gapless, mpg123 could trim the encoder's delay and padding from the MP3
        // fixture, and the sample counts would no longer agree.
        ASSERT_TRUE(
            RunTool("mpg123 -q -e f32 --no-gapless -O " + f32 + " " + folder->PathOf(name + ".audio")));
        const Bytes refBytes = folder->ReadBytes(name + ".f32");
        std::vector<float> ref(refBytes.size() / 4);
        std::memcpy(ref.data(), refBytes.data(), ref.size() * 4);
        EXPECT_EQ(played.channels, f.mono ? 1 : 2);
        // Has to be fatal, because the loop below indexes the played samples up to the size of the
        // reference.
        ASSERT_EQ(played.samples.size(), ref.size());
        // From the third frame on (mpg123 computes in single precision; a sample that close to a
        // rounding boundary may go either way).
        const size_t from = size_t(2 * 1152 * std::max(played.channels, 1));
        size_t exact = 0;
        int worst = 0;
        for (size_t i = from; i < ref.size(); ++i) {
            // The reference passes through the same conversion to 16 bits as our own output, so
            // rounding and clipping rules cannot cause a difference; only the synthesis before
            // them can.
            int d = std::abs(played.samples[i] - SynthesisFilterbank::ToPcm(ref[i]));
            worst = std::max(worst, d);
            exact += d == 0;
        }
        EXPECT_LE(worst, 1);
        // Of 100,000 compared values at most 200 may be off, and by the check above those by no
        // more than one step.
        EXPECT_GE(double(exact) / double(ref.size() - from), 0.998);
    }
}

// Plays a program stream through the usual loop first, then prepares a second demultiplexer
// directly, because Played does not carry the reason for the refusal.
TEST_F(SystemStreamConformance, ProgramStreamsAreRefusedNotHungOn) {
    const std::string path = folder->PathOf("program.vob");
    ASSERT_TRUE(RunTool("ffmpeg -loglevel error -y " + std::string(kSource) +
                        " -c:v mpeg2video -c:a mp2 -ar 48000 -f vob " + path));
    Played played = PlayWithTaps(path);
    EXPECT_FALSE(played.prepared);
    EXPECT_TRUE(played.pictures.empty());

    platform::ScopedTestClock clock;
    Stream stream(FileSpec(String(path.c_str())), TypeCode::Unknown, TypeCode::Unknown);
    ASSERT_TRUE(stream.File() && stream.File()->Open(FileAccessRead));
    SystemStreamDemux demux(0, new StreamBitReader(&stream, 0, 4096));
    EXPECT_FALSE(demux.Prepare());
    EXPECT_EQ(demux.RefusalReason(), SystemStreamDemux::Refusal::Mpeg2Pack);
    // A caller that ignores the result of Prepare still sees the end at the first tick.
    EXPECT_FALSE(demux.Tick(0, nullptr, nullptr));
}

// The decode tool on system streams: video frames and audio samples out, program streams refused with
// a message and a failing exit.
TEST_F(SystemStreamConformance, DecodeToolTakesSystemStreamsAndRefusesProgramStreams) {
    const std::string tool = std::string(TESSRA_BINARY_DIR) + "/tools/mpeg-decode";
    const std::string path = Make(Fixtures()[0]);
    const std::string yuv = folder->PathOf("tool.yuv");
    const std::string pcm = folder->PathOf("tool.pcm");
    ASSERT_TRUE(RunTool(tool + " --format yuv " + path + " " + yuv));
    // A 4:2:0 picture takes 320 * 240 * 3 / 2 = 115,200 bytes, so 100 of them make 11,520,000.
    EXPECT_EQ(folder->ReadBytes("tool.yuv").size(), size_t(100 * 320 * 240 * 3 / 2));
    ASSERT_TRUE(RunTool(tool + " --audio pcm " + path + " " + pcm));
    const std::string ref = folder->PathOf("tool.ref.pcm");
    ASSERT_TRUE(RunTool("ffmpeg -loglevel error -y -i " + path + " -map 0:a -c copy -f mp2 " +
                        folder->PathOf("tool.mp2") + " && mpg123 -q -e s16 -O " + ref + " " +
                        folder->PathOf("tool.mp2")));
    // Comparing sizes is enough to show that no samples were lost; their values are checked in the
    // first test.
    EXPECT_EQ(folder->ReadBytes("tool.pcm").size(), folder->ReadBytes("tool.ref.pcm").size());

    const std::string vob = folder->PathOf("tool.vob");
    ASSERT_TRUE(RunTool("ffmpeg -loglevel error -y " + std::string(kSource) +
                        " -c:v mpeg2video -c:a mp2 -ar 48000 -f vob " + vob));
    const std::string err = folder->PathOf("tool.err");
    for (const char* mode : {"--format yuv", "--audio pcm", "--audio f32"}) {
        SCOPED_TRACE(mode);
        // Calls the shell directly because RunTool appends its own redirection, which would
        // override this one and lose the message. The error file is truncated for each mode, so
        // the text found below comes from this run.
        EXPECT_NE(std::system((tool + " " + mode + " " + vob + " " + yuv + " 2>" + err).c_str()), 0);
        std::vector<uint8_t> text = folder->ReadBytes("tool.err");
        EXPECT_NE(std::string(text.begin(), text.end()).find("MPEG-2 program stream"), std::string::npos);
    }
}

} // namespace
