#pragma once

#include "framework/Geometry.h"
#include "framework/String.h"
#include "framework/Task.h"
#include "platform/AppShell.h"

#include <cstddef>
#include <cstdint>

class MainWindow;
class StageWindow;
class BackdropWindow;
class SoundDevice;
class SoundMixer;
class SampleFormat;

namespace platform {
class Window;
}

// The framework's application object: owns the root task group, the main window and the sound
// output, and makes the message pump the frame loop (every message and every idle pass steps the
// tasks; every idle pass ticks the main window's scene).
class Application : public platform::AppShell {
public:
    // The title stands for the executable's title resource.
    explicit Application(const char* programTitle = DefaultTitle);
    ~Application() override;

    static constexpr const char* DefaultTitle = "Tessra";

    bool InitInstance() override;
    int Run() override;
    bool PreTranslateMessage(platform::Message& msg) override;
    bool OnIdle(long count) override;
    int ExitInstance() override;

    virtual void Quit();
    virtual bool StartUp();
    // Tears down what start-up set up; runs once.
    virtual void Shutdown();
    virtual void Tick();
    virtual void Activate(bool active);
    virtual void CreateDisplay(bool keepStaticColours, bool blackWhiteSystemColours, int paletteId,
                               int bufferCount, int bufferDepth, bool withBackdrop, int width, int height,
                               int bitsPerPixel, int reserved);
    virtual void DestroyDisplay();
    virtual MainWindow* CreateMainWindow(const Rect& screen) = 0;
    virtual void AfterStartUp(int) {}
    virtual void DeleteOwnedObject();
    virtual void StartSound(const SampleFormat& format, int reserved, int volumeLevels);
    virtual void StopSound();

    // Sets mainWindow and the shell's main-window pointer. A template so that this header needs
    // only a declaration of MainWindow; it is instantiated where the window type is complete.
    template <class Window = MainWindow> void SetMainWindow(Window* window) {
        mainWindow = window;
        platform::AppShell::SetMainWindow(window);
    }
    void SetMainWindow(std::nullptr_t) {
        mainWindow = nullptr;
        platform::AppShell::SetMainWindow(nullptr);
    }
    // Posts to the window; nothing when it is null.
    static void PostToWindow(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    MainWindow* mainWindow = nullptr;
    BackdropWindow* backdropWindow = nullptr;
    bool started = false;
    // Unsigned: it wraps after 2^32 passes instead of overflowing; tasks see it as int.
    uint32_t tickCounter = 0;
    String title;
    TaskGroup rootTasks;
    // An object the application owns; deleted by DeleteOwnedObject.
    struct OwnedObject {
        virtual ~OwnedObject() = default;
    };
    OwnedObject* ownedObject = nullptr;
    SoundDevice* soundDevice = nullptr;
    SoundMixer* mixer = nullptr;

protected:
    // The single-instance key and the default window title.
    const char* programTitle;
    // What start-up has set up, so that shutdown (also after a failed or refused start) tears down
    // only that.
    bool displayCreated = false;
    bool soundStarted = false;
    bool holdsInstanceLock = false;

    // Moves the window to the middle of the screen.
    static void CentreOnScreen(StageWindow& window);

private:
    // Sends EventCode::Tick with the tick count through the main window's scene tree.
    void SendTickToMainWindow(uint32_t tickCount);
};

extern Application* theApp;
extern bool theQuickTimeStarted;

bool StartQuickTime();
void StopQuickTime();
// The pointer position, in the window's client coordinates when a window is given.
Point& GetCursorPosition(Point& out, const platform::Window* window);
// 0x40000 (386), 0x80000 (486), 0x100000 (586 and later), else 0.
int GetCpuClass();
bool HasMmx();
