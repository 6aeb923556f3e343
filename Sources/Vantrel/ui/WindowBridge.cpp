/*
 * Holds the one shared window registry and places a window in the middle of its screen.
 */
#include "ui/WindowBridge.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

WindowBridge &WindowBridge::shared()
{
    // Never deleted, so references to it stay valid while other statics are destroyed at exit.
    static WindowBridge *const instance = new WindowBridge;
    return *instance;
}

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame's size once the window manager has framed the window.
    QRect frame(QPoint(0, 0), window->isVisible() ? window->frameGeometry().size() : window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
