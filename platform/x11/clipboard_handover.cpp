#include "platform/x11/clipboard_handover.h"

#include "platform/x11/atoms.h"
#include "platform/x11/display.h"
#include "platform/x11/image_offer.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace zarvel::platform {

namespace {

xcb_window_t selectionOwner(xcb_connection_t* connection, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    free(reply);
    return owner;
}

// Hears the manager's answer to the request to save: a selection notify
// for the window that asked.
class AnswerWatch : public QAbstractNativeEventFilter {
public:
    AnswerWatch(xcb_window_t window, QEventLoop& loop) : window_(window), loop_(loop) {}
    bool answered = false;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY
            || static_cast<const xcb_selection_notify_event_t*>(message)->requestor != window_)
            return false;
        answered = true;
        loop_.quit();
        return true;
    }

private:
    xcb_window_t window_;
    QEventLoop& loop_;
};

// Runs the event loop until `done` or `deadline`, checking every few
// milliseconds: results from other threads arrive through it.
template <typename Done>
void runUntil(const QElapsedTimer& clock, qint64 deadline, Done done)
{
    while (!done() && clock.elapsed() < deadline) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

void handClipboardToManager(std::chrono::milliseconds budget)
{
    xcb_connection_t* connection = displayConnection();
    QClipboard* clipboard = QApplication::clipboard();
    if (!connection || !clipboard->ownsClipboard())
        return;
    const xcb_atom_t manager = knownAtom("CLIPBOARD_MANAGER");
    const xcb_window_t managerWindow = selectionOwner(connection, manager);
    if (managerWindow == XCB_NONE)
        return;
    QElapsedTimer clock;
    clock.start();
    const qint64 deadline = budget.count();

    // What the manager is to save: every format of a file copied, all of
    // them in memory; of an image, the formats whose bytes are ready, PNG
    // waited for a while if it is still being made.
    std::vector<xcb_atom_t> targets;
    if (const auto* offer = qobject_cast<const ImageOffer*>(clipboard->mimeData())) {
        const QString png = QStringLiteral("image/png");
        runUntil(clock, deadline / 2, [&] { return offer->fits(png); });
        for (const QString& type : ImageOffer::servedTypes())
            if (offer->fits(type))
                targets.push_back(knownAtom(type.toLatin1().constData()));
        if (targets.empty()) {
            clipboard->clear();
            return;
        }
    }

    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t property = knownAtom("ZARVEL_SAVE_TARGETS");
    // An empty list asks the manager for every target.
    if (targets.empty())
        xcb_delete_property(connection, window, property);
    else
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                            uint32_t(targets.size()), targets.data());
    xcb_convert_selection(connection, window, manager, knownAtom("SAVE_TARGETS"), property,
                          XCB_CURRENT_TIME);
    xcb_flush(connection);

    // The manager asks for each target meanwhile, answered as any paste is.
    QEventLoop loop;
    AnswerWatch watch(window, loop);
    qApp->installNativeEventFilter(&watch);
    const qint64 left = deadline - clock.elapsed();
    if (left > 0) {
        QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
        loop.exec();
    }
    qApp->removeNativeEventFilter(&watch);
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    // Once it has saved the clipboard, the manager owns it: the toolkit hears
    // so and lets go of its own. Not in time, the clipboard is let go of
    // here, unless it is the manager's already, which clearing would undo.
    runUntil(clock, deadline, [&] { return !clipboard->ownsClipboard(); });
    if (clipboard->ownsClipboard()
        && selectionOwner(connection, knownAtom("CLIPBOARD")) != managerWindow)
        clipboard->clear();
}

} // namespace zarvel::platform
