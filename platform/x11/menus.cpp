#include "platform/x11/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace zarvel::platform {

namespace {

// Qt makes the menu bar native (exported over D-Bus) only when the desktop
// has a registrar for it; otherwise it would sit inside the window. Qt looks
// for the registrar once, when the first bar is made, and keeps its answer
// for the process: without one, later windows make no bar (making one takes
// the main thread longer than the rest of the menus, which counts when
// thousands of windows open).
std::optional<bool> barsExported;

void addMenuBar(QWidget& window, const std::vector<QMenu*>& submenus)
{
    if (barsExported == false)
        return;
    auto* bar = new QMenuBar(&window);
    bar->setNativeMenuBar(true);
    barsExported = bar->isNativeMenuBar();
    if (*barsExported) {
        for (QMenu* submenu : submenus)
            bar->addMenu(submenu);
    } else {
        delete bar;
    }
}

QAction* makeAction(QWidget& window, const MenuCommand& command)
{
    auto* action = new QAction(command.title, &window);
    QList<QKeySequence> keys;
    if (!command.key.isEmpty())
        keys.append(command.key);
    keys.append(command.otherKeys);
    // The first is the one menus show.
    action->setShortcuts(keys);
    // Key repeat re-triggers the action (held arrows step on), but for
    // toggles, which would flicker.
    action->setAutoRepeat(command.repeats);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, &window, [run = command.action] {
        if (run)
            run();
    });
    // An action's shortcut only works in a window that holds it.
    window.addAction(action);
    return action;
}

} // namespace

QMenu* installMenus(QWidget& window, const std::vector<Menu>& menus, const std::vector<Menu>& controls)
{
    auto* contextMenu = new QMenu(&window);
    std::vector<QMenu*> submenus;
    const auto addGroup = [&](const Menu& group, QMenu* submenu) {
        if (!contextMenu->isEmpty())
            contextMenu->addSeparator();
        for (const MenuCommand& command : group.commands) {
            QAction* action = makeAction(window, command);
            contextMenu->addAction(action);
            if (submenu)
                submenu->addAction(action);
        }
    };
    // The same actions again, for a menu bar; never shown otherwise, and
    // not made once it is known that no bar is exported.
    const bool mayExport = barsExported != false;
    for (const Menu& menu : menus) {
        QMenu* submenu = mayExport ? new QMenu(menu.title, &window) : nullptr;
        if (submenu)
            submenus.push_back(submenu);
        addGroup(menu, submenu);
    }
    for (const Menu& group : controls)
        addGroup(group, nullptr);

    window.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&window, &QWidget::customContextMenuRequested, contextMenu,
                     [&window, contextMenu](const QPoint& at) {
                         contextMenu->popup(window.mapToGlobal(at));
                     });

    if (barsExported.has_value()) {
        addMenuBar(window, submenus);
        return contextMenu;
    }
    // The first bar waits for the event loop: making it takes longer than
    // the rest of a new window (the toolkit asks the session bus for a
    // registrar and loads its image plugins for the bar's icons), and the
    // window's first picture need not wait for it.
    QTimer::singleShot(0, &window, [&window, submenus] { addMenuBar(window, submenus); });
    return contextMenu;
}

} // namespace zarvel::platform
