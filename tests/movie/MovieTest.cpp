/*
 * Drives Movie tick by tick over small MPEG video streams built in memory, and checks playing,
 * looping, placement, drawing, input and disposal. The tests pack a stream into a container, open
 * a MovieScene on it and create a Movie below a listener; scene.Run then moves playback on.
 * Results are read from three records: the event codes heard, where 43 marks a start and 45 a
 * stop, the copies made to the host's buffer, and the pixels written there. These records grow
 * over the life of a scene, so checks clear them first or compare with sizes taken earlier.
 */
#include "movie/Movie.h"

#include "graphics/Palette.h"
#include "graphics/PictureResource.h"
#include "movie/VideoStreamPlayer.h"
#include "tests/movie/MovieFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace movietest;

constexpr int MovieEntry = 5000;
// Pictures stand in decoding order and carry their display position: P3 comes before B1 and B2,
// which are predicted from it. Shown in order they run from 0 to 6, hence the 7 of Frames. G alone
// yields no picture.
const std::string Units = "G I0 P3 B1 B2 P6 B4 B5";
constexpr int Frames = 7;

// Handed back by value so that a test can add further entries before it opens the scene.
MsfWriter OneMovie(const std::vector<uint8_t>& stream) {
    MsfWriter msf;
    msf.Add(MovieEntry, TypeCode("MPG "), stream);
    return msf;
}

// A width and height of 0 let the movie take the 48 x 32 frame of the stream; other values are
// kept as the size of the object.
Movie* NewMovie(MovieScene& scene, int x = 10, int y = 20, int width = 0, int height = 0,
                int entry = MovieEntry) {
    return new Movie(7, 77, entry, x, y, 0, 0, 1, width, height, nullptr, scene.listener);
}

// Ticks until the movie reports MovieStopped (or `maxTicks` pass); the frames it took.
int PlayToStop(MovieScene& scene, Movie& movie, int maxTicks = 2000) {
    // Counts copies to the window, not decoded pictures, so a movie that is off the buffer ends
    // with 0.
    int frames = 0;
    for (int i = 0; i < maxTicks; ++i) {
        // Sizes are taken before the tick, so a stop or a copy from before this call is not
        // counted again.
        const size_t before = scene.listener->events.size();
        const size_t copiesBefore = scene.host.copies.size();
        scene.Run(1);
        frames += int(scene.host.copies.size() - copiesBefore);
        for (size_t e = before; e < scene.listener->events.size(); ++e) {
            if (scene.listener->events[e] == int(EventCode::MovieStopped)) {
                return frames;
            }
        }
        (void)movie;
    }
    // -1 means the movie never stopped, which a test can tell from a stop without any copy.
    return -1;
}

TEST(MovieTest, OpensTheEntryAndTakesTheFrameSize) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    ASSERT_TRUE(scene.opened);
    Movie* movie = NewMovie(scene);
    ASSERT_NE(movie->Player(), nullptr);
    EXPECT_EQ(movie->Player()->Kind(), StreamPlayer::VideoKind);
    EXPECT_EQ(movie->rect, Rect::FromXywh(10, 20, 48, 32));
    EXPECT_FALSE(movie->task.active) << "built stopped";
    EXPECT_FALSE(movie->IsPlaying());
    EXPECT_EQ(movie->classId, PlayableObject::ClassId);
    EXPECT_TRUE(thePlayableObjects.Contains(&movie->link));

    Movie* fixed = NewMovie(scene, 0, 0, 100, 90);
    EXPECT_EQ(fixed->rect, Rect::FromXywh(0, 0, 100, 90));
    // The list of playable objects is global, so the check compares with a count taken while both
    // movies live instead of expecting a fixed number.
    const int live = thePlayableObjects.Count();
    movie->Dispose();
    EXPECT_EQ(thePlayableObjects.Count(), live - 1);
}

