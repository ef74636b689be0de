// Movies of system streams made by ffmpeg at test time: the demultiplexer is chosen, and a page of
// them plays picture and sound headless, the sound mixed to 22050 Hz, 8-bit mono.
#include "tests/movie/MovieDemo.h"
#include "tests/movie/MovieFixture.h"

#include "movie/VideoStreamPlayer.h"
#include "movie/system/SystemStreamDemux.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/sound/HeadlessSoundOutput.h"
#include "stage/DisplayMode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

constexpr int ToneHz = 1000;
constexpr double Seconds = 2.0;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A 64x48 system stream of `Seconds` with a 1 kHz tone in 44.1 kHz stereo MP2, and its video
// elementary stream.
bool MakeSystemStream(const TempFolder& folder) {
    const std::string mpg = folder.PathOf("movie.mpg");
    const std::string make =
        "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=frequency=" +
        std::to_string(ToneHz) + ":sample_rate=44100 -t " + std::to_string(Seconds) +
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

} // namespace
