#pragma once

#include "stage/TreeNode.h"
#include "stage/View.h"

class Page;
class PageContainer;

// The root of a window's scene: keeps one page active and shown at a time. It is the root of its
// own event and query trees; a derived root answers their events and queries through OnEvent and
// Query.
class PageContainer : public View {
public:
    PageContainer(int classId, int id);
    // Closes every page.
    ~PageContainer() override;

    // The page with pageId, created through the class registry when there is none, then activated.
    // Null when it cannot be created; the page that was active is then shown again.
    Page* OpenPage(int classId, int pageId, bool closePrevious);
    void ClosePage(int pageId);
    // Pages are always destroyed when closed; the flag is there for callers that say so.
    void ClosePage(int pageId, bool destroy) {
        (void)destroy;
        ClosePage(pageId);
    }
    void ActivatePage(int pageId, bool closePrevious);
    // The direct child page with this id.
    Page* FindPage(int pageId) const;

    ViewHost* GetHost() override { return host; }
    EventNode* Events() override { return &events; }
    QueryNode* Queries() override { return &queries; }

    virtual bool OnEvent(EventCode code, intptr_t data, EventNode* sender);
    virtual bool Query(QueryCode code, intptr_t a, intptr_t b, intptr_t* out);

    // The window that hosts this root (null when none).
    void SetHost(ViewHost* windowHost) { host = windowHost; }

    Page* activePage = nullptr;
    bool closePrevious = true;

protected:
    void ClosePage(Page* page);
    void ActivatePage(Page* page, bool closePrevious);

private:
    // The root's nodes hand their messages to the container.
    class RootEvents : public EventNode {
    public:
        explicit RootEvents(PageContainer& owner) : owner(owner) {}
        bool OnEvent(EventCode code, intptr_t data, EventNode* sender) override {
            return owner.OnEvent(code, data, sender);
        }

    private:
        PageContainer& owner;
    };
    class RootQueries : public QueryNode {
    public:
        explicit RootQueries(PageContainer& owner) : owner(owner) {}
        bool Query(QueryCode code, intptr_t a, intptr_t b, intptr_t* out) override {
            return owner.Query(code, a, b, out);
        }

    private:
        PageContainer& owner;
    };

    // Shows, draws and validates the page that stayed active after a failed open.
    void RestorePage(Page* page);

    RootEvents events{*this};
    RootQueries queries{*this};
    ViewHost* host = nullptr;
};

// Creates a page of a registered class, gives it its id and opens it in the container.
Page* CreatePage(int classId, int pageId, PageContainer* container, bool deferBuild);
