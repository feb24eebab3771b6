#include "platform/x11/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <optional>

namespace zarvel::platform {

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

    // Qt makes the menu bar native (exported over D-Bus) only when the desktop
    // has a registrar for it; otherwise it would sit inside the window. Qt
    // looks for the registrar once, when the first bar is made, and keeps
    // its answer for the process: without one, later windows make no bar
    // (making one takes the main thread longer than the rest of the menus,
    // which counts when thousands of windows open).
    static std::optional<bool> barsExported;
    if (barsExported == false)
        return contextMenu;
    auto* bar = new QMenuBar(&window);
    bar->setNativeMenuBar(true);
    barsExported = bar->isNativeMenuBar();
    if (*barsExported) {
        for (QMenu* submenu : submenus)
            bar->addMenu(submenu);
    } else {
        delete bar;
    }
    return contextMenu;
}

} // namespace zarvel::platform
