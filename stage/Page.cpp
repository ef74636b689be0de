/*
 * Runs a screen through opening, building, releasing and closing, with empty hooks for subclasses
 * to fill. Open and Rebuild put the page in theCurrentPage around Build, so objects made there
 * attach to it. contentsReleased records whether the page is without contents, and keeps
 * ReleaseContents from destroying them twice.
 */
#include "stage/Page.h"

Page* theCurrentPage = nullptr;

namespace {

// Makes a page the current page for a scope; the outer one comes back after.
class CurrentPageScope {
public:
    explicit CurrentPageScope(Page* page) : previous(theCurrentPage) { theCurrentPage = page; }
    ~CurrentPageScope() { theCurrentPage = previous; }
    CurrentPageScope(const CurrentPageScope&) = delete;
    CurrentPageScope& operator=(const CurrentPageScope&) = delete;

private:
    Page* previous;
};

} // namespace

// Outside a build theCurrentPage is null, so a new page stays unattached until Open.
Page::Page() : SceneObject(PageClassId, 0, 0, 0, 0, 0, 0, CurrentPageParent()) {
    shown = false;
    clipsChildren = false;
}

Page::~Page() {
    if (theCurrentPage == this) {
        theCurrentPage = nullptr;
    }
}

bool Page::Open(View* parent, bool deferBuild) {
    if (opened) {
        return false;
    }
    if (parent) {
        AttachTo(parent, this);
    }
    {
        CurrentPageScope current(this);
        OnBeforeBuild();
        if (!deferBuild) {
            Build();
        }
    }
    // A deferred page counts as released, so the first RebuildIfReleased builds it if keepAlive is
    // set.
    contentsReleased = deferBuild;
    opened = true;
    return true;
}

void Page::Build() {}

void Page::OnBeforeBuild() {}

void Page::DestroyContents() {}

void Page::OnClose() {}

void Page::ReleaseContents() {
    if (contentsReleased) {
        return;
    }
    SetShown(false, false);
    DestroyContents();
    contentsReleased = true;
}

void Page::RebuildIfReleased() {
    if (keepAlive && contentsReleased) {
        Rebuild();
    }
}

void Page::Rebuild() {
    contentsReleased = false;
    CurrentPageScope current(this);
    Build();
}
