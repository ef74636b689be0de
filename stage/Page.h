#pragma once

#include "stage/SceneObject.h"

class PageContainer;

constexpr int PageClassId = 0x11a;

// A screen: a hidden-at-first scene object whose subclass builds its contents on demand and lives
// as a child of a PageContainer.
class Page : public SceneObject {
public:
    Page();
    ~Page() override;

    Page* GetPage() override { return this; }

    // Attaches to parent (when given) and builds, unless deferBuild; false when already opened.
    virtual bool Open(View* parent, bool deferBuild);
    // A screen creates its objects here (parent CurrentPageParent() lands them on this page).
    virtual void Build();
    virtual void OnBeforeBuild();
    // A screen deletes its objects here (DestroyChildren deletes them safely during input).
    virtual void DestroyContents();
    virtual void OnClose();
    // Hides the page and destroys its contents, once.
    virtual void ReleaseContents();
    // Builds a keepAlive page again whose contents were released.
    virtual void RebuildIfReleased();
    virtual void Hook() {}
    virtual void Hook(intptr_t) {}

    // Builds the contents again with this page as the current page.
    void Rebuild();

    bool opened = false;
    bool keepAlive = false;
    bool contentsReleased = true;
};

// The page whose Build is running, or null.
extern Page* theCurrentPage;
