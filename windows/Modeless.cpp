#include "windows/Modeless.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void ShowModeless(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

namespace {
// The frame's offset from the window's top-left corner as known now: none until the window
// manager has framed the window.
QPoint FrameOffset(const QWidget* window) {
    return window->geometry().topLeft() - window->frameGeometry().topLeft();
}

QSize FrameExtra(const QWidget* window) {
    return window->frameGeometry().size() - window->size();
}
} // namespace

// A frame the window manager is still building can read smaller than the window (its
// frame window just made, 1 x 1); only a frame that is whole, no side of it negative,
// counts.
bool HasWholeFrame(const QWidget* window) {
    const QSize extra = FrameExtra(window);
    const QPoint offset = FrameOffset(window);
    return extra != QSize(0, 0) && offset.x() >= 0 && offset.y() >= 0 &&
           offset.x() <= extra.width() && offset.y() <= extra.height();
}

// The frame the window is about to get is taken from its owner's: the same title bar and
// side borders, and a bottom border as wide as a side one, as a window of fixed size has
// no resize handle. The window's own frame counts only once it is whole and sits as the
// owner's does: while the window manager builds it, it reads 1 x 1 or with the window at
// its corner. The window is centred with that frame and placed by its client area, which
// the window manager keeps where it is asked to, whatever the toolkit knows of the frame.
void CentreOn(QWidget* window, const QWidget* owner) {
    const QPoint offset = FrameOffset(owner);
    const bool framed = HasWholeFrame(window) && FrameOffset(window) == offset;
    const QSize extra =
        framed ? FrameExtra(window) : QSize(2 * offset.x(), offset.y() + offset.x());
    QRect frame(QPoint(0, 0), window->size() + extra);
    frame.moveCenter(owner->frameGeometry().center());
    window->setGeometry(QRect(frame.topLeft() + offset, window->size()));
}

// The frame is known only once the window manager has framed the window: until then the
// window is centred as if it had none, and once framed it is centred again by its frame.
void CentreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = HasWholeFrame(window) ? window->frameGeometry() : window->geometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
