#include "platform/x11/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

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
    // has a registrar for it; otherwise it would sit inside the window.
    auto* bar = new QMenuBar(&window);
    bar->setNativeMenuBar(true);
    if (bar->isNativeMenuBar()) {
        for (QMenu* submenu : submenus)
            bar->addMenu(submenu);
    } else {
        delete bar;
    }
    return contextMenu;
}

} // namespace zarvel::platform
