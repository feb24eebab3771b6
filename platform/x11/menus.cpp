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

QAction* makeAction(QObject& owner, const MenuCommand& command)
{
    auto* action = new QAction(command.title, &owner);
    QList<QKeySequence> keys;
    if (!command.key.isEmpty())
        keys.append(command.key);
    keys.append(command.otherKeys);
    // The first is the one menus show.
    action->setShortcuts(keys);
    // Key repeat re-triggers the action (held arrows step on), but for
    // toggles, which would flicker.
    action->setAutoRepeat(command.repeats);
    // Only in a window that holds the action, whatever has the focus there:
    // never in another application's window or in the file chooser.
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, &owner, [run = command.action] {
        if (run)
            run();
    });
    return action;
}

} // namespace

MenuActions::MenuActions(const std::vector<Menu>& menus, const std::vector<Menu>& controls)
    : owner_(std::make_unique<QObject>())
{
    const auto add = [this](const Menu& menu, bool isMenu) {
        Group group{menu.title, {}, isMenu};
        for (const MenuCommand& command : menu.commands)
            group.actions.push_back(makeAction(*owner_, command));
        groups_.push_back(std::move(group));
    };
    for (const Menu& menu : menus)
        add(menu, true);
    for (const Menu& group : controls)
        add(group, false);
}

MenuActions::~MenuActions() = default;

QMenu* installMenus(QWidget& window, const MenuActions& actions)
{
    auto* contextMenu = new QMenu(&window);
    std::vector<QMenu*> submenus;
    // The same actions again, for a menu bar; never shown otherwise, and
    // not made once it is known that no bar is exported.
    const bool mayExport = barsExported != false;
    for (const MenuActions::Group& group : actions.groups_) {
        if (!contextMenu->isEmpty())
            contextMenu->addSeparator();
        QMenu* submenu = mayExport && group.menu ? new QMenu(group.title, &window) : nullptr;
        if (submenu)
            submenus.push_back(submenu);
        for (QAction* action : group.actions) {
            contextMenu->addAction(action);
            if (submenu)
                submenu->addAction(action);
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
