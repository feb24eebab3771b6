#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QObject;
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

// The actions of the application's menus and of further groups of controls
// (their titles unused), made once and shared by every window: each window
// holds the same actions, so a thousand windows cost a thousand lists of
// them, not a thousand copies. Every action does the same in any window
// (the commands find the active window themselves); its key works in
// whichever window holding it is active. Main thread; gone before a window
// that holds them, they are taken from that window.
class MenuActions {
public:
    MenuActions(const std::vector<Menu>& menus, const std::vector<Menu>& controls);
    ~MenuActions();
    MenuActions(const MenuActions&) = delete;
    MenuActions& operator=(const MenuActions&) = delete;

private:
    friend QMenu* installMenus(QWidget& window, const MenuActions& actions);
    struct Group {
        QString title;
        std::vector<QAction*> actions;
        bool menu = false; // one of the menus, not a group of controls
    };
    std::unique_ptr<QObject> owner_; // parent of every action
    std::vector<Group> groups_;
};

// Gives a top-level window the menus and controls of `actions`:
// - as its context menu (right click anywhere in it), flat, each command a
//   single step away: the menus' commands, then the controls', a separator
//   between one menu or group and the next;
// - as key shortcuts that work whatever has the focus inside the window;
// - the menus alone as the window's menu bar, only where the desktop shows a
//   global menu bar (an app-menu registrar on the session bus). Never as a
//   menu bar inside the window, which would take room from the content.
// Returns the context menu, owned by the window.
QMenu* installMenus(QWidget& window, const MenuActions& actions);

} // namespace zarvel::platform
