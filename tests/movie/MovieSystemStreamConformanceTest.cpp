// Movies of system streams made by ffmpeg at test time: the demultiplexer is chosen, and a page of
// them plays picture and sound headless, the sound mixed to 22050 Hz, 8-bit mono.
#include "tests/movie/MovieDemo.h"
#include "tests/movie/MovieFixture.h"
#include "tests/sound/PlaybackFixture.h"

#include "movie/VideoStreamPlayer.h"
#include "movie/system/SystemStreamDemux.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/sound/HeadlessSoundOutput.h"
#include "sound/SoundDevice.h"
#include "sound/SoundMixer.h"
#include "stage/DisplayMode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

constexpr int ToneHz = 1000;
constexpr double Seconds = 2.0;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const std::string Tone = "sine=frequency=" + std::to_string(ToneHz) + ":sample_rate=44100";

// A 64x48 system stream of `seconds` with the sound of the lavfi source `sound` (by default a 1 kHz
// tone) in 44.1 kHz stereo MP2, and its video elementary stream.
bool MakeSystemStream(const TempFolder& folder, const std::string& sound = Tone, double seconds = Seconds) {
    const std::string mpg = folder.PathOf("movie.mpg");
    const std::string make = "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i '" + sound +
                             "' -t " + std::to_string(seconds) +
                             " -ac 2 -c:v mpeg1video -g 6 -bf 2 -c:a mp2 -b:a 128k -f mpeg -y " + mpg;
    const std::string video =
        "ffmpeg -v error -i " + mpg + " -c:v copy -f mpeg1video -y " + folder.PathOf("movie.m1v");
    return std::system(make.c_str()) == 0 && std::system(video.c_str()) == 0;
}

class MovieSystemStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(MakeSystemStream(folder)) << "ffmpeg is needed to make the streams"; }
    TempFolder folder;
};

TEST_F(MovieSystemStreamTest, APackStartCodeChoosesTheDemultiplexer) {
    MsfWriter msf;
    msf.Add(5000, TypeCode("MPG "), ReadFile(folder.PathOf("movie.mpg")));
    movietest::MovieScene scene(msf);
    auto* movie = new Movie(7, 77, 5000, 10, 20, 0, 0, 1, 0, 0, nullptr, scene.listener);
    ASSERT_NE(movie->Player(), nullptr);
    EXPECT_EQ(movie->Player()->Kind(), StreamPlayer::GroupKind);
    EXPECT_NE(dynamic_cast<SystemStreamDemux*>(movie->Player()), nullptr);
    EXPECT_EQ(movie->rect, Rect::FromXywh(10, 20, 64, 48));
    movie->SetVolume(40);
    movie->Rewind();
    EXPECT_EQ(movie->Player()->Kind(), StreamPlayer::GroupKind) << "rebuilt as it was";
}

TEST_F(MovieSystemStreamTest, WithoutASoundDeviceEveryPictureIsStillShown) {
    MsfWriter msf;
    msf.Add(5000, TypeCode("MPG "), ReadFile(folder.PathOf("movie.mpg")));
    movietest::MovieScene scene(msf);
    auto* movie = new Movie(7, 77, 5000, 10, 20, 0, 0, 1, 0, 0, nullptr, scene.listener);
    movie->SetDecodeAllPictures(true);
    movie->Play();
    for (int i = 0; i < 5000 && movie->task.active; ++i) {
        scene.Run(1, 10);
    }
    EXPECT_EQ(scene.listener->Heard(), "43 45");
    EXPECT_EQ(int(scene.host.copies.size()), 50) << "two seconds at 25 pictures a second";
}

class MovieSoundEndToEndTest : public MovieSystemStreamTest {
protected:
    void SetUp() override {
        MovieSystemStreamTest::SetUp();
        platform::headless::Reset();
        platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 32});
        platform::TheHeadlessSoundOutput().ResetState();
        theDisplayMode.initialised = false;
        ::setenv("TESSRA_INSTANCE_DIR", folder.Path().c_str(), 1);
        moviedemo::theEvents.clear();
    }
    void TearDown() override {
        platform::headless::SetPollHook(nullptr);
        platform::headless::SetClockStepPerPoll(0);
        platform::headless::Reset();
    }
};

