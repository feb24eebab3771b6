#pragma once

#include <xcb/xcb.h>

namespace zarvel::platform {

// The atom the server has for `name`, made if need be; XCB_ATOM_NONE when the
// server does not answer. A round trip.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

} // namespace zarvel::platform
