#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

// One QApplication for the whole run: viewer tests need widgets, queued main
// tasks and timers. Unit runs use Qt's offscreen platform; end-to-end runs only
// drive the real binary and read X back, so they too stay offscreen here.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
