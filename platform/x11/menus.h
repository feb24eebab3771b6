#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QMenu;
class QWidget;

namespace zarvel::platform {

// One command of a menu: its title, its key (empty: none) and what it does;
// further keys that do the same, not shown; whether a held key repeats it.
struct MenuCommand {
    QString title;
    QKeySequence key;
    std::function<void()> action;
    QList<QKeySequence> otherKeys = {};
    bool repeats = true;
};

// A menu with its commands, top to bottom.
struct Menu {
    QString title;
    std::vector<MenuCommand> commands;
};

// Gives a top-level window the application's menus, left to right, and
// groups of further controls (their titles unused):
// - as its context menu (right click anywhere in it), flat, each command a
//   single step away: the menus' commands, then the controls', a separator
//   between one menu or group and the next;
// - as key shortcuts that work whatever has the focus inside the window;
// - the menus alone as the window's menu bar, only where the desktop shows a
//   global menu bar (an app-menu registrar on the session bus). Never as a
//   menu bar inside the window, which would take room from the content.
// Returns the context menu, owned by the window.
QMenu* installMenus(QWidget& window, const std::vector<Menu>& menus, const std::vector<Menu>& controls = {});

} // namespace zarvel::platform
