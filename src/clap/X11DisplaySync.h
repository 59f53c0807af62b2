#pragma once

namespace orvel
{

/** Sends everything the framework has queued on its X display connection and waits until the
    server has handled it. A window the framework just created exists for other connections (a
    plug-in's own, say) only after this: handing its id over earlier lets them fail on it. */
void syncFrameworkDisplay();

/** Whether Xlib holds events it has already read off the framework's display connection, asked
    of Xlib's own queue (no round trip, no read from the socket); what is still buffered for the
    server is sent first. False without a display. */
bool frameworkDisplayHoldsReadEvents();

} // namespace orvel
