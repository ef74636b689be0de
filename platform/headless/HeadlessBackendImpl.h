/*
 * Declares the in-memory backend with its state open, so that the test controls can set the script
 * and read the logs directly, while the window layer uses it through the Backend interface.
 */
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "platform/Backend.h"
#include "platform/InputTranslator.h"
#include "platform/headless/HeadlessBackend.h"

namespace platform {

class HeadlessBackend final : public Backend {
public:
    static HeadlessBackend& Get();
    void Reset();
    void Deliver(const SDL_Event& event);

    BackendKind Kind() const override { return BackendKind::Headless; }
    void Poll(bool mayWait) override;
    void WaitForEvents() override;
    void Present() override;
    bool CreateNative(Window& window) override;
    void DestroyNative(Window& window) override;
    void SyncPlacement(Window& window) override;
    void SyncVisibility(Window& window) override;
    void SyncTopmost(Window& window) override;
    void SyncTitle(Window& window) override;
    void Raise(Window& window) override;
    void Focus(Window& window) override;
    void ShowCursorShape(int id) override;
    void Capture(Window* window) override;
    bool QueryPointer(Point& screen) override;
    ScreenMode DesktopMode() override;
    bool TrySetMode(const ScreenMode& mode) override;
    void RestoreMode() override;
    int ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                       uint32_t type) override;

    ScreenMode desktop{640, 480, 16};
    std::vector<ScreenMode> modes;
    // Keyed by poll number; several events may share one poll.
    std::multimap<uint64_t, SDL_Event> scheduled;
    // Tick and event, unsorted; an entry is removed when it is delivered.
    std::vector<std::pair<uint32_t, SDL_Event>> timed;
    // In microseconds; zero or less leaves the clock alone.
    int64_t clockStep = 0;
    std::function<void(uint64_t)> hook;
    // Number of the next poll, starting from 0.
    uint64_t polls = 0;
    std::vector<headless::RecordedMessageBox> boxes;
    bool boxesFail = false;
    std::vector<int> cursors;
    bool captured = false;
    int presents = 0;
    // Keeps input state between events, so Reset must clear it too.
    InputTranslator translator;
};

} // namespace platform
