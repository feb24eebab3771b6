#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>
#include <vector>

class QMenu;
class QWidget;

namespace zarvel::platform {

// One command of a menu: its title, its key (empty: none) and what it does.
struct MenuCommand {
    QString title;
    QKeySequence key;
    std::function<void()> action;
};

// A menu with its commands, top to bottom.
struct Menu {
    QString title;
    std::vector<MenuCommand> commands;
};

// Gives a top-level window the application's menus, left to right:
// - as its context menu (right click anywhere in it), one submenu per menu;
// - as key shortcuts that work whatever has the focus inside the window;
// - as the window's menu bar only where the desktop shows a global menu bar
//   (an app-menu registrar on the session bus). Never as a menu bar inside the
//   window, which would take room from the content.
// Returns the context menu, owned by the window.
QMenu* installMenus(QWidget& window, const std::vector<Menu>& menus);

} // namespace zarvel::platform
