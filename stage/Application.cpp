#include "stage/Application.h"

#include "graphics/Palette.h"
#include "platform/Clock.h"
#include "platform/CpuFeatures.h"
#include "platform/Cursor.h"
#include "platform/Input.h"
#include "platform/Messages.h"
#include "platform/SingleInstance.h"
#include "sound/RsxReader.h"
#include "sound/SampleDecoder.h"
#include "sound/SoundDevice.h"
#include "sound/SoundMixer.h"
#include "sound/WaveReader.h"
#include "stage/BackdropWindow.h"
#include "stage/DisplayMode.h"
#include "stage/Font.h"
#include "stage/StageStartup.h"
#include "stage/StageWindow.h"
#include "stage/TreeNode.h"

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
    StartStage();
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
    // A task whose event switches pages must not find its scene objects deleted under it.
    DispatchScope scope;
    ++tickCounter;
    rootTasks.Step(static_cast<int>(tickCounter));
}

void Application::Activate(bool active) {
    if (active) {
        ActivateSystemPalette(true);
        theDisplayMode.OnAppActivate(true);
        if (IsSoundEnabled()) {
            SetSoundDeviceOpen(true);
        }
        ShowAllWindows(true, true);
        if (mainWindow) {
            mainWindow->SetFocus();
        }
    } else {
        ShowAllWindows(false, false);
        if (IsSoundEnabled()) {
            SetSoundDeviceOpen(false);
        }
        theDisplayMode.OnAppActivate(false);
        ActivateSystemPalette(false);
    }
    if (mainWindow) {
        mainWindow->Root().Redraw(nullptr, nullptr, false, true);
    }
}

void Application::CreateDisplay(bool keepStaticColours, bool blackWhiteSystemColours, int paletteId,
                                int bufferCount, int bufferDepth, bool withBackdrop, int width, int height,
                                int bitsPerPixel, int) {
    displayCreated = true;
    SetSystemPaletteMode(keepStaticColours, blackWhiteSystemColours);
    const uint16_t entry = static_cast<uint16_t>(paletteId);
    Palette* palette =
        entry != 0 ? new Palette(static_cast<int>(entry)) : new Palette(PalettePreset::Default);
    if (palette->Count() > 0) {
        SetCurrentPalette(palette);
    }
    palette->Release();
    theDisplayMode.Init();
    if (withBackdrop) {
        backdropWindow = new BackdropWindow(4097, 8191, true, true, true);
        backdropWindow->Root().SetShown(true, false);
    }
    CreateMainWindow(theDisplayMode.ScreenRect());
    if (width * height != 0 || bitsPerPixel != 0) {
        if (!theDisplayMode.SetMode(width, height, bitsPerPixel, true) &&
            !theDisplayMode.SetMode(width, height, 0, true)) {
            theDisplayMode.SetMode(0, 0, bitsPerPixel, true);
        }
        if (mainWindow) {
            CentreOnScreen(*mainWindow);
        }
    }
    if (mainWindow) {
        mainWindow->CreateBuffers(bufferDepth, nullptr, bufferCount);
        mainWindow->BringToFront(false);
        mainWindow->Validate(nullptr);
    }
}

void Application::CentreOnScreen(StageWindow& window) {
    Rect w;
    window.GetWindowRect(w);
    const Rect s = theDisplayMode.ScreenRect();
    const int dy = (s.top + s.bottom - w.top - w.bottom) >> 1;
    const int dx = (s.left + s.right - w.left - w.right) >> 1;
    window.SetWindowRect(OffsetRect(w, dx, dy));
}

void Application::DestroyDisplay() {
    displayCreated = false;
    if (mainWindow) {
        PageContainer& pages = mainWindow->Root();
        while (View* first = pages.FirstChildView()) {
            const int id = first->id;
            pages.ClosePage(id, true);
            if (pages.FirstChildView() == first) {
                // Not a page the container lets go of: the display must still go.
                first->Dispose();
            }
        }
        pages.activePage = nullptr;
    }
    theDisplayMode.Restore();
    if (mainWindow) {
        delete mainWindow;
        SetMainWindow(nullptr);
    }
    // The palette in use is kept alive while the preset takes its place.
    Palette* kept = CurrentPalette();
    Palette* preset = new Palette(PalettePreset::Default);
    SetCurrentPalette(preset);
    preset->Release();
    delete backdropWindow;
    backdropWindow = nullptr;
    Font::FreeAll();
    // Dropping the current-palette reference through its owner, not by hand, leaves no dangling
    // current palette when someone else still holds the preset.
    SetCurrentPalette(nullptr);
    RestoreSystemPalette();
    // Only the reference taken above: converters, surfaces and readers may still hold theirs.
    if (kept) {
        kept->Release();
    }
}

void Application::DeleteOwnedObject() {
    OwnedObject* owned = ownedObject;
    ownedObject = nullptr;
    delete owned;
}

void Application::StartSound(const SampleFormat& format, int, int volumeLevels) {
    soundStarted = true;
    soundDevice = CreateSoundDevice(format);
    mixer = new SoundMixer(soundDevice, volumeLevels);
    RegisterSampleDecoder(new PcmDecoder);
    RegisterSoundFileReader(new RsxReader);
    RegisterSoundFileReader(new WaveReader);
}

void Application::StopSound() {
    soundStarted = false;
    delete mixer;
    mixer = nullptr;
    delete soundDevice;
    soundDevice = nullptr;
}

void Application::PostToWindow(platform::Window* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) {
    if (window) {
        platform::PostMessage(window, message, wParam, lParam);
    }
}

void Application::SendTickToMainWindow(uint32_t tickCount) {
    DispatchScope scope;
    if (EventNode* events = mainWindow ? mainWindow->Root().Events() : nullptr) {
        events->SendFrontToBack(static_cast<int>(EventCode::Tick), static_cast<intptr_t>(tickCount), 0);
    }
}

bool StartQuickTime() {
    // The movie toolkit is not used on this platform: its start always succeeds.
    theQuickTimeStarted = true;
    return theQuickTimeStarted;
}

void StopQuickTime() {
    theQuickTimeStarted = false;
}

Point& GetCursorPosition(Point& out, const platform::Window* window) {
    Point screen;
    platform::GetCursorPos(screen);
    const Point p = window ? platform::ScreenToClient(window, screen) : screen;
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
