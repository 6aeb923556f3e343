#pragma once

// AppDelegate: the application shell's set-up at launch and the commands
// that reach the main window from outside it.
//
// At launch it takes the single-instance socket (a later launch hands its
// command over it), puts the status item in the tray, binds the global hot
// key (the stored "vtl.hotkey", Alt+Space by default; see GlobalHotKey) and
// installs the key monitor that feeds the key bus. All of it stays for the
// life of the process.
//
// The window it acts on is whatever WindowBridge holds at that moment; with
// none, every command does nothing.
//
//  - showWindow (the status menu's first entry, a later plain launch, and
//    `--show`): brings the program forward and the window to the front,
//    active; it is not moved.
//  - toggleWindow (the hot key, `--toggle`): hides the window when it is
//    visible and the active window, otherwise brings it forward like
//    showWindow and centres it on its screen.

#include "shell/SingleInstance.h"

#include <QObject>

#include <memory>

class GlobalHotKey;
class KeyChord;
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
    // Binds the stored hot key. When the wanted key cannot be grabbed it
    // writes "Vantrel: 全局热键注册失败 (<status>)" to the system log (the
    // X11 status, see HotKeyX11) and goes on with a fallback key or none;
    // the binding settles asynchronously (GlobalHotKey::changed).
    void setupHotKey();
    // Binds `chord` instead (a key recorded in the settings sheet).
    void rebindHotKey(const KeyChord &chord);
    void setupKeyMonitor();

    static void showWindow();
    static void toggleWindow();
    static void rebuild();

    // A later launch's command.
    static void perform(SingleInstance::Command command);

    StatusItem *statusItem() const { return statusItem_.get(); }
    GlobalHotKey *hotKey() const { return hotKey_.get(); }

private:
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<GlobalHotKey> hotKey_;
    std::unique_ptr<KeyMonitor> keyMonitor_;
};