TEST_F(MovieSoundEndToEndTest, APageOfSystemStreamsPlaysPictureAndSoundHeadless) {
    using namespace moviedemo;
    ASSERT_TRUE(folder.WriteBytes("movies.msf", Container(ReadFile(folder.PathOf("movie.mpg")))));
    std::vector<uint32_t> window;
    {
        platform::ScopedTestClock clock;
        platform::headless::SetClockStepPerPoll(2000);
        MovieApp app(folder.PathOf("movies.msf"));
        // The sound ends only when the mixer thread has taken it, at its own pace on a loaded
        // machine, so the hang guard counts real seconds, not loop passes.
        const auto started = std::chrono::steady_clock::now();
        platform::headless::SetPollHook([&](uint64_t) {
            if (app.mainWindow) {
                window = WindowPixels(*app.mainWindow);
            }
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
                platform::PostQuitMessage(9); // the movies never ended
            }
        });
        EXPECT_EQ(app.Main(), 0);
    }
    EXPECT_EQ(theEvents, (std::vector<std::string>{"started 21", "started 22", "stopped 21", "stopped 22"}));

    int width = 0;
    int height = 0;
    const std::vector<std::vector<uint32_t>> pictures = Pictures(folder.PathOf("movie.m1v"), &width, &height);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(window.size(), 640u * 480u);
    // Each copy stands still on the stream's last picture.
    for (const Point at : {DirectAt, BufferedAt}) {
        SCOPED_TRACE(at.x);
        EXPECT_EQ(ShownPicture(window, pictures, at, width, height), int(pictures.size()) - 1);
    }

    // Two copies of the tone mixed at 22050 Hz, 8-bit mono: about 2 s of sound crossing the middle
    // 2000 times a second.
    EXPECT_EQ(platform::TheHeadlessSoundOutput().LastFormat().rate, 22050);
    const std::vector<uint8_t> captured = platform::TheHeadlessSoundOutput().Captured();
    int loud = 0;
    int crossings = 0;
    for (size_t i = 1; i < captured.size(); ++i) {
        loud += captured[i] > 0x90 || captured[i] < 0x70;
        crossings += (captured[i - 1] < 0x80) != (captured[i] < 0x80);
    }
    EXPECT_NEAR(loud, Seconds * 22050 * 0.5, Seconds * 22050 * 0.2);
    EXPECT_NEAR(crossings, Seconds * 2 * ToneHz, Seconds * 2 * ToneHz * 0.1);
}

// Stretches of the 22050 Hz capture where the tone sounds: loud samples no further than 20 ms
// apart, as [begin, end) sample indexes.
std::vector<std::pair<size_t, size_t>> Bursts(const std::vector<uint8_t>& sound) {
    std::vector<std::pair<size_t, size_t>> bursts;
    for (size_t i = 0; i < sound.size(); ++i) {
        if (sound[i] > 0x90 || sound[i] < 0x70) {
            if (bursts.empty() || i - bursts.back().second > 441) {
                bursts.emplace_back(i, i + 1);
            }
            bursts.back().second = i + 1;
        }
    }
    return bursts;
}

class MovieLoopTest : public ::testing::Test {
protected:
    // The tone sounds only in the first BurstSeconds of the movie: a pass that starts from the
    // beginning sounds again, one that carried on from anywhere else stays silent.
    static constexpr double BurstSeconds = 0.4;
    static constexpr double LoopSeconds = 1.2;

    void SetUp() override {
        const std::string burst = "aevalsrc=if(lt(t\\," + std::to_string(BurstSeconds) + ")\\,0.8*sin(2*PI*" +
                                  std::to_string(ToneHz) + "*t)\\,0):s=44100";
        ASSERT_TRUE(MakeSystemStream(folder, burst, LoopSeconds)) << "ffmpeg is needed to make the streams";
        platform::TheHeadlessSoundOutput().ResetState();
    }
    void TearDown() override { platform::TheHeadlessSoundOutput().ResetState(); }

    TempFolder folder;
};

// The picture that the host's buffer shows at `at`, as an index into `pictures`, or -1.
int ShownIn(const movietest::BufferHost& host, const std::vector<std::vector<uint32_t>>& pictures, Point at,
            int width, int height) {
    std::vector<uint32_t> window(size_t(movietest::WindowWidth) * movietest::WindowHeight, 0);
    const auto level = [](int five) { return uint32_t(five << 3 | five >> 2); };
    for (int y = at.y; y < at.y + height; ++y) {
        for (int x = at.x; x < at.x + width; ++x) {
            const uint16_t v = host.Pixel(x, y);
            window[size_t(y) * movietest::WindowWidth + size_t(x)] =
                level(v >> 10 & 31) << 16 | level(v >> 5 & 31) << 8 | level(v & 31);
        }
    }
    return moviedemo::ShownPicture(window, pictures, at, width, height);
}

