#include "platform/x11/visibility.h"

#include "platform/x11/display.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarvel::platform {

namespace {

// Watches by the X windows they follow, each under its window and, when
// another, its top-level window. Main thread only.
std::unordered_multimap<uint32_t, VisibilityWatch*>& watches()
{
    static std::unordered_multimap<uint32_t, VisibilityWatch*> byWindow;
    return byWindow;
}

void forget(uint32_t window, VisibilityWatch* watch)
{
    auto [first, last] = watches().equal_range(window);
    for (auto it = first; it != last; ++it)
        if (it->second == watch) {
            watches().erase(it);
            return;
        }
}

std::vector<VisibilityWatch*> watching(uint32_t window)
{
    std::vector<VisibilityWatch*> found;
    auto [first, last] = watches().equal_range(window);
    for (auto it = first; it != last; ++it)
        found.push_back(it->second);
    return found;
}

} // namespace

// Hears the visibility and unmap reports of followed windows among the
// toolkit's events, and leaves every event to the toolkit as well.
class VisibilityFilter : public QAbstractNativeEventFilter {
public:
    static void installOnce()
    {
        static VisibilityFilter filter;
        static const bool installed = (qGuiApp->installNativeEventFilter(&filter), true);
        (void)installed;
    }

    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
        case XCB_VISIBILITY_NOTIFY: {
            // Sent only on a change, and whenever the window becomes viewable:
            // after an unmap, the next report says how it came back.
            const auto* notify = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
            for (VisibilityWatch* watch : watching(notify->window))
                if (watch->window_ == notify->window)
                    watch->update(notify->state == XCB_VISIBILITY_FULLY_OBSCURED, false);
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            // A window whose ancestor is unmapped gets no report of its own.
            const auto* notify = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            for (VisibilityWatch* watch : watching(notify->window))
                watch->update(watch->obscured_, true);
            break;
        }
        default:
            break;
        }
        return false;
    }
};

VisibilityWatch::VisibilityWatch(std::function<void(bool)> changed) : changed_(std::move(changed)) {}

VisibilityWatch::~VisibilityWatch()
{
    forget(window_, this);
    if (topLevel_ != window_)
        forget(topLevel_, this);
}

void VisibilityWatch::follow(uint32_t window, uint32_t topLevel)
{
    if (window == window_ && topLevel == topLevel_)
        return;
    xcb_connection_t* connection = displayConnection();
    if (!connection || !window)
        return;
    forget(window_, this);
    if (topLevel_ != window_)
        forget(topLevel_, this);
    window_ = window;
    topLevel_ = topLevel;
    watches().emplace(window, this);
    if (topLevel && topLevel != window)
        watches().emplace(topLevel, this);
    VisibilityFilter::installOnce();
    update(false, false);

    // The toolkit selects unmaps (structure notifications) on its windows,
    // but not visibility reports: added to what it selects.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!attributes)
        return;
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

void VisibilityWatch::update(bool obscured, bool unmapped)
{
    const bool was = seen();
    obscured_ = obscured;
    unmapped_ = unmapped;
    if (seen() != was && changed_)
        changed_(seen());
}

} // namespace zarvel::platform
