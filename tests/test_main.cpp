#include "platform/system/serial_queue.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt's offscreen platform says so whenever a window is raised or given size
// hints; that is expected here and would bury real failures.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

// One QApplication for the whole run: viewer tests need widgets, queued main
// tasks and timers. Unit runs use Qt's offscreen platform; end-to-end runs only
// drive the real binary and read X back, so they too stay offscreen here.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    previousHandler = qInstallMessageHandler(quietOffscreenNotes);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    zarvel::platform::SerialQueue::stopAll();
    return status;
}
