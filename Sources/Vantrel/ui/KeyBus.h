#pragma once

// KeyBus: the keyboard commands of the search window.
//
// The key monitor (KeyMonitor) hands every key press aimed at the main
// window to KeyBus::shared().handle() before the focused control sees it;
// the search window installs the actions. The bus decides from the key and
// its modifiers which command a press is, runs the installed action, and
// answers whether the press was used. A used press never reaches the
// search box, even when its action is not installed or finds no hit.
//
// Ctrl plays the part of the Command key and Alt that of Option:
//
//   Ctrl+Shift+C   copy      the current hit's path
//   Ctrl+Shift+R   reveal    the current hit in the file manager
//   Ctrl+anything else, and every Alt combination without Ctrl: not used
//   Return         open      (the keypad's Enter is not Return)
//   Escape         clear     the search text
//   Down / Up      move      +1 / -1
//
// Shift and Meta do not matter for Return, Escape, Down and Up.
// GUI thread only.

#include <Qt>

#include <functional>

class QKeyEvent;

class KeyBus {
public:
    // The bus the key monitor feeds; lives for the whole process.
    static KeyBus &shared();

    // The commands a key press can be.
    enum class Command { none, copy, reveal, open, clear, moveDown, moveUp };

    // The command of a key with its modifiers; none means the press is
    // not used.
    static Command command(int key, Qt::KeyboardModifiers modifiers);

    // Runs the action of `command(event)` when it is installed; true when
    // the press is used (it must then not be delivered further).
    bool handle(const QKeyEvent &event);

    // Runs the action of `command` when it is installed; true for every
    // command but none.
    bool run(Command command) const;

    // The actions, all empty until the search window installs them.
    std::function<void(int)> move;
    std::function<void()> open;
    std::function<void()> reveal;
    std::function<void()> copy;
    std::function<void()> clear;
};
