#include "ui/KeyMonitor.h"

#include "ui/KeyBus.h"
#include "ui/WindowBridge.h"

#include <QApplication>
#include <QKeyEvent>

KeyMonitor::KeyMonitor(KeyBus &bus, std::function<QWidget *()> mainWindow, QObject *parent)
    : QObject(parent), bus_(bus), mainWindow_(std::move(mainWindow))
{
    if (!mainWindow_)
        mainWindow_ = [] { return WindowBridge::shared().window.data(); };
    qApp->installEventFilter(this);
}

KeyMonitor::~KeyMonitor()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;

    // Only presses aimed at a widget of the main window while it is the
    // active window. (The same press passes the window object first; it
    // is looked at once, at the widget.)
    auto *widget = qobject_cast<QWidget *>(watched);
    QWidget *main = mainWindow_();
    if (!widget || !main || QApplication::activeWindow() != main || widget->window() != main)
        return false;
    // A press the focused control leaves unused travels up to its parents;
    // the focus tells where it started.
    for (QWidget *start : {widget, QApplication::focusWidget()})
        for (QWidget *w = start; w && w != main; w = w->parentWidget())
            if (w->property(kOwnsKeys).toBool())
                return false;

    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::ShortcutOverride) {
        // Claim the key from the shortcuts; its press comes next.
        if (KeyBus::command(key->key(), key->modifiers()) == KeyBus::Command::none)
            return false;
        key->accept();
        return true;
    }
    if (!bus_.handle(*key))
        return false;
    // Accepted, so the press is not offered to the parent widgets again.
    key->accept();
    return true;
}
