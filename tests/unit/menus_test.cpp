// The menus every viewer window offers, and commands with no key window.
#include "main/app_delegate.h"
#include "platform/instance/command_line.h"
#include "tests/support/gif_writer.h"
#include "viewer/gif_window.h"

#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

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

// The keys a list names, each line's first column split at ", ".
std::set<std::string> keysOf(const std::vector<std::string>& columns)
{
    std::set<std::string> keys;
    for (const std::string& column : columns)
        for (size_t at = 0; at <= column.size();) {
            const size_t comma = std::min(column.find(", ", at), column.size());
            keys.insert(column.substr(at, comma - at));
            at = comma + 2;
        }
    return keys;
}

TEST(Menus, TheHelpAndTheManualPageListEveryKeyOfTheMenusAndControls)
{
    const auto delegate = std::make_shared<AppDelegate>();
    delegate->buildMenu();
    const auto gw = delegate->makeWindow();
    std::set<std::string> shortcuts = {"double-click", "Ctrl+wheel"}; // the mouse's
    for (const QAction* action : gw->window().widget()->actions())
        for (const QKeySequence& key : action->shortcuts())
            shortcuts.insert(key.toString(QKeySequence::PortableText).toStdString());

    // The help: indented lines after "Keys", the keys before two spaces.
    const std::string help = platform::helpText("zarvel");
    std::istringstream lines(help.substr(help.find("\nKeys") + 1));
    std::vector<std::string> helpColumns;
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.starts_with("  "))
        helpColumns.push_back(line.substr(2, line.find("  ", 2) - 2));
    EXPECT_EQ(keysOf(helpColumns), shortcuts) << help;

    // The manual page's key list: the tag after each .TP of its KEYS
    // section, as written in roff.
    std::ifstream in(std::string(ZARVEL_SOURCE_DIR) + "/desktop/zarvel.1");
    std::stringstream page;
    page << in.rdbuf();
    const std::string source = page.str();
    const size_t from = source.find("\n.SH KEYS\n");
    ASSERT_NE(from, std::string::npos);
    const std::string section = source.substr(from, source.find("\n.SH ", from + 1) - from);
    std::vector<std::string> pageColumns;
    const std::regex tag("\n\\.TP\n\\.BR? ([^\n]*)");
    // .BR alternates bold and roman arguments with nothing between them; an
    // argument in quotes may hold spaces.
    const std::regex argument("\"([^\"]*)\"|(\\S+)");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string arguments = (*it)[1].str();
        std::string text;
        for (auto a = std::sregex_iterator(arguments.begin(), arguments.end(), argument); a != std::sregex_iterator();
             ++a)
            text += (*a)[1].matched ? (*a)[1].str() : (*a)[2].str();
        pageColumns.push_back(std::regex_replace(text, std::regex("\\\\-"), "-"));
    }
    EXPECT_EQ(keysOf(pageColumns), shortcuts) << section;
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
