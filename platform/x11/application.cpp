#include "platform/x11/application.h"

#include "platform/instance/instance_channel.h"
#include "platform/instance/instance_server.h"
#include "platform/system/main_queue.h"
#include "platform/system/open_failure.h"
#include "platform/system/serial_queue.h"
#include "platform/x11/clipboard_handover.h"
#include "platform/x11/display.h"
#include "platform/x11/window.h"
#include "platform/x11/x_shared_pictures.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zarvel::platform {

namespace {

// The instance's end of the channel while the event loop runs.
InstanceServer* instanceServer = nullptr;

// Quitting, at most this long for a clipboard manager to take what was
// copied, and for a decode or encoding still running to end: the whole
// quit stays within about 200 ms.
constexpr std::chrono::milliseconds kClipboardHandOver{120};
constexpr std::chrono::milliseconds kLongestTaskAtQuit{40};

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
void reopen(ApplicationDelegate& delegate, OpenDone done)
{
    if (openWindowCount() == 0) {
        delegate.applicationDidFinishLaunching();
        done({});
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
    delegate.openUrls({}, std::move(done));
}

void handOver(ApplicationDelegate& delegate, const LaunchRequest& request, InstanceServer::Answer answer)
{
    adoptActivationToken(request.activationToken);
    // The launch hears of its files only from an instance that goes on: one
    // that the user quit meanwhile answers nothing, and the launch opens
    // them itself.
    OpenDone done = [answer = std::move(answer)](const OpenResults& results) {
        afterPendingInput([answer, results] { answer(results); });
    };
    if (request.urls.empty())
        reopen(delegate, std::move(done));
    else
        delegate.openUrls(request.urls, std::move(done));
}

} // namespace

int runInstance(ClaimResult claim, ApplicationDelegate& delegate)
{
    if (const auto problem = displayProblem()) {
        std::fprintf(stderr, "zarvel: %s\n", problem->c_str());
        if (claim.claim)
            claim.claim->abandon();
        return 1;
    }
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
    bool ownFileFailed = claim.failedElsewhere;
    postToMain([&delegate, &server, &claim, &ownFileFailed] {
        delegate.applicationWillFinishLaunching();
        if (!claim.urls.empty())
            delegate.openUrls(claim.urls, [&claim, &ownFileFailed](const OpenResults& results) {
                for (size_t i = 0; i < results.size() && i < claim.urls.size(); ++i) {
                    if (results[i] == kOpened)
                        continue;
                    ownFileFailed = true;
                    const std::string& name = i < claim.names.size() ? claim.names[i] : claim.urls[i].name();
                    std::fputs(openFailureLine(name, results[i]).c_str(), stderr);
                }
            });
        delegate.applicationDidFinishLaunching();
        if (claim.claim) {
            server = std::make_unique<InstanceServer>(
                std::move(claim.claim), [&delegate](const LaunchRequest& request, InstanceServer::Answer answer) {
                    handOver(delegate, request, std::move(answer));
                });
            instanceServer = server.get();
        }
    });
    int status = QApplication::exec();
    if (status == 0 && ownFileFailed)
        status = 1;
    setWindowClosedHandler(nullptr);
    instanceServer = nullptr;
    server.reset();
    // What was copied stays pasteable where a clipboard manager takes it;
    // an image's formats still being encoded meanwhile may be ready in time.
    handClipboardToManager(kClipboardHandOver);
    // No decode may still be running, and posting its result, while the
    // toolkit goes away. A long one (a large frame's decode or encoding) is
    // not waited for: the process ends at once instead, with nothing left
    // to save or tell.
    if (!SerialQueue::stopAll(kLongestTaskAtQuit)) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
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
