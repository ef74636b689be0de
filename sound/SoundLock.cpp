#include "sound/SoundLock.h"

Mutex& SoundLock() {
    // Built on first use, so that static initialisers of other files may take it too.
    static Mutex lock;
    return lock;
}
