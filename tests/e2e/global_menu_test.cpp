// Where the desktop shows a global menu bar, the windows hand their menus to
// it over D-Bus, and still grow no menu bar inside.
#include "tests/support/animation_fixtures.h"
#include "tests/support/event_loop.h"
#include "tests/support/started_zarvel.h"
#include "tests/support/x_session.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>

#include <algorithm>

#include <gtest/gtest.h>

namespace zarvel::xtest {
namespace {

// Stands in for the desktop's app-menu registrar: records which window
// registered which exported menu.
class FakeRegistrar : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.AppMenu.Registrar")

public:
    struct Registration {
        uint window = 0;
        QString service;
        QString path;
    };
    std::vector<Registration> registered;

public slots:
    void RegisterWindow(uint windowId, const QDBusObjectPath& menuPath)
    {
        registered.push_back({windowId, message().service(), menuPath.path()});
    }
    void UnregisterWindow(uint) {}
};

class GlobalMenu : public ZarvelTest {};

TEST_F(GlobalMenu, EachWindowExportsTheFourMenusToTheRegistrar)
{
    // A session bus of our own.
    auto bus = Child::spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(bus->waitForOutput("\n", 10s));
    const std::string address = bus->output().substr(0, bus->output().find('\n'));

    FakeRegistrar registrar;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(address), "registrar");
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.registerObject("/com/canonical/AppMenu/Registrar", &registrar,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService("com.canonical.AppMenu.Registrar"));
    }

    // Two windows: the second is made once the first has settled whether
    // bars are exported.
    const std::string first = test::writeAnimation("global.gif", 2, 10, 120, 90);
    const std::string second = test::writeAnimation("global-2.gif", 2, 10, 120, 90);
    auto app = launchZarvel({first, second}, {{"DBUS_SESSION_BUS_ADDRESS", address}});
    ASSERT_NE(app, nullptr);
    // This process answers the registrar's calls, so it keeps its own event
    // loop running while it waits.
    std::vector<WindowId> windows;
    testing::runUntil([&] { return (windows = x->windowsOfPid(app->pid())).size() == 2; }, 20.0);
    ASSERT_EQ(windows.size(), 2u) << app->errorOutput();
    const auto registeredEach = [&] {
        windows = x->windowsOfPid(app->pid());
        return windows.size() == 2 && std::all_of(windows.begin(), windows.end(), [&](WindowId w) {
                   return std::any_of(registrar.registered.begin(), registrar.registered.end(),
                                      [&](const auto& r) { return r.window == w; });
               });
    };
    ASSERT_TRUE(testing::runUntil(registeredEach, 10.0))
        << registrar.registered.size() << " registrations for windows " << ::testing::PrintToString(windows);
    // A window registers again when its platform window changes; the latest
    // registration names the menu it exports now. Read it as another client
    // of the bus would, from a process of its own: a window registering
    // meanwhile waits for this process's registrar to answer, so this
    // process keeps its event loop running while the call is out.
    std::string layout;
    std::string failure;
    std::unique_ptr<Child> call;
    // The window list is read again each time: a platform window made anew
    // while the test waits has another id than the one first seen.
    const bool read = testing::runUntil([&] {
        if (call) {
            if (call->running())
                return false;
            const std::optional<ExitStatus> status = call->waitForExit(0s);
            call->finishOutput();
            if (status && status->success()) {
                layout = call->output();
                return true;
            }
            failure = call->errorOutput();
            call.reset();
        }
        const auto& r = registrar.registered.back();
        windows = x->windowsOfPid(app->pid());
        if (windows.size() != 2 || std::find(windows.begin(), windows.end(), r.window) == windows.end())
            return false;
        call = Child::spawn({"gdbus", "call", "--address", address, "--dest", r.service.toStdString(),
                             "--object-path", r.path.toStdString(), "--method",
                             "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "['label']"});
        return false;
    }, 20.0);
    ASSERT_TRUE(read) << "registered " << registrar.registered.back().window << ", windows "
                      << ::testing::PrintToString(windows) << " " << failure;
    // The four menus with their items, in order; the viewing controls of
    // the right-click menu are not among them.
    size_t at = 0;
    for (const char* title : {"'Zarvel'", "'Quit Zarvel'", "'File'", "'Close'", "'Edit'",
                              "'Copy GIF, or Copy Frame While Paused'", "'View'", "'Play or Pause'",
                              "'Next GIF, or Next Frame While Paused'", "'Previous GIF, or Previous Frame While Paused'",
                              "'Rebuild Spiral'"}) {
        const size_t found = layout.find(title, at);
        EXPECT_NE(found, std::string::npos) << title << " in order in " << layout;
        if (found != std::string::npos)
            at = found;
    }
    for (const char* control : {"Zoom", "Fitted", "Full Screen", "Keep on Top", "Faster", "Slower", "Speed", "First Frame", "Last Frame"})
        EXPECT_EQ(layout.find(control), std::string::npos) << control << " in " << layout;

    // Nothing inside the windows: the content is still the GIF's size.
    for (const WindowId w : windows) {
        const auto client = x->clientGeometry(w);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->width, 120);
        EXPECT_EQ(client->height, 90);
    }
}

} // namespace
} // namespace zarvel::xtest

#include "global_menu_test.moc"
