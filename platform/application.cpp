#include "platform/application.h"

#include "platform/descriptor_limit.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/window.h"

#include <QApplication>
#include <QWidget>

namespace zarvel::platform {

std::vector<Url> urlsFromArguments(const QStringList& arguments)
{
    std::vector<Url> urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        Url url = Url::fromArgument(arguments[i]);
        if (!url.isEmpty())
            urls.push_back(std::move(url));
    }
    return urls;
}

int runApplication(int& argc, char** argv, ApplicationDelegate& delegate)
{
    // Wayland forbids clients to place their windows, and placement is what this
    // application is about: ask for X11 (XWayland) unless the user chose.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    raiseDescriptorLimit();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarvel"));
    QApplication::setApplicationDisplayName(QString());
    QApplication::setDesktopFileName(QStringLiteral("zarvel"));
    // Quitting after the last window is the delegate's decision, and a window
    // closed before it was ever shown counts as closed too.
    QApplication::setQuitOnLastWindowClosed(false);
    setWindowClosedHandler([&delegate] {
        if (openWindowCount() == 0 && delegate.applicationShouldTerminateAfterLastWindowClosed())
            quit();
    });

    const std::vector<Url> urls = urlsFromArguments(QApplication::arguments());
    postToMain([&delegate, urls] {
        delegate.applicationWillFinishLaunching();
        if (!urls.empty())
            delegate.openUrls(urls);
        delegate.applicationDidFinishLaunching();
    });
    const int status = QApplication::exec();
    setWindowClosedHandler(nullptr);
    // No decode may still be running, and posting its result, while the
    // toolkit goes away.
    SerialQueue::stopAll();
    // Tasks still queued run now, while the toolkit is alive; then the delegate
    // lets go of its windows before the toolkit goes away.
    QCoreApplication::sendPostedEvents();
    delegate.applicationWillTerminate();
    QCoreApplication::sendPostedEvents();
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
    QCoreApplication::quit();
}

void beep()
{
    QApplication::beep();
}

} // namespace zarvel::platform
