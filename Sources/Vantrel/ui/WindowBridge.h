#pragma once

// WindowBridge: the shared reference to the main window (weak) and, once
// the status item exists, to it. The application shell's pieces (the
// delegate, the status item, the key monitor) reach the window through it
// without knowing the application type.

#include <QPointer>

class GlobalHotKey;
class QSystemTrayIcon;
class QWidget;

class WindowBridge {
public:
    static WindowBridge &shared();

    // The main window; null until it is first configured, and again once
    // it is destroyed.
    QPointer<QWidget> window;
    // The status-bar item; set by the status item's set-up, kept for the
    // life of the process.
    QPointer<QSystemTrayIcon> statusItem;
    // The global hot key; set by the delegate's set-up, kept for the life
    // of the process. The status bar and the settings sheet show its key.
    QPointer<GlobalHotKey> hotKey;

private:
    WindowBridge() = default;
};

// Moves `window` to the centre of its screen's available area.
void centreOnScreen(QWidget *window);
