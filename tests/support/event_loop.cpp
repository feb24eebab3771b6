/*
 * Drives the Qt event loop by hand from the test's own thread, in short slices with a clock beside
 * them.
 */
#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace zarvel::testing {

bool runUntil(const std::function<bool()>& condition, double timeoutSeconds)
{
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of zero.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutSeconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing is pending; this pause keeps the wait from
        // spinning.
        QThread::usleep(200);
    }
    return true;
}

void runFor(double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

void drainMainQueue()
{
    QCoreApplication::sendPostedEvents();
}

} // namespace zarvel::testing
