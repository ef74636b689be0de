/*
 * Keeps a scene's pages as child views and switches between them. OpenPage looks a page up by id
 * or has CreatePage make, open and attach it; ActivatePage then deals with the old page before
 * showing the new one. ClosePage and ActivatePage keep activePage in step, and a failed creation
 * sends the old page through RestorePage.
 */
#include "stage/PageContainer.h"

#include "platform/Cursor.h"
#include "stage/ClassRegistry.h"
#include "stage/Page.h"

PageContainer::PageContainer(int classId, int id) : View(classId, id, 0, 0, 0, 0, 0) {}

PageContainer::~PageContainer() {
    while (View* child = FirstChildView()) {
        if (Page* page = dynamic_cast<Page*>(child)) {
            ClosePage(page);
        } else {
            child->Dispose();
        }
    }
    activePage = nullptr;
    queries.Detach();
    events.Detach();
}

Page* PageContainer::FindPage(int pageId) const {
    for (View* child = FirstChildView(); child; child = child->NextView()) {
        if (child->id == pageId) {
            // An id match that is not a page is passed over and the search goes on.
            if (Page* page = dynamic_cast<Page*>(child)) {
                return page;
            }
        }
    }
    return nullptr;
}

Page* PageContainer::OpenPage(int classId, int pageId, bool closeOld) {
    Page* page = FindPage(pageId);
    if (!page) {
        SetCursorById(platform::IDC_WAIT);
        // Remembered because building the new page may run code that closes this one; ClosePage
        // then clears activePage and the comparison below fails.
        Page* previous = activePage;
        if (previous) {
            previous->ReleaseContents();
        }
        page = CreatePage(classId, pageId, this, false);
        SetCursorById(platform::IDC_ARROW);
        if (!page) {
            // Left hidden and empty, the old screen could no longer be used or closed.
            if (previous && previous == activePage) {
                RestorePage(previous);
            }
            return nullptr;
        }
    }
    // Either flag is enough to close the old page. closePrevious starts out true, so passing false
    // alone does not keep it.
    ActivatePage(page, closeOld || closePrevious);
    return page;
}

void PageContainer::RestorePage(Page* page) {
    if (page->contentsReleased) {
        page->Rebuild();
    }
    page->SetShown(true, false);
    if (page->IsShownInTree()) {
        page->Redraw(nullptr, nullptr, false, true);
        page->Validate();
    }
}

void PageContainer::ActivatePage(int pageId, bool closeOld) {
    if (Page* page = FindPage(pageId)) {
        ActivatePage(page, closeOld);
    }
}

void PageContainer::ActivatePage(Page* page, bool closeOld) {
    // Activating the active page again skips this and goes straight to the rebuild check and
    // redraw.
    if (activePage && activePage->id != page->id) {
        Page* old = activePage;
        if (!closeOld) {
            old->SetShown(false, false);
        } else if (old->keepAlive) {
            old->ReleaseContents();
        } else if (old->id != 0) {
            ClosePage(old);
        }
    }
    activePage = page;
    // Rebuilt before it is shown, so the redraw below finds the contents in place.
    page->RebuildIfReleased();
    page->SetShown(true, false);
    if (page->IsShownInTree()) {
        page->Redraw(nullptr, nullptr, false, true);
        page->Validate();
    }
}

void PageContainer::ClosePage(int pageId) {
    if (Page* page = FindPage(pageId)) {
        ClosePage(page);
    }
}

void PageContainer::ClosePage(Page* page) {
    // Cleared first, so that the hooks below do not find a closing page as the active one.
    if (page == activePage) {
        activePage = nullptr;
    }
    if (!page->contentsReleased) {
        page->DestroyContents();
    }
    // Runs after the contents are gone, so an override cannot rely on the page's objects.
    page->OnClose();
    // During input the page leaves the trees now and is deleted once the input is handled.
    page->Dispose();
}

bool PageContainer::OnEvent(EventCode, intptr_t, EventNode*) {
    return false;
}

bool PageContainer::Query(QueryCode, intptr_t, intptr_t, intptr_t*) {
    return false;
}

Page* CreatePage(int classId, int pageId, PageContainer* container, bool deferBuild) {
    ClassRegistry* registry = ClassRegistry::Current();
    ClassRecord* record = registry ? registry->Find(classId) : nullptr;
    if (!record) {
        return nullptr;
    }
    PropertySink* made = registry->CreateObject(record, nullptr, nullptr);
    if (!made) {
        return nullptr;
    }
    Page* page = dynamic_cast<Page*>(made);
    if (!page) {
        // Not a page: it cannot live in a container.
        if (record->destroy) {
            record->destroy(made, false);
        } else {
            delete made;
        }
        return nullptr;
    }
    // Set before Open, so that Build already sees the final id.
    page->id = pageId;
    page->classId = classId;
    page->Open(container, deferBuild);
    return page;
}
