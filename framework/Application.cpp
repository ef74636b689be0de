#include "framework/Application.h"

#include "platform/Clock.h"
#include "platform/CpuFeatures.h"
#include "platform/Cursor.h"
#include "platform/Input.h"
#include "platform/Messages.h"
#include "platform/SingleInstance.h"

Application* theApp = nullptr;
bool theQuickTimeStarted = false;

namespace {

constexpr uint32_t StartMessage = platform::WM_USER + 1;

// Stands in for the cursor setting of the scene objects until they exist.
void ShowCursorById(int id) {
    const platform::Cursor* cursor = platform::LoadCursor(id);
    platform::SetCursor(cursor ? cursor : platform::LoadCursor(platform::IDC_ARROW));
}

} // namespace

Application::Application(const char* programTitle)
    : title(128), rootTasks(0, true, true, nullptr), programTitle(programTitle ? programTitle : "") {
    theRootTasks = &rootTasks;
    ShowCursorById(platform::IDC_WAIT);
    StartQuickTime();
    started = true;
    theApp = this;
}

Application::~Application() {
    Application::Shutdown();
    if (theApp == this) {
        theApp = nullptr;
    }
}

bool Application::InitInstance() {
    // Three-dimensional dialog controls need no set-up here. The running copy is found by its
    // instance lock, not by a window title that any other window may carry; the platform has it
    // restore and raise its own window when asked.
    if (!platform::AcquireSingleInstance(programTitle)) {
        platform::SignalRunningInstance(programTitle);
        platform::PostQuitMessage(0);
        return true;
    }
    holdsInstanceLock = true;
    title.AssignText(programTitle);
    if (!StartUp()) {
        return false;
    }
    PostToWindow(GetMainWindow(), StartMessage, 0, 0);
    return true;
}

int Application::Run() {
    ShowCursorById(platform::IDC_ARROW);
    return platform::AppShell::Run();
}

bool Application::PreTranslateMessage(platform::Message& msg) {
    Tick();
    return platform::AppShell::PreTranslateMessage(msg);
}

bool Application::OnIdle(long) {
    Tick();
    if (mainWindow) {
        SendTickToMainWindow(platform::TickCount());
    }
    return true;
}

int Application::ExitInstance() {
    Shutdown();
    // The run is over: a later start may become the running instance.
    if (holdsInstanceLock) {
        holdsInstanceLock = false;
        platform::ReleaseSingleInstance();
    }
    return platform::AppShell::ExitInstance();
}

void Application::Quit() {
    PostToWindow(GetMainWindow(), platform::WM_QUIT, 0, 0);
}

bool Application::StartUp() {
    return true;
}

void Application::Shutdown() {
    if (!started) {
        return;
    }
    started = false; // first, so that a task torn down below cannot start a second shutdown
    if (displayCreated) {
        DestroyDisplay();
    }
    rootTasks.RemoveAll();
    StopQuickTime();
    DeleteOwnedObject();
    if (soundStarted) {
        StopSound();
    }
}

void Application::Tick() {
    ++tickCounter;
    rootTasks.Step(static_cast<int>(tickCounter));
}

void Application::Activate(bool) {}

void Application::CreateDisplay(bool, bool, int, int, int, bool, int, int, int, int) {
    displayCreated = true;
}

void Application::DestroyDisplay() {
    displayCreated = false;
}

void Application::DeleteOwnedObject() {
    OwnedObject* owned = ownedObject;
    ownedObject = nullptr;
    delete owned;
}

void Application::StartSound(const SampleFormat&, int, int) {
    soundStarted = true;
}

void Application::StopSound() {
    soundStarted = false;
}

void Application::PostToWindow(platform::Window* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) {
    if (window) {
        platform::PostMessage(window, message, wParam, lParam);
    }
}

void Application::SendTickToMainWindow(uint32_t) {}

bool StartQuickTime() {
    // The movie toolkit is not used on this platform: its start always succeeds.
    theQuickTimeStarted = true;
    return theQuickTimeStarted;
}

void StopQuickTime() {
    theQuickTimeStarted = false;
}

Point& GetCursorPosition(Point& out, const platform::Window* window) {
    platform::Point screen;
    platform::GetCursorPos(screen);
    const platform::Point p = window ? platform::ScreenToClient(window, screen) : screen;
    out.x = p.x;
    out.y = p.y;
    return out;
}

int GetCpuClass() {
    return platform::CpuClass();
}

bool HasMmx() {
    return platform::CpuHasMmx();
}