TEST_F(MovieLoopTest, ALoopingSystemStreamStartsAgainFromItsFirstPictureWithItsSound) {
    int width = 0;
    int height = 0;
    const std::vector<std::vector<uint32_t>> pictures =
        moviedemo::Pictures(folder.PathOf("movie.m1v"), &width, &height);
    ASSERT_EQ(width, 64);
    ASSERT_GT(pictures.size(), 25u);
    MsfWriter msf;
    msf.Add(5000, TypeCode("MPG "), ReadFile(folder.PathOf("movie.mpg")));
    movietest::MovieScene scene(msf);
    platform::HeadlessSoundOutput& output = platform::TheHeadlessSoundOutput();
    const auto writes = [&output] { return output.Counters().writes; };
    // The game's sound: 22050 Hz, 8-bit mono, from the mixer's thread into the headless device.
    std::unique_ptr<SoundDevice> device(CreateSoundDevice(SampleFormat(22050, 8, false)));
    auto mixer = std::make_unique<SoundMixer>(device.get(), 16);
    ASSERT_TRUE(WaitFor([&] { return writes() >= 4; }));
    const int bufferMs = BufferMsFor(device->bufferBytes, device->Format());
    ASSERT_GT(bufferMs, 0);

    const Point at{10, 20};
    auto* movie = new Movie(7, 77, 5000, at.x, at.y, 0, 0, 1, 0, 0, nullptr, scene.listener);
    ASSERT_EQ(movie->Player()->Kind(), StreamPlayer::GroupKind);
    movie->SetDecodeAllPictures(true);
    movie->SetLoop(1);
    movie->Play();

    struct Pass {
        int firstShown = -2; // none copied yet
        int copies = 0;
        uint64_t soundEnd = 0; // bytes captured when the pass ended
    };
    std::vector<Pass> passes(1);
    int stops = 0;
    int sinceSync = 0;
    int lastWrites = writes();
    int tail = -1; // ticks still to run once two passes have ended
    for (int tick = 0; tick < 3000 && tail != 0; ++tick) {
        tail -= tail > 0 ? 1 : 0;
        const size_t events = scene.listener->events.size();
        const size_t copies = scene.host.copies.size();
        scene.Run(1, 10);
        // Lockstep with the mixer: each buffer the device has played is replaced before time moves on.
        if ((sinceSync += 10) > bufferMs) {
            ASSERT_TRUE(WaitFor([&] { return writes() > lastWrites; }));
            lastWrites = writes();
            sinceSync = 0;
        }
        if (stops < 2 && scene.host.copies.size() > copies) {
            Pass& pass = passes.back();
            pass.copies += int(scene.host.copies.size() - copies);
            if (pass.firstShown == -2) {
                pass.firstShown = ShownIn(scene.host, pictures, at, width, height);
            }
        }
        for (size_t e = events; e < scene.listener->events.size(); ++e) {
            if (scene.listener->events[e] == int(EventCode::MovieStopped) && ++stops <= 2) {
                passes.back().soundEnd = output.Counters().bytesWritten;
                if (stops == 1) {
                    passes.emplace_back();
                } else {
                    tail = 30; // long enough for a restart storm to show
                }
            }
        }
    }
    const std::string heard = scene.listener->Heard();
    const int playingChannels = mixer->CountPlaying();
    movie->Dispose();
    mixer.reset();
    device.reset();

    // Stopped and started again at each end, once.
    EXPECT_EQ(heard, "43 45 43 45 43");
    EXPECT_LE(playingChannels, 1) << "the first pass's channel is gone";
    ASSERT_EQ(passes.size(), 2u);
    for (const Pass& pass : passes) {
        EXPECT_EQ(pass.firstShown, 0);
        // Two pictures due in one tick make one copy to the window.
        EXPECT_GE(pass.copies, int(pictures.size()) * 2 / 3);
    }

    // Two passes of sound, each opening with the whole tone; the second after the first pass's
    // sound has ended.
    std::vector<uint8_t> captured = output.Captured();
    ASSERT_GE(captured.size(), passes[1].soundEnd);
    captured.resize(size_t(passes[1].soundEnd));
    const auto bursts = Bursts(captured);
    ASSERT_EQ(bursts.size(), 2u);
    const auto length = [](const std::pair<size_t, size_t>& b) { return double(b.second - b.first); };
    EXPECT_NEAR(length(bursts[0]), BurstSeconds * 22050, 0.1 * 22050);
    EXPECT_NEAR(length(bursts[1]), length(bursts[0]), 0.02 * 22050);
    EXPECT_GE(bursts[1].first, passes[0].soundEnd);
}

} // namespace
