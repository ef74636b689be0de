#pragma once

#include "framework/Mutex.h"

// Serialises preloading and the opening and closing of the output device.
Mutex& SoundLock();
