/*
 * Minimises the launch window while a game runs, then shows it again as full screen, maximised or
 * normal, raised and activated, and finally lets pending messages run even when there is no
 * window.
 */
#include "ui/QtLaunchWindow.h"

#include <QWidget>

#include "platform/UiHooks.h"

namespace qm {

namespace {

// A minimised window keeps the state it is restored to.
constexpr Qt::WindowStates kShownStates = Qt::WindowMaximized | Qt::WindowFullScreen;

}  // namespace

void TQtLaunchWindow::Minimize() {
    if (window_ == nullptr) return;
    before_ = window_->windowState() & kShownStates;
    minimized_ = true;
    window_->showMinimized();
}

void TQtLaunchWindow::Restore() {
    if (window_ != nullptr) {
        // After a Minimize the state saved then is used; otherwise the current state decides, so a
        // maximised window stays maximised.
        const Qt::WindowStates state = minimized_ ? before_ : window_->windowState() & kShownStates;
        if (state & Qt::WindowFullScreen)
            window_->showFullScreen();
        else if (state & Qt::WindowMaximized)
            window_->showMaximized();
        else
            window_->showNormal();
        window_->raise();
        window_->activateWindow();
    }
    ProcessPendingMessages(true);
}

}  // namespace qm
