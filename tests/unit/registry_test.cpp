// The window registry: creation order, removal after a close only once the main
// queue has run, and removal by identity.
#include "main/app_delegate.h"
#include "tests/support/event_loop.h"
#include "viewer/gif_window.h"

#include <gtest/gtest.h>

namespace zarvel {
namespace {

TEST(Registry, ClosingTheMiddleWindowKeepsTheOthersInOrderOnceTheQueueRuns)
{
    const auto delegate = std::make_shared<AppDelegate>();
    const auto a = delegate->makeWindow();
    const auto b = delegate->makeWindow();
    const auto c = delegate->makeWindow();
    ASSERT_EQ(delegate->gifWindows(), (WindowRegistry{a, b, c}));

    b->window().close();
    // Still listed right after the close: removal is a later main-queue task.
    EXPECT_EQ(delegate->gifWindows(), (WindowRegistry{a, b, c}));

    testing::drainMainQueue();
    EXPECT_EQ(delegate->gifWindows(), (WindowRegistry{a, c}));
}

TEST(Registry, RemovalComparesIdentityNotContent)
{
    const auto delegate = std::make_shared<AppDelegate>();
    const auto first = delegate->makeWindow();
    const auto twin = delegate->makeWindow();
    // Two empty windows are alike in every field; only the closed one may go.
    first->window().close();
    testing::drainMainQueue();
    EXPECT_EQ(delegate->gifWindows(), (WindowRegistry{twin}));
}

TEST(Registry, ARemovalTaskOutlivingTheDelegateDoesNothing)
{
    auto delegate = std::make_shared<AppDelegate>();
    const auto gw = delegate->makeWindow();
    const std::weak_ptr<GifWindow> weakWindow = gw;
    gw->window().close();
    delegate.reset();
    testing::drainMainQueue();
    // The task held the window until it ran; the test's own reference is all that is left.
    EXPECT_EQ(weakWindow.use_count(), 1);
}

TEST(Registry, NewWindowsAreEmptyAndNotOnScreen)
{
    const auto delegate = std::make_shared<AppDelegate>();
    const auto gw = delegate->makeWindow();
    EXPECT_TRUE(gw->isEmpty());
    EXPECT_FALSE(gw->window().isVisible());
    EXPECT_EQ(gw->window().title(), "Zarvel");
    EXPECT_EQ(gw->gifSize(), (Size{480, 320}));
    EXPECT_TRUE(gw->onDrop && gw->onClose && gw->onSizeChange);
}

} // namespace
} // namespace zarvel