// Without a player, Play must neither start the task nor report 43, and Stop must not report 45
// for a start that never happened. Only the size asked for decides the rectangle.
TEST(MovieTest, MissingOrForeignEntriesGiveNoPlayerAndStartNothing) {
    MsfWriter msf = OneMovie(VideoStream(Units));
    msf.Add(5001, TypeCode("RIX "), VideoStream(Units)); // a movie's bytes, but not a movie entry
    MovieScene scene(msf);
    struct Case {
        int entry;
        int width;
        Rect expected;
    } cases[] = {
        {0, 0, Rect::FromXywh(10, 20, 0, 0)},    // no entry: stays 0 x 0
        {5001, 0, Rect::FromXywh(10, 20, 0, 0)}, // another type under the id
        {5002, 0, Rect::FromXywh(10, 20, 0, 0)}, // absent
        {0, 40, Rect::FromXywh(10, 20, 40, 40)}, // fixed size kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // One scene serves all cases, so what the previous movie reported is dropped first.
        scene.listener->events.clear();
        Movie* movie = NewMovie(scene, 10, 20, c.width, c.width, c.entry);
        EXPECT_EQ(movie->Player(), nullptr);
        EXPECT_EQ(movie->rect, c.expected);
        movie->Play();
        EXPECT_FALSE(movie->IsPlaying());
        EXPECT_EQ(scene.listener->Heard(), "") << "nothing started";
        // A few ticks give a wrongly started task the chance to report something.
        scene.Run(3);
        movie->Stop();
        EXPECT_EQ(scene.listener->Heard(), "");
        movie->Dispose();
    }
}

// Each case runs its steps without a tick in between, so the events come straight from the calls.
// A second Play reports 43 again, a second Stop reports nothing, and Rewind ends playing without a
// 45.
TEST(MovieTest, PlayAndStopReportTheirEvents) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    struct Case {
        const char* name;
        void (*steps)(Movie&);
        const char* events;
        bool playing;
    } cases[] = {
        {"play", [](Movie& m) { m.Play(); }, "43", true},
        {"play twice", [](Movie& m) { m.Play(), m.Play(); }, "43 43", true},
        {"stop while stopped", [](Movie& m) { m.Stop(); }, "", false},
        {"play stop", [](Movie& m) { m.Play(), m.Stop(); }, "43 45", false},
        {"play stop stop", [](Movie& m) { m.Play(), m.Stop(), m.Stop(); }, "43 45", false},
        {"rewind while playing", [](Movie& m) { m.Play(), m.Rewind(); }, "43", false},
        {"restart", [](Movie& m) { m.Restart(); }, "43", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie* movie = NewMovie(scene);
        // Cleared after construction, so only the steps of the case are heard.
        scene.listener->events.clear();
        c.steps(*movie);
        EXPECT_EQ(scene.listener->Heard(), c.events);
        EXPECT_EQ(movie->IsPlaying(), c.playing);
        EXPECT_EQ(movie->task.active, c.playing);
        movie->Dispose();
    }
}

TEST(MovieTest, PlaysEveryPictureDirectlyIntoTheBufferAndStopsAtTheEnd) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    Movie* movie = NewMovie(scene, 100, 50);
    // The exact count of 7 copies below relies on every picture being decoded.
    movie->SetDecodeAllPictures(true);
    movie->Play();
    const int frames = PlayToStop(scene, *movie);
    EXPECT_EQ(frames, Frames);
    EXPECT_EQ(scene.listener->Heard(), "43 45");
    EXPECT_FALSE(movie->task.active);
    EXPECT_FALSE(movie->IsBufferedMode());
    EXPECT_EQ(movie->FrameBuffer(), nullptr) << "direct mode needs no frame buffer";
    const Rect placed = Rect::FromXywh(100, 50, 48, 32);
    for (const Rect& copy : scene.host.copies) {
        EXPECT_EQ(copy, placed);
    }
    // More than 768 of the 1536 pixels in the frame must count as written; the check after it
    // shows that none lies elsewhere.
    EXPECT_GT(scene.host.Written(placed), 48 * 32 / 2);
    EXPECT_EQ(scene.host.WrittenAnywhere(), scene.host.Written(placed)) << "nothing outside the frame";
    scene.Run(20);
    EXPECT_EQ(scene.listener->Heard(), "43 45") << "a stopped movie stays quiet";
}

