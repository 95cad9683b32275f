#pragma once
// The main window as the game launch sees it: minimised while the emulator runs.
#include <qnamespace.h>

#include "ui/commands/GameLaunch.h"

class QWidget;

namespace qm {

// The launch window over a widget: showMinimized, then back as it was before (maximised,
// full screen or normal), raised and activated.
class TQtLaunchWindow : public ILaunchWindow {
public:
    explicit TQtLaunchWindow(QWidget* window) : window_(window) {}
    void Minimize() override;
    void Restore() override;

private:
    QWidget* window_;
    bool minimized_ = false;
    Qt::WindowStates before_;  // as Minimize found it, minimised or not
};

}  // namespace qm
