/*
 * Fills the tables of menu entries and shortcuts, and carries out the window commands they name.
 * An entry holds a closure that reaches the delegate through a weak pointer; the delegate then
 * looks up the key window at the moment the command runs, so no entry is tied to a window.
 * Rebuilding the spiral works on the whole registry instead, and quitting bypasses the delegate.
 */
#include "main/app_delegate.h"

#include "layout/arrangement.h"
#include "layout/zooming.h"
#include "viewer/gif_window.h"

namespace zarvel {

// Has to run before the first makeWindow(): that installs menus only if menus_ is filled, and
// builds the shared MenuActions from both tables just once.
void AppDelegate::buildMenu()
{
    // Weak, because the delegate owns the tables that store these closures: a shared pointer in
    // them would keep it alive for good. It is empty unless a shared_ptr already owns the
    // delegate, and every command built from it would then do nothing.
    const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    // Every command goes to the delegate, which finds the key window itself.
    const auto command = [weakSelf](void (AppDelegate::*operation)()) {
        return [weakSelf, operation] {
            if (const auto self = weakSelf.lock())
                (self.get()->*operation)();
        };
    };
    const auto onActive = [weakSelf](void (GifWindow::*operation)()) {
        // Unlike command, this takes an operation of GifWindow, so a viewing control needs no
        // forwarding method in the delegate.
        return [weakSelf, operation] {
            if (const auto self = weakSelf.lock())
                self->onActiveWindow(operation);
        };
    };
    menus_ = {
        {QStringLiteral("Zarvel"),
         {{QStringLiteral("Quit Zarvel"), QKeySequence(Qt::CTRL | Qt::Key_Q),
           [] { platform::quit(); }}}},
        {QStringLiteral("File"),
         {{QStringLiteral("Open\u2026"), QKeySequence(Qt::CTRL | Qt::Key_O),
           command(&AppDelegate::openPanel)},
          {QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W),
           command(&AppDelegate::performClose)}}},
        {QStringLiteral("Edit"),
         {{QStringLiteral("Copy GIF, or Copy Frame While Paused"),
           QKeySequence(Qt::CTRL | Qt::Key_C), command(&AppDelegate::copyGif)}}},
        {QStringLiteral("View"),
         {{QStringLiteral("Play or Pause"), QKeySequence(Qt::Key_Space),
           command(&AppDelegate::togglePlay)},
          {QStringLiteral("Next GIF, or Next Frame While Paused"), QKeySequence(Qt::Key_Right),
           command(&AppDelegate::nextGif)},
          {QStringLiteral("Previous GIF, or Previous Frame While Paused"),
           QKeySequence(Qt::Key_Left), command(&AppDelegate::previousGif)},
          {QStringLiteral("Rebuild Spiral"), QKeySequence(Qt::CTRL | Qt::Key_G),
           command(&AppDelegate::arrangeGrid)}}},
    };
    // Keys of the viewer window beyond the four menus: in its context menu,
    // never in an exported menu bar, which keeps the four menus as they are.
    controls_ = {
        {QString(),
         // The toolkit matches a shortcut without the keypad's mark, so the
         // bare + and - stand for the keypad's and the main keyboard's alike.
         {{QStringLiteral("Zoom In"), QKeySequence(Qt::CTRL | Qt::Key_Equal), command(&AppDelegate::zoomIn),
           {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::Key_Plus)}},
          {QStringLiteral("Zoom Out"), QKeySequence(Qt::CTRL | Qt::Key_Minus), command(&AppDelegate::zoomOut),
           {QKeySequence(Qt::Key_Minus)}},
          {QStringLiteral("Fitted Size"), QKeySequence(Qt::CTRL | Qt::Key_0), command(&AppDelegate::zoomToFit)}}},
        {QString(),
         {{QStringLiteral("Full Screen"), QKeySequence(Qt::Key_F11), onActive(&GifWindow::toggleFullScreen), {},
           false},
          {QStringLiteral("Leave Full Screen"), QKeySequence(Qt::Key_Escape), onActive(&GifWindow::leaveFullScreen)},
          {QStringLiteral("Keep on Top"), QKeySequence(Qt::CTRL | Qt::Key_T), onActive(&GifWindow::toggleKeptOnTop),
           {}, false}}},
        {QString(),
         {{QStringLiteral("Faster"), QKeySequence(Qt::Key_BracketRight), onActive(&GifWindow::playFaster)},
          {QStringLiteral("Slower"), QKeySequence(Qt::Key_BracketLeft), onActive(&GifWindow::playSlower)},
          {QStringLiteral("Normal Speed"), QKeySequence(Qt::Key_Backspace),
           onActive(&GifWindow::playAtNormalSpeed)}}},
        {QString(),
         {{QStringLiteral("First Frame While Paused"), QKeySequence(Qt::Key_Home),
           onActive(&GifWindow::showFirstFrame)},
          {QStringLiteral("Last Frame While Paused"), QKeySequence(Qt::Key_End),
           onActive(&GifWindow::showLastFrame)}}},
    };
}

// Returns a shared pointer, so the window outlives the command even if it leaves the registry
// meanwhile. Null is an ordinary result, as when no viewer window has the focus, and callers must
// test for it.
std::shared_ptr<GifWindow> AppDelegate::activeWindow() const
{
    for (const auto& gw : gifWindows_)
        if (gw->window().isKeyWindow())
            return gw;
    return nullptr;
}

void AppDelegate::copyGif()
{
    if (const auto gw = activeWindow())
        gw->copyToClipboard();
}

void AppDelegate::togglePlay()
{
    if (const auto gw = activeWindow())
        gw->togglePlay();
}

void AppDelegate::nextGif()
{
    // Only the direction is passed on; whether it moves by a GIF or by a frame is left to the
    // window.
    if (const auto gw = activeWindow())
        gw->step(+1);
}

void AppDelegate::previousGif()
{
    if (const auto gw = activeWindow())
        gw->step(-1);
}

// The closed window stays in gifWindows_ for a while, since its onClose handler posts the removal
// to the main queue. Code that walks the registry must therefore expect closed windows.
void AppDelegate::performClose()
{
    if (const auto gw = activeWindow())
        gw->window().close();
}

void AppDelegate::zoomIn()
{
    // The same function serves the window's own onZoom callback, so both ways of zooming keep the
    // same limits.
    if (const auto gw = activeWindow())
        zoomWindow(*gw, +1);
}

void AppDelegate::zoomOut()
{
    if (const auto gw = activeWindow())
        zoomWindow(*gw, -1);
}

void AppDelegate::zoomToFit()
{
    // Takes the registry as well, which the zoom steps do without, because fitting again goes
    // through refit.
    if (const auto gw = activeWindow())
        unzoomWindow(*gw, gifWindows_);
}

// Suits operations without arguments or a result; a command that needs a direction or the registry
// has its own method above.
void AppDelegate::onActiveWindow(void (GifWindow::*operation)())
{
    if (const auto gw = activeWindow())
        (gw.get()->*operation)();
}

void AppDelegate::arrangeGrid()
{
    // Passes the same step member and gap as place(), so rebuilding and placing single windows
    // work with the same settings.
    arrangeAll(gifWindows_, spiralStep_, windowGap);
}

} // namespace zarvel
