/*
 * Turns atom names into the X server's ids: one function asks over a given connection, the other
 * looks in a process-wide map first.
 */
#include "platform/x11/atoms.h"

#include "platform/x11/display.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace zarvel::platform {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    // libxcb leaves the reply to the caller to free, so the atom is copied out first.
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_atom_t knownAtom(const char* name)
{
    // The transparent comparator lets find take a string_view, so a hit builds no std::string.
    static std::map<std::string, xcb_atom_t, std::less<>> known;
    if (const auto it = known.find(std::string_view(name)); it != known.end())
        return it->second;
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = internAtom(connection, name);
    if (atom != XCB_ATOM_NONE)
        known.emplace(name, atom);
    return atom;
}

} // namespace zarvel::platform
