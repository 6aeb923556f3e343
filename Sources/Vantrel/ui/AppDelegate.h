#pragma once

// AppDelegate: the application shell's set-up at launch and the commands
// that reach the main window from outside it.
//
// At launch it takes the single-instance socket (a later launch hands its
// command over it), puts the status item in the tray, grabs the global hot
// key Alt+Space and installs the key monitor that feeds the key bus. All of
// it stays for the life of the process.
//
// The window it acts on is whatever WindowBridge holds at that moment; with
// none, every command does nothing.
//
//  - showWindow (the status menu's first entry, a later plain launch, and
//    `--show`): brings the program forward and the window to the front,
//    active; it is not moved.
//  - toggleWindow (Alt+Space, `--toggle`): hides the window when it is
//    visible and the active window, otherwise brings it forward like
//    showWindow and centres it on its screen.

#include "shell/SingleInstance.h"

#include <QObject>

#include <memory>

class HotKeyX11;
class KeyMonitor;
class StatusItem;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Everything above, in order. False when another instance took over
    // the socket first: this launch has handed it a "show" and must end.
    bool applicationDidFinishLaunching();

    void setupStatusItem();
    // Grabs Alt+Space; on failure writes
    // "Vantrel: 全局热键注册失败 (<status>)" to the system log and goes on
    // without it. Returns the status (0: registered; see HotKeyX11).
    int setupHotKey();
    void setupKeyMonitor();

    static void showWindow();
    static void toggleWindow();
    static void rebuild();

    // A later launch's command.
    static void perform(SingleInstance::Command command);

    StatusItem *statusItem() const { return statusItem_.get(); }

private:
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<HotKeyX11> hotKey_;
    std::unique_ptr<KeyMonitor> keyMonitor_;
};
