#pragma once

#include "framework/FileSpec.h"
#include "framework/MsfFile.h"
#include "framework/String.h"
#include "stage/Application.h"
#include "stage/ClassRegistry.h"
#include "stage/StageWindow.h"

#include <memory>
#include <string>
#include <vector>

// A test program on the stage: its page classes stand in for the program's while it lives, it
// opens a fixture container, makes the display with the container's palette, and shows a 640x480
// main window of type MainWindowType, centred on the screen.
template <class MainWindowType> class DemoApplication : public Application {
public:
    DemoApplication(const char* title, std::string containerPath, int paletteId)
        : Application(title), path(std::move(containerPath)), palette(paletteId),
          previous(ClassRegistry::Exchange(&registry, true)) {}
    ~DemoApplication() override {
        theMsfFile->Close();
        Shutdown();
        records.clear();
        ClassRegistry::Exchange(previous, true);
    }

    bool StartUp() override {
        if (!theMsfFile->Open(FileSpec(String(path.c_str())))) {
            return false;
        }
        CreateDisplay(false, false, palette, 1, 16, false, 0, 0, 0, 0);
        StartMore();
        return mainWindow != nullptr;
    }
    MainWindow* CreateMainWindow(const Rect& screen) override {
        const int left = (screen.left + screen.right - 640) / 2;
        const int top = (screen.top + screen.bottom - 480) / 2;
        return new MainWindowType(Rect::FromLtrb(left, top, left + 640, top + 480));
    }

    std::string path;

protected:
    template <class PageType> void AddPage(int classId) {
        records.push_back(std::make_unique<ClassRecord>(classId, 0, nullptr, nullptr,
                                                        &ConstructObject<PageType>, nullptr, nullptr));
    }
    // What a program starts after its display (its sound, say).
    virtual void StartMore() {}

private:
    int palette;
    ClassRegistry registry;
    ClassRegistry* previous;
    std::vector<std::unique_ptr<ClassRecord>> records;
};
