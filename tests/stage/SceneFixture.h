/*
 * Provides a scene that runs without a real window and writes down what happens to it. A Scene
 * joins a FakeHost to a PageContainer root, and LogObjects are hung below that root by the tests.
 * Host calls and object handlers append lines to the one global log, so a test can check the order
 * of events across objects and host. Constructing a Scene empties the log, and destroying it
 * resets the global captured, dragged and focused views.
 */
#pragma once

#include "graphics/Surface.h"
#include "stage/PageContainer.h"
#include "stage/SceneObject.h"

#include <memory>
#include <string>
#include <vector>

namespace scenetest {

// Everything the scene did, in order: draws, input handlers, window calls.
inline std::vector<std::string> theLog;

// The order is top, left, bottom, right: a rect at x 10, y 20 with width 30 and height 40 reads
// "20,10,60,40".
inline std::string RectText(const Rect& r) {
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right);
}

// Lines of the log that start with prefix.
inline std::vector<std::string> LogLines(const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : theLog) {
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test that doesn't scan the line. An empty prefix matches every line.
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A window stand-in: an optional 640x480 offscreen buffer and recorded ports, copies and regions.
class FakeHost : public ViewHost {
public:
    explicit FakeHost(bool withBuffer = true) {
        if (withBuffer) {
            buffer = std::make_unique<Surface>(Rect::FromXywh(0, 0, 640, 480), 16);
        }
    }
    StageWindow* Window() override { return nullptr; }
    Surface* CurrentBuffer() override { return buffer.get(); }
    Rect ClientRect() override { return Rect::FromXywh(0, 0, 640, 480); }
    DrawPort* OpenPort(Surface* onBuffer) override {
        theLog.push_back(onBuffer ? "port buffer" : "port window");
        // The port is only the address of a char member, a non-null mark that differs for buffer
        // and window. It must never be dereferenced, so objects drawn through this host have to
        // leave the port alone, as LogObject does.
        return reinterpret_cast<DrawPort*>(onBuffer ? &bufferPort : &windowPort);
    }
    void ClosePort(DrawPort*) override { theLog.push_back("close port"); }
    void CopyToWindow(Surface*, const Rect& r) override { theLog.push_back("copy " + RectText(r)); }
    bool InvalidateRect(const Rect& r) override {
        theLog.push_back("invalidate " + RectText(r));
        return true;
    }
    bool ValidateRect(const Rect& r) override {
        theLog.push_back("validate " + RectText(r));
        return true;
    }
    void CaptureMouse() override { theLog.push_back("capture"); }
    bool FillRect(DrawPort*, const Rect& r, const Rgb&) override {
        theLog.push_back("fill " + RectText(r));
        return true;
    }

    // Stays null when the host is made without a buffer, and CurrentBuffer then returns null.
    std::unique_ptr<Surface> buffer;
    char bufferPort = 0;
    char windowPort = 0;
};

// A scene object that logs what reaches it and answers input as told.
class LogObject : public SceneObject {
public:
    LogObject(std::string name, int left, int top, int width, int height, View* parent, int z = 0,
              int id = 100)
        : SceneObject(0x200, id, left, top, z, width, height, parent), name(std::move(name)) {}
    // The name is read at the moment of deletion, so a rename made earlier shows up in the log.
    ~LogObject() override { theLog.push_back("~" + name); }

    // The rect is dereferenced, so this Draw needs a non-null one.
    void Draw(DrawPort*, const Rect* r) override { theLog.push_back("draw " + name + " " + RectText(*r)); }
    bool OnMouseDown(InputEvent*) override {
        theLog.push_back("down " + name);
        if (captures) {
            // Sets the global directly and does not go through the host, so this handler adds no
            // "capture" line to the log.
            theCapturedView = this;
        }
        return takesMouse;
    }
    bool OnMouseUp(InputEvent*) override {
        theLog.push_back("up " + name);
        // Answers true whatever takesMouse says; that switch covers only mouse down and move.
        return true;
    }
    bool OnMouseMove(InputEvent*) override {
        theLog.push_back("move " + name);
        return takesMouse;
    }
    bool OnKeyDown(KeyEvent*) override {
        theLog.push_back("key " + name);
        return takesKeys;
    }
    void OnShownChanged() override { theLog.push_back("shown " + name); }
    bool OnEvent(EventCode code, intptr_t, EventNode*) override {
        // Logs the event code as a number, so expected lines hold values such as 21 for
        // EventCode::Command.
        theLog.push_back("event " + name + " " + std::to_string(int(code)));
        return answersEvents;
    }

    std::string name;
    bool takesMouse = true;
    bool captures = false;
    bool takesKeys = false;
    bool answersEvents = false;
};

// A window root over a fake host.
struct Scene {
    explicit Scene(bool withBuffer = true) : host(withBuffer) {
        root.rect = Rect::FromXywh(0, 0, 640, 480);
        root.SetHost(&host);
        // Cleared last, so nothing logged while the root was being set up reaches the test.
        theLog.clear();
    }
    ~Scene() {
        // These globals outlive the scene. The body runs before the members are destroyed, so the
        // root goes down with none of them set.
        theCapturedView = nullptr;
        theDraggedView = nullptr;
        theFocusedView = nullptr;
    }
    // Declared before root, so it is built first and destroyed last; the pointer given to SetHost
    // stays valid for the root's whole life.
    FakeHost host;
    PageContainer root{0x700, 1};
};

} // namespace scenetest
