/*
 * Asks the X server for an atom by name and blocks until the reply comes.
 */
#include "platform/x11/atoms.h"

#include <cstdlib>
#include <cstring>

namespace zarvel::platform {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    // Copied out first, because the reply is heap memory the caller must free.
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace zarvel::platform
