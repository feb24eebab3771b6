#pragma once

#include <xcb/xcb.h>

namespace zarvel::platform {

// The atom the server has for `name`, made if need be; XCB_ATOM_NONE when the
// server does not answer. A round trip.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

// The atom for `name` on the toolkit's connection (display.h), asked of the
// server once and remembered for the rest of the process; XCB_ATOM_NONE
// without an X display or an answer, asked again next time. Main thread only.
xcb_atom_t knownAtom(const char* name);

} // namespace zarvel::platform