TEST(MovieTest, ALoopingMovieStartsAgainFromItsFirstPicture) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    Movie* movie = NewMovie(scene);
    movie->SetDecodeAllPictures(true);
    movie->SetLoop(1);
    const Rect placed = Rect::FromXywh(10, 20, 48, 32);
    // Pixels of the window right after the first copy, kept to compare with the first copy of the
    // second pass.
    std::vector<uint16_t> first;
    movie->Play();
    for (int i = 0; i < 2000 && first.empty(); ++i) {
        scene.Run(1);
        if (!scene.host.copies.empty()) {
            for (int y = placed.top; y < placed.bottom; ++y) {
                for (int x = placed.left; x < placed.right; ++x) {
                    first.push_back(scene.host.Pixel(x, y));
                }
            }
        }
    }
    ASSERT_FALSE(first.empty());
    // The first copy was made in the loop above, so 6 of the 7 are left for this call.
    EXPECT_EQ(PlayToStop(scene, *movie), Frames - 1);
    // PlayToStop returns after the tick that reported 45, and the new 43 is already there: the
    // restart happens within the same tick.
    EXPECT_EQ(scene.listener->Heard(), "43 45 43");
    EXPECT_TRUE(movie->task.active);
    EXPECT_TRUE(movie->Player()->Kind() == StreamPlayer::VideoKind);
    EXPECT_TRUE(static_cast<VideoStreamPlayer*>(movie->Player())->DecodeAll()) << "kept across the rebuild";
    const size_t copies = scene.host.copies.size();
    // Waits for the first copy of the second pass, with a limit of 2000 ticks so that a movie that
    // hangs fails the test instead of blocking it.
    for (int i = 0; i < 2000 && scene.host.copies.size() == copies; ++i) {
        scene.Run(1);
    }
    std::vector<uint16_t> again;
    for (int y = placed.top; y < placed.bottom; ++y) {
        for (int x = placed.left; x < placed.right; ++x) {
            again.push_back(scene.host.Pixel(x, y));
        }
    }
    // Equal pixels show that the second pass opens with I0 and does not carry on from a later
    // picture.
    EXPECT_EQ(again, first);
}

TEST(MovieTest, ALoopingMovieThatCannotBeShownStopsOnceInsteadOfRestartingEveryTick) {
    MovieScene scene(OneMovie(VideoStream(Units)), false);
    Movie* movie = NewMovie(scene);
    movie->SetLoop(1);
    // Kept to show by its address that no new player was built; a restart would rebuild it.
    StreamPlayer* player = movie->Player();
    movie->Play();
    // A restart in each tick would leave a long row of 43 45 pairs here instead of one.
    scene.Run(50);
    EXPECT_EQ(scene.listener->Heard(), "43 45");
    EXPECT_EQ(movie->Player(), player) << "not rebuilt";
    EXPECT_FALSE(movie->task.active);
}

TEST(MovieTest, ALoopingStreamWithoutPicturesDoesNotRestart) {
    MovieScene scene(OneMovie(VideoStream("G")));
    // The size is given because this stream has no picture that could supply one.
    Movie* movie = NewMovie(scene, 0, 0, 64, 64);
    movie->SetLoop(1);
    movie->Play();
    scene.Run(200);
    EXPECT_EQ(scene.listener->Heard(), "43 45");
}

// Buffered mode is needed when it is forced, when the movie is transparent, when the object is
// smaller than the frame in either direction, or when the frame crosses an edge of the buffer. At
// x = 620 the 48 pixel wide frame ends at 668, beyond the 640 of the buffer; at x = 700 nothing is
// visible and direct mode stays.
TEST(MovieTest, BufferedModeFollowsThePlacement) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    struct Case {
        const char* name;
        int x, y, width, height;
        bool force, transparent;
        bool buffered;
    } cases[] = {
        {"wholly on the buffer", 10, 20, 0, 0, false, false, false},
        {"larger than the frame", 10, 20, 100, 100, false, false, false},
        {"forced", 10, 20, 0, 0, true, false, true},
        {"transparent", 10, 20, 0, 0, false, true, true},
        {"narrower than the frame", 10, 20, 40, 32, false, false, true},
        {"lower than the frame", 10, 20, 48, 31, false, false, true},
        {"partly off the right edge", 620, 20, 0, 0, false, false, true},
        {"partly off the top", 10, -10, 0, 0, false, false, true},
        {"wholly off", 700, 500, 0, 0, false, false, false},
        {"wholly off to the left", -100, 20, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Movie* movie = NewMovie(scene, c.x, c.y, c.width, c.height);
        // Both settings change after construction, so the mode must follow the current state. No
        // tick runs here either: the frame buffer has to exist before playback.
        movie->SetBuffered(c.force);
        movie->transparent = c.transparent;
        EXPECT_EQ(movie->IsBufferedMode(), c.buffered);
        EXPECT_EQ(movie->FrameBuffer() != nullptr, c.buffered) << "made when buffered mode begins";
        movie->Dispose();
    }
}

