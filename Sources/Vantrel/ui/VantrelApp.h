#pragma once

// The application: process set-up, the one main window and its styling, the
// menu command, and the pieces that let the rest of the shell reach the
// window.
//
//  - VantrelApp: the application object. Always the dark palette, whatever
//    the desktop's appearance; creates the main window.
//  - WindowAccessor: hands the top-level window its view sits in to a
//    callback, whenever the view is shown or moves to another window.
//  - RootView: the window's central view: the window background until it is
//    first shown, then the search window (ContentView).

#include "ui/WindowBridge.h"

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class ContentView;
class QMainWindow;

class WindowAccessor : public QObject {
    Q_OBJECT
public:
    // Watches `view`; calls `onWindow` with its top-level window once right
    // after the current event, and again each time the view is shown or
    // re-parented. The callback must be safe to run repeatedly.
    WindowAccessor(QWidget *view, std::function<void(QWidget *window)> onWindow);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deliver();

    QPointer<QWidget> view_;
    std::function<void(QWidget *)> onWindow_;
};

class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(QWidget *parent = nullptr);
    bool ready() const { return ready_; }
    // The search window, once shown.
    ContentView *content() const { return content_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool ready_ = false;
    ContentView *content_ = nullptr;
};

// The main window's default content size and its minimum.
inline constexpr int kDefaultWidth = 1060;
inline constexpr int kDefaultHeight = 700;
inline constexpr int kMinimumWidth = 880;
inline constexpr int kMinimumHeight = 560;
// The content height of a window sized for a demonstration.
inline constexpr int kDemoHeight = 620;

// The demonstration width: the text of `environment` when it is set, else
// the settings value when it holds a number, written as decimal text; used
// only when that text is a complete decimal floating-point number (no
// leading white space). The settings file keeps no types, so its values
// come back as text; a text counts as a number when it reads as one.
std::optional<double> demoWidth(const std::optional<QString> &environment, const QVariant &setting);

// Styles `window` as the main window: registers it with WindowBridge, lets
// it be moved by dragging its background, sets the background colour, the
// content's minimum size, the demonstration width and the window buttons.
// Returns at once when the window is already the registered one.
void configureWindow(QWidget *window);

// Creates the main window: RootView inside, the menu with "Rebuild index"
// and "Quit". Closing the window from its frame (the close button, Alt+F4)
// only hides it: the program goes on with its tray icon, hot key and live
// updates until Quit (the menus, `vantrel --quit`). The window is not shown.
QMainWindow *createMainWindow();

class VantrelApp : public QApplication {
    Q_OBJECT
public:
    VantrelApp(int &argc, char **argv);
    // Shows the main window (unless `hidden`: a start at login, with only
    // the tray icon and the hot key) and runs until the program quits.
    int run(bool hidden = false);
};
