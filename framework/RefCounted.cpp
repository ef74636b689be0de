/*
 * Ends a shared resource's life with its last reference and lets list nodes hold such references.
 */
#include "framework/RefCounted.h"

#include <cassert>

int RefCounted::Release() {
    const int32_t remaining = count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    assert(remaining >= 0 && "released more often than referenced");
    if (remaining == 0) {
        // Called before the delete, since a base destructor can no longer reach a derived Unload.
        Unload();
        delete this;
    }
    return remaining;
}

int RefCounted::Load() {
    return 0;
}

void RefCounted::Unload() {}

void RefCounted::Purge() {
    if (loaded && purgeable) {
        Unload();
    }
}

RefNode::RefNode(RefCounted* object) : held(object) {
    if (held) {
        held->AddRef();
    }
}

RefNode::~RefNode() {
    if (held) {
        held->Release();
    }
}
