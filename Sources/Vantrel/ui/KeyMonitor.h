#pragma once

// KeyMonitor: gives key presses in the main window to the key bus before
// the focused control sees them.
//
// An application-wide event filter. A key press counts when the
// application's active window is the main window and the press is aimed
// at a widget of that window; presses in any other window (a sheet, a
// dialog, a popup menu) are left alone. A press the bus uses is swallowed.
//
// Qt matches shortcuts before it delivers a key press: for a key the bus
// would use, the monitor claims the press at the shortcut-override step
// too, so in the main window Ctrl+Shift+R reveals the current hit instead
// of running the "Rebuild index" menu command, which keeps that key in the
// other windows.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class KeyBus;

class KeyMonitor : public QObject {
    Q_OBJECT
public:
    // Watches every key press of the application for `mainWindow()` (the
    // window in WindowBridge by default) and feeds `bus`.
    explicit KeyMonitor(KeyBus &bus, std::function<QWidget *()> mainWindow = {}, QObject *parent = nullptr);
    ~KeyMonitor() override;

    // A widget of the main window that sets this property to true keeps
    // the key presses aimed at it and at its children (the language picker
    // layer over the results).
    static constexpr const char *kOwnsKeys = "vtlOwnsKeys";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyBus &bus_;
    std::function<QWidget *()> mainWindow_;
};