TEST(MovieTest, AMovieOffTheBufferPlaysToItsEndWithoutWritingAnything) {
    // One point beyond the right and bottom edges, one whose frame ends at x = -52, one whose
    // frame ends at y = -8. Each gets a scene of its own, so its counts start at zero.
    for (const Point at : {Point{700, 500}, Point{-100, 20}, Point{10, -40}}) {
        SCOPED_TRACE(at.x);
        MovieScene scene(OneMovie(VideoStream(Units)));
        Movie* movie = NewMovie(scene, at.x, at.y);
        movie->SetDecodeAllPictures(true);
        movie->Play();
        // 0 and not -1: the movie did reach its end.
        EXPECT_EQ(PlayToStop(scene, *movie), 0) << "nothing copied to the window";
        EXPECT_EQ(scene.host.WrittenAnywhere(), 0);
        EXPECT_EQ(scene.listener->Heard(), "43 45");
    }
}

TEST(MovieTest, ABufferedMovieShowsItsFrameThroughDraw) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    Movie* movie = NewMovie(scene, 620, 300); // partly off: buffered
    movie->Play();
    scene.Run(200);
    ASSERT_TRUE(movie->IsBufferedMode());
    ASSERT_NE(movie->FrameSurface(), nullptr);
    EXPECT_EQ(movie->FrameSurface()->Depth(), scene.host.buffer->Depth());
    EXPECT_EQ(movie->FrameSurface()->Format(), scene.host.buffer->Format());
    // Of the 48 columns only the 20 from 620 to 640 are on the buffer.
    const Rect visible = Rect::FromLtrb(620, 300, 640, 332);
    EXPECT_GT(scene.host.Written(visible), 20 * 32 / 2) << "redrawn through Draw on each new picture";
    EXPECT_EQ(scene.host.WrittenAnywhere(), scene.host.Written(visible));
}

TEST(MovieTest, DirectDrawPutsTheFrameAtTheObjectsCornerWhateverTheUpdateRect) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    Movie* movie = NewMovie(scene, 100, 100, 200, 150); // larger than its frame
    movie->Play();
    scene.Run(200);
    ASSERT_FALSE(movie->IsBufferedMode());
    // Removes what playback has drawn, so the counts below belong to the Draw call alone.
    scene.host.Clear();
    DrawPort port(scene.host.buffer.get());
    const Rect update = Rect::FromXywh(110, 110, 10, 10); // narrower than the frame
    movie->Draw(&port, &update);
    const Rect placed = Rect::FromXywh(100, 100, 48, 32);
    // The update rectangle holds only 100 pixels, so more than 768 written ones prove that it does
    // not clip the frame.
    EXPECT_GT(scene.host.Written(placed), 48 * 32 / 2);
    EXPECT_EQ(scene.host.WrittenAnywhere(), scene.host.Written(placed)) << "not stretched over the object";
}

TEST(MovieTest, StopPausesAndPlayResumesWhereItStopped) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    Movie* movie = NewMovie(scene);
    movie->Play();
    scene.Run(30);
    movie->Stop();
    // Stop stores the position of the clock here, and the next Play goes on from it.
    const int64_t stoppedAt = movie->startPosition;
    EXPECT_NEAR(double(stoppedAt), double(movie->Player()->Clock()), 1e6);
    // Time passes while the movie is stopped; Play must not add it to the position.
    platform::TestClock::Advance(5000);
    movie->Play();
    EXPECT_NEAR(double(movie->Player()->Clock()), double(stoppedAt), 1e6) << "the pause did not count";
    scene.Run(30);
    const int64_t playingAt = movie->Player()->Clock();
    movie->Play();
    EXPECT_NEAR(double(movie->Player()->Clock()), double(playingAt), 1e6) << "a second Play does not go back";
}

TEST(MovieTest, SettingsOfThePlayerSurviveARebuild) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    Movie* movie = NewMovie(scene);
    movie->SetDecodeAllPictures(true);
    movie->SetRate(2.0);
    movie->Rewind();
    // Fetched again after each rebuild, since the earlier pointer may refer to a player that is
    // gone.
    auto* player = static_cast<VideoStreamPlayer*>(movie->Player());
    EXPECT_TRUE(player->DecodeAll());
    EXPECT_EQ(player->rate, 2.0);
    movie->Restart();
    player = static_cast<VideoStreamPlayer*>(movie->Player());
    EXPECT_TRUE(player->DecodeAll());
    EXPECT_EQ(player->rate, 2.0);
}

