#pragma once

namespace platform::detail {

// When the X display goes away, Xlib ends the process from inside its own call and the objects
// destroyed on the way out talk to the dead display again, which never returns. This makes the
// program end at once instead, with a message on standard error. No-op unless SDL runs on X11.
void EndOnDisplayLoss();

} // namespace platform::detail
