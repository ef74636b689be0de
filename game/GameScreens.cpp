#include "game/GameScreens.h"

#include "game/GameWindow.h"
#include "game/HighScoreTable.h"
#include "stage/Application.h"
#include "stage/ClassRegistry.h"

// The screens' objects come with the scene objects; until then the screens are empty pages that
// already lead from one to the next.

namespace {

constexpr int FirstThumbnailId = 14372;
constexpr int VideoCount = 10;
constexpr int BackId = 14368;

intptr_t AskWindow(Page& page, QueryCode code) {
    return static_cast<QueryNode&>(page).Ask(code);
}

void OpenScreen(Page& page, int classId, int pageId) {
    if (auto* root = dynamic_cast<PageContainer*>(page.RootView())) {
        root->OpenPage(classId, pageId, true);
    }
}

void QuitGame() {
    if (theApp) {
        theApp->Quit();
    }
}

} // namespace

String* FormatTime(int ms) {
    auto* text = new String(128);
    if (ms != HighScoreTable::EmptyScore) {
        AppendTime(*text, ms);
    }
    return text;
}

void IntroScreen::Build() {}

void IntroScreen::DestroyContents() {
    DestroyChildren(static_cast<View*>(this));
}

void VideoChoiceScreen::Build() {}

void VideoChoiceScreen::DestroyContents() {
    DestroyChildren(static_cast<View*>(this));
}

bool VideoChoiceScreen::OnEvent(EventCode code, intptr_t data, EventNode*) {
    if (code != EventCode::Command) {
        return false;
    }
    if (data >= FirstThumbnailId && data < FirstThumbnailId + VideoCount) {
        if (auto* index = reinterpret_cast<int32_t*>(AskWindow(*this, QueryCode::VideoIndex))) {
            *index = static_cast<int32_t>(data - FirstThumbnailId);
        }
        OpenScreen(*this, GameScreen::BoardClass, GameScreen::BoardPage);
    }
    return true;
}

void BoardScreen::Build() {}

void BoardScreen::DestroyContents() {
    running = false;
    DestroyChildren(static_cast<View*>(this));
}

bool BoardScreen::OnEvent(EventCode, intptr_t, EventNode*) {
    return false;
}

void HighScoreScreen::Build() {}

void HighScoreScreen::DestroyContents() {
    DestroyChildren(static_cast<View*>(this));
}

bool HighScoreScreen::OnEvent(EventCode code, intptr_t data, EventNode*) {
    if (code != EventCode::ButtonDown) {
        return false;
    }
    if (data == BackId) {
        OpenScreen(*this, GameScreen::BoardClass, GameScreen::BoardPage);
    }
    return true;
}

void GoodbyeScreen::Build() {}

void GoodbyeScreen::DestroyContents() {
    DestroyChildren(static_cast<View*>(this));
}

bool GoodbyeScreen::OnEvent(EventCode code, intptr_t data, EventNode*) {
    if (code == EventCode::Tick) {
        const auto now = static_cast<uint32_t>(data);
        if (!ticked) {
            ticked = true;
            firstTick = now;
            return false;
        }
        if (now - firstTick > QuitAfterMs) {
            QuitGame();
            return true;
        }
        return false;
    }
    if (code == EventCode::PictureClicked) {
        QuitGame();
        return true;
    }
    return false;
}

void RegisterGameScreens() {
    RegisterClass<BoardScreen>(GameScreen::BoardClass);
    RegisterClass<HighScoreScreen>(GameScreen::HighScoreClass);
    RegisterClass<GoodbyeScreen>(GameScreen::GoodbyeClass);
    RegisterClass<IntroScreen>(GameScreen::IntroClass);
    RegisterClass<VideoChoiceScreen>(GameScreen::VideoChoiceClass);
}
