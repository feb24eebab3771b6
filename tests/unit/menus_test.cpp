// The menus every viewer window offers, and commands with no key window.
#include "main/app_delegate.h"
#include "tests/support/gif_writer.h"
#include "viewer/gif_window.h"

#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace zarvel {
namespace {

TEST(Menus, FourMenusWithTheirItemsInOrderEachShowingItsKey)
{
    const auto delegate = std::make_shared<AppDelegate>();
    delegate->buildMenu();
    const auto gw = delegate->makeWindow();
    QWidget* window = gw->window().widget();
    const auto* menu = window->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(menu, nullptr);

    // title, key as shown; a submenu's entry has no key of its own.
    using Items = std::vector<std::pair<QString, QString>>;
    const std::vector<std::pair<QString, Items>> expected = {
        {"Zarvel", {{"Quit Zarvel", "Ctrl+Q"}}},
        {"File", {{QString::fromUtf8("Open\u2026"), "Ctrl+O"}, {"Close", "Ctrl+W"}}},
        {"Edit", {{"Copy GIF, or Copy Frame While Paused", "Ctrl+C"}}},
        {"View",
         {{"Play or Pause", "Space"},
          {"Next GIF, or Next Frame While Paused", "Right"},
          {"Previous GIF, or Previous Frame While Paused", "Left"},
          {"Rebuild Spiral", "Ctrl+G"}}},
    };
    const QList<QAction*> top = menu->actions();
    ASSERT_EQ(size_t(top.size()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(top[qsizetype(i)]->text(), expected[i].first);
        EXPECT_TRUE(top[qsizetype(i)]->shortcut().isEmpty());
        const QMenu* submenu = top[qsizetype(i)]->menu();
        ASSERT_NE(submenu, nullptr) << expected[i].first.toStdString();
        Items items;
        for (const QAction* action : submenu->actions())
            items.emplace_back(action->text(), action->shortcut().toString(QKeySequence::PortableText));
        EXPECT_EQ(items, expected[i].second) << expected[i].first.toStdString();
    }
    // The keys work whatever has the focus inside the window.
    for (const QAction* action : window->actions())
        EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut) << action->text().toStdString();
    EXPECT_EQ(window->actions().size(), 8);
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
    EXPECT_EQ(gw->generation(), generation);
    EXPECT_TRUE(gw->isPlaying());
    EXPECT_FALSE(gw->window().isClosed());
}

} // namespace
} // namespace zarvel
