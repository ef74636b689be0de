/*
 * Plays the game on damaged media and checks that it still reaches its goodbye screen, or refuses
 * the file with one message. Each round wipes the state left by the round before, writes a damaged
 * file and plays the same fixed script through the screens. The script reports button events
 * straight to the active page, so it goes on even where damage has taken a button away.
 */
#include "tests/game/GameFixture.h"

#include "game/GameScreens.h"
#include "stage/Page.h"

#include <string>

namespace {

using gamefixture::GameTest;

// The failure message prints these as numbers: 0 missing, 1 cut, 2 corrupt.
enum class Damage { Missing, Cut, Corrupt };

// The media file with one entry damaged.
MsfWriter::Bytes DamagedMedia(int entry, Damage damage) {
    if (damage == Damage::Missing) {
        return gamefixture::GameMedia([entry](int id) { return id != entry; }).Build();
    }
    const MsfWriter msf = gamefixture::GameMedia();
    MsfWriter::Bytes bytes = msf.Build();
    const auto records = msf.Records();
    for (size_t i = 0; i < records.size(); ++i) {
        const MsfWriter::Record& r = records[i];
        if (r.id != entry) {
            continue;
        }
        if (damage == Damage::Cut) {
            // Only the length in the directory record shrinks, so an entry of 3000 bytes claims
            // 1000. The data and the other records' offsets stay as built.
            MsfWriter::PutU32(bytes, MsfWriter::RecordAt(i) + MsfWriter::RecordLength, r.length / 3);
            continue;
        }
        // An xorshift generator seeded by the entry's id, so a failing case gives the same bytes
        // again. Its state must not be zero, or it would produce only zeros.
        uint32_t x = 2463534242u + r.id;
        // The first eighth of the entry stays intact: of 800 bytes, the first 100 survive.
        for (uint32_t k = r.length / 8; k < r.length; ++k) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bytes[r.offset + k] = uint8_t(x);
        }
    }
    return bytes;
}

int ActivePage(GameWindow& w) {
    return w.Root().activePage ? w.Root().activePage->id : 0;
}

// What the active screen's buttons would report.
void Report(GameWindow& w, EventCode code, intptr_t data) {
    if (Page* page = w.Root().activePage) {
        static_cast<EventNode*>(page)->SendUp(int(code), data, 0);
    }
}

void ClickRow(GameWindow& w, int y, uint8_t button) {
    // Nine clicks, at x = 260, 297 and so on to 556, so that some land on an object without its
    // place being known.
    for (int x = 260; x < 560; x += 37) {
        platform::headless::MouseMove(w, x, y);
        platform::headless::MouseButton(w, button, true, x, y);
        platform::headless::MouseButton(w, button, false, x, y);
    }
}

class GameDamagedMediaTest : public GameTest {
protected:
    // Must come before each round: the display state is global, and settings saved by one round
    // would be read by the next.
    void Fresh() {
        platform::headless::Reset();
        platform::headless::SetDesktopMode(platform::ScreenMode{1024, 768, 32});
        theDisplayMode.initialised = false;
        std::filesystem::remove_all(folder.PathOf("config"));
    }

    // Goes through every screen, clicking where the objects would be; answers the exit code and
    // the last screen reached.
    int PlayThrough(std::string& reached) {
        int step = 0;
        uint64_t wait = 0;
        return Run([&](GameApp& app, uint64_t poll) {
            GameWindow* w = Window(app);
            if (!w || poll < wait) {
                return true;
            }
            // Each step gets 150 polls to take effect before the next one runs.
            wait = poll + 150;
            // Noted before the step acts, so the final value is the page that the first close, in
            // step 7, led to.
            reached = std::to_string(ActivePage(*w));
            switch (step++) {
            case 0:
                platform::headless::TypeText(*w, "Zoe");
                return true;
            case 1:
                Report(*w, EventCode::Command, GameObject::PlayButton);
                return true;
            case 2:
                Report(*w, EventCode::Command, 14375);
                return true;
            case 3:
                ClickRow(*w, 150, SDL_BUTTON_LEFT);
                return true;
            case 4:
                ClickRow(*w, 200, SDL_BUTTON_RIGHT);
                Report(*w, EventCode::Command, 14404);
                return true;
            case 5:
                Report(*w, EventCode::ButtonDown, 14365);
                Report(*w, EventCode::ToggledOn, GameObject::MusicToggle);
                return true;
            case 6:
                Report(*w, EventCode::Command, 14365);
                Report(*w, EventCode::ButtonDown, 14366);
                return true;
            case 7:
                platform::headless::WindowEvent(*w, SDL_WINDOWEVENT_CLOSE);
                return true;
            default:
                platform::headless::WindowEvent(*w, SDL_WINDOWEVENT_CLOSE);
                return false;
            }
        });
    }
};

TEST_F(GameDamagedMediaTest, AnyEntryMissingCutOrCorruptStillPlays) {
    const int entries[] = {100,  7100, 7000, 1004, 2040, 2041, 3000, 6003, 1000,
                           1010, 1012, 1030, 2091, 1040, 1042, 1043, 5003, 1001};
    for (int entry : entries) {
        for (Damage damage : {Damage::Missing, Damage::Cut, Damage::Corrupt}) {
            Fresh();
            ASSERT_TRUE(folder.WriteBytes("Media/Tessra.MSF", DamagedMedia(entry, damage)));
            std::string reached;
            const int code = PlayThrough(reached);
            const std::string what =
                "entry " + std::to_string(entry) + " damage " + std::to_string(int(damage));
            EXPECT_EQ(code, 0) << what;
            EXPECT_EQ(reached, "8198") << what; // the goodbye screen
        }
    }
}

TEST_F(GameDamagedMediaTest, ATruncatedMediaFilePlaysOrIsRefusedClearly) {
    const MsfWriter::Bytes bytes = gamefixture::GameMedia().Build();
    // Half, a tenth, 100 bytes and 3 bytes, so the cut falls at very different depths of the file.
    for (size_t keep : {bytes.size() / 2, bytes.size() / 10, size_t(100), size_t(3)}) {
        Fresh();
        ASSERT_TRUE(
            folder.WriteBytes("Media/Tessra.MSF", MsfWriter::Bytes(bytes.begin(), bytes.begin() + keep)));
        std::string reached;
        testing::internal::CaptureStderr();
        const int code = PlayThrough(reached);
        const std::string err = testing::internal::GetCapturedStderr();
        // Both outcomes are accepted, but each has to be complete: a full play-through, or one
        // message box and the reason on stderr.
        if (code == 0) {
            EXPECT_EQ(reached, "8198") << keep;
        } else {
            // Cut inside its directory, the file cannot be opened at all.
            EXPECT_EQ(platform::headless::MessageBoxes().size(), 1u) << keep;
            EXPECT_NE(err.find("could not be opened"), std::string::npos) << keep;
        }
    }
}

} // namespace
