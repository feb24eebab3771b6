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

} // namespace

QMenu* installMenus(QWidget& window, const std::vector<Menu>& menus)
{
    auto* contextMenu = new QMenu(&window);
    std::vector<QMenu*> submenus;
    for (const Menu& menu : menus) {
        QMenu* submenu = contextMenu->addMenu(menu.title);
        submenus.push_back(submenu);
        for (const MenuCommand& command : menu.commands) {
            auto* action = new QAction(command.title, &window);
            action->setShortcut(command.key);
            // Key repeat re-triggers the action (held arrows step on).
            action->setAutoRepeat(true);
            action->setShortcutContext(Qt::WindowShortcut);
            QObject::connect(action, &QAction::triggered, &window,
                             [run = command.action] {
                                 if (run)
                                     run();
                             });
            submenu->addAction(action);
            // An action's shortcut only works in a window that holds it.
            window.addAction(action);
        }
    }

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
