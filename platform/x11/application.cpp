#include "platform/x11/application.h"

#include "platform/instance/instance_channel.h"
#include "platform/instance/instance_server.h"
#include "platform/system/main_queue.h"
#include "platform/system/serial_queue.h"
#include "platform/x11/window.h"
#include "platform/x11/x_shared_pictures.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zarvel::platform {

namespace {

// The instance's end of the channel while the event loop runs.
InstanceServer* instanceServer = nullptr;

// Lets the windows shown for a later launch carry that launch's startup
// notification, so the window manager gives them the focus it was meant for
// (and the launch's busy cursor ends).
void adoptActivationToken(const std::string& token)
{
    if (token.empty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native)
        return;
    // The plugin hands out its functions untyped; void (*)() is the neutral
    // function pointer type to pass them through.
    using Untyped = void (*)();
    if (auto set = native->nativeResourceFunctionForIntegration("setstartupid"))
        reinterpret_cast<void (*)(const char*)>(reinterpret_cast<Untyped>(set))(token.c_str());
    // "..._TIME<timestamp>" carries the X time of the click that launched us.
    const auto at = token.rfind("_TIME");
    if (at == std::string::npos)
        return;
    char* end = nullptr;
    const unsigned long time = std::strtoul(token.c_str() + at + 5, &end, 10);
    if (end == token.c_str() + at + 5 || *end != '\0' || time == 0)
        return;
    if (auto set = native->nativeResourceFunctionForIntegration("setappusertime"))
        reinterpret_cast<void (*)(QScreen*, uint32_t)>(reinterpret_cast<Untyped>(set))(
            QGuiApplication::primaryScreen(), static_cast<uint32_t>(time));
}

// A launch without files while we run: show every window, minimised ones too,
// and bring the newest to the front; with no window at all, what a launch
// without files would show.
void reopen(ApplicationDelegate& delegate)
{
    if (openWindowCount() == 0) {
        delegate.applicationDidFinishLaunching();
        return;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowType() != Qt::Window)
            continue;
        if (widget->isMinimized())
            widget->showNormal();
        if (widget->isVisible())
            widget->raise();
    }
    delegate.openUrls({});
}

void handOver(ApplicationDelegate& delegate, const LaunchRequest& request)
{
    adoptActivationToken(request.activationToken);
    if (request.urls.empty())
        reopen(delegate);
    else
        delegate.openUrls(request.urls);
}

} // namespace

int runInstance(ClaimResult claim, ApplicationDelegate& delegate)
{
    // Qt sees only the program's name: every argument is ours, and a file
    // named like one of Qt's options must not change how Qt runs.
    char qtProgram[] = "zarvel";
    char* qtArgv[] = {qtProgram, nullptr};
    int qtArgc = 1;
    // A widget with an X window of its own (the frame view) must not give
    // one to each of its siblings as well.
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Zarvel"));
    QApplication::setApplicationDisplayName(QString());
    QApplication::setDesktopFileName(QStringLiteral(ZARVEL_APP_ID));

    // Quitting after the last window is the delegate's decision, and a window
    // closed before it was ever shown counts as closed too.
    QApplication::setQuitOnLastWindowClosed(false);
    setWindowClosedHandler([&delegate] {
        if (openWindowCount() == 0 && delegate.applicationShouldTerminateAfterLastWindowClosed())
            quit();
    });

    // Later launches are served once launching has finished; until then they
    // wait in the socket's backlog.
    std::unique_ptr<InstanceServer> server;
    postToMain([&delegate, &server, &claim] {
        delegate.applicationWillFinishLaunching();
        if (!claim.urls.empty())
            delegate.openUrls(claim.urls);
        delegate.applicationDidFinishLaunching();
        if (claim.claim) {
            server = std::make_unique<InstanceServer>(std::move(claim.claim), [&delegate](const LaunchRequest& request) {
                handOver(delegate, request);
            });
            instanceServer = server.get();
        }
    });
    const int status = QApplication::exec();
    setWindowClosedHandler(nullptr);
    instanceServer = nullptr;
    server.reset();
    // No decode may still be running, and posting its result, while the
    // toolkit goes away.
    SerialQueue::stopAll();
    // Tasks still queued run now, while the toolkit is alive; then the delegate
    // lets go of its windows before the toolkit goes away.
    QCoreApplication::sendPostedEvents();
    delegate.applicationWillTerminate();
    QCoreApplication::sendPostedEvents();
    // Pictures freed later must not reach for the display's connection.
    disableSharedPictures();
    return status;
}

void activateApplication()
{
    QWidget* window = QApplication::activeWindow();
    if (!window)
        window = lastKeyRequest();
    if (window) {
        window->raise();
        window->activateWindow();
        return;
    }
    const auto windows = QApplication::topLevelWidgets();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->isVisible()) {
            (*it)->raise();
            (*it)->activateWindow();
            return;
        }
}

void quit()
{
    // From here on a launch must not hand us files we would never show: it
    // finds no instance and becomes the next one.
    if (instanceServer)
        instanceServer->close();
    QCoreApplication::quit();
}

void beep()
{
    QApplication::beep();
}

} // namespace zarvel::platform
