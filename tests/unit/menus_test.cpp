// The menus every viewer window offers, and commands with no key window.
#include "main/app_delegate.h"
#include "tests/support/gif_writer.h"
#include "viewer/gif_window.h"

#include <QMenu>
#include <QMenuBar>

#include <algorithm>

#include <gtest/gtest.h>

namespace zarvel {
namespace {

TEST(Menus, AFlatContextMenuOfTheEightCommandsThenTheControlsEachShowingItsKey)
{
    const auto delegate = std::make_shared<AppDelegate>();
    delegate->buildMenu();
    const auto gw = delegate->makeWindow();
    QWidget* window = gw->window().widget();
    const auto* menu = window->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(menu, nullptr);

    // title and key as shown; "-" a separator. Every entry is a command,
    // none a submenu.
    using Items = std::vector<std::pair<QString, QString>>;
    const Items expected = {
        {"Quit Zarvel", "Ctrl+Q"},
        {"-", ""},
        {QString::fromUtf8("Open\u2026"), "Ctrl+O"},
        {"Close", "Ctrl+W"},
        {"-", ""},
        {"Copy GIF, or Copy Frame While Paused", "Ctrl+C"},
        {"-", ""},
        {"Play or Pause", "Space"},
        {"Next GIF, or Next Frame While Paused", "Right"},
        {"Previous GIF, or Previous Frame While Paused", "Left"},
        {"Rebuild Spiral", "Ctrl+G"},
        {"-", ""},
        {"Zoom In", "Ctrl+="},
        {"Zoom Out", "Ctrl+-"},
        {"Fitted Size", "Ctrl+0"},
        {"-", ""},
        {"Full Screen", "F11"},
        {"Leave Full Screen", "Esc"},
        {"Keep on Top", "Ctrl+T"},
        {"-", ""},
        {"Faster", "]"},
        {"Slower", "["},
        {"Normal Speed", "Backspace"},
        {"-", ""},
        {"First Frame While Paused", "Home"},
        {"Last Frame While Paused", "End"},
    };
    Items items;
    for (const QAction* action : menu->actions()) {
        EXPECT_EQ(action->menu(), nullptr) << action->text().toStdString();
        items.emplace_back(action->isSeparator() ? QStringLiteral("-") : action->text(),
                           action->shortcut().toString(QKeySequence::PortableText));
    }
    EXPECT_EQ(items, expected);
    // The keys work whatever has the focus inside the window.
    for (const QAction* action : window->actions())
        EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut) << action->text().toStdString();
    EXPECT_EQ(size_t(window->actions().size()),
              size_t(std::count_if(expected.begin(), expected.end(), [](const auto& e) { return e.first != "-"; })));
    // No desktop menu bar here, so no menu bar at all: one inside the window
    // would take room from the GIF.
    EXPECT_EQ(window->findChild<QMenuBar*>(), nullptr);
}

TEST(Menus, WindowCommandsWithoutAKeyWindowDoNothing)
{
    const auto delegate = std::make_shared<AppDelegate>();
    delegate->buildMenu();
    const auto gw = delegate->makeWindow();
    ASSERT_TRUE(gw->load(Url(test::writeTempFile("nokey.gif",
                                                  test::encodeGif(test::solidGif(8, 6, 0xff0000))))));
    ASSERT_FALSE(gw->window().isKeyWindow());
    ASSERT_EQ(delegate->activeWindow(), nullptr);
    const int64_t generation = gw->generation();
    delegate->togglePlay();
    delegate->nextGif();
    delegate->previousGif();
    delegate->copyGif();
    delegate->performClose();
    for (const auto operation : {&GifWindow::playFaster, &GifWindow::playSlower, &GifWindow::showFirstFrame,
                                 &GifWindow::showLastFrame})
        delegate->onActiveWindow(operation);
    EXPECT_EQ(gw->speed().factor(), 1);
    EXPECT_EQ(gw->generation(), generation);
    EXPECT_TRUE(gw->isPlaying());
    EXPECT_FALSE(gw->window().isClosed());
}

} // namespace
} // namespace zarvel