TEST(MovieTest, HoverPlayStartsOnceAndStopsWhenTheMouseLeaves) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    Movie* movie = NewMovie(scene, 10, 20);
    movie->SetHoverPlay(true);
    // All three points lie inside the frame, which spans x 10 to 58 and y 20 to 52. The first move
    // starts the movie and takes the capture; the others must not report a second 43.
    for (int x : {15, 20, 25}) {
        InputEvent e;
        e.x = x;
        e.y = 30;
        EXPECT_TRUE(movie->OnMouseMove(&e));
    }
    EXPECT_EQ(scene.listener->Heard(), "43");
    EXPECT_EQ(theCapturedView, movie);
    InputEvent outside;
    outside.x = 300;
    outside.y = 300;
    EXPECT_FALSE(movie->OnMouseMove(&outside));
    EXPECT_EQ(scene.listener->Heard(), "43 45");
    EXPECT_EQ(theCapturedView, nullptr);
}

// The cursor checks build on each other: being dragged wins over being draggable, that wins over
// the playable cursor, and a disabled movie gets cursor 0.
TEST(MovieTest, MouseEventsAndCursors) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    Movie* movie = NewMovie(scene);
    InputEvent e;
    e.x = 15;
    e.y = 25;
    e.buttons = ButtonLeft;
    movie->OnMouseDown(&e);
    movie->OnMouseUp(&e);
    EXPECT_EQ(scene.listener->Heard(), "37 38");

    InputEvent at;
    EXPECT_TRUE(movie->OnSetCursor(&at));
    EXPECT_EQ(theCurrentCursorId, Movie::PlayableCursor);
    movie->draggable = true;
    movie->OnSetCursor(&at);
    EXPECT_EQ(theCurrentCursorId, Movie::DraggableCursor);
    theDraggedView = movie;
    movie->OnSetCursor(&at);
    EXPECT_EQ(theCurrentCursorId, Movie::DraggedCursor);
    // The dragged view is global, so it is cleared before the movie goes away with the scene.
    theDraggedView = nullptr;
    movie->draggable = false;
    movie->enabled = false;
    movie->OnSetCursor(&at);
    EXPECT_EQ(theCurrentCursorId, 0);
}

TEST(MovieTest, AMovieDisposedByItsStopHandlerIsDeletedAfterTheTick) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    struct Disposer : Listener {
        using Listener::Listener;
        // Disposes the movie from inside its own stop event, while its tick is still running. The
        // sender is passed on afterwards, which works because deletion waits until the tick is
        // over.
        bool OnEvent(EventCode code, intptr_t data, EventNode* sender) override {
            if (code == EventCode::MovieStopped) {
                SceneObject::FromEventNode(sender)->Dispose();
            }
            return Listener::OnEvent(code, data, sender);
        }
    };
    auto* parent = new Disposer(&scene.root);
    auto* movie = new Movie(7, 77, MovieEntry, 0, 0, 0, 0, 1, 0, 0, nullptr, parent);
    // Looping makes this the harder case: the movie would start again right after this stop, and
    // the missing second 43 shows that the disposal prevents it.
    movie->SetLoop(1);
    movie->SetDecodeAllPictures(true);
    movie->Play();
    for (int i = 0; i < 2000 && parent->events.size() < 2; ++i) {
        scene.Run(1);
    }
    EXPECT_EQ(parent->Heard(), "43 45");
    EXPECT_EQ(parent->FirstChildView(), nullptr);
}

TEST(MovieTest, AMoviesPaletteIsCurrentWhileItLives) {
    MovieScene scene(OneMovie(VideoStream(Units)));
    RefPtr<Palette> before(new Palette(PalettePreset::Cube));
    RefPtr<Palette> own(new Palette(PalettePreset::GreyRamp));
    SetCurrentPalette(before.Get());
    auto* movie = new Movie(7, 77, MovieEntry, 0, 0, 0, 0, 1, 0, 0, own.Get(), scene.listener);
    EXPECT_EQ(theCurrentPalette, own.Get());
    // Only buffered mode has a frame surface, and the palette is looked for there.
    movie->SetBuffered(true);
    movie->Play();
    scene.Run(100);
    ASSERT_NE(movie->FrameSurface(), nullptr) << "drawn through a frame buffer";
    EXPECT_EQ(movie->FrameSurface()->PaletteAttachment(), own.Get());
    movie->Dispose();
    EXPECT_EQ(theCurrentPalette, before.Get()) << "the previous palette is back";
    // The current palette is global; clearing it keeps this one from reaching the next test.
    SetCurrentPalette(nullptr);
}

} // namespace
