#include "ui/KeyBus.h"

#include <QKeyEvent>

KeyBus &KeyBus::shared()
{
    static KeyBus *const instance = new KeyBus;
    return *instance;
}

KeyBus::Command KeyBus::command(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl (the Command key) first: only Ctrl+Shift+C and Ctrl+Shift+R are
    // used, so the search box keeps its own Ctrl shortcuts. Alt and Meta do
    // not matter once Ctrl and Shift are down.
    if (modifiers & Qt::ControlModifier) {
        if (!(modifiers & Qt::ShiftModifier))
            return Command::none;
        // The letter ignoring modifiers: Qt names letter keys by their
        // upper-case letter, with or without Shift.
        switch (key) {
        case Qt::Key_C:
            return Command::copy;
        case Qt::Key_R:
            return Command::reveal;
        default:
            return Command::none;
        }
    }
    // Alt (Option) without Ctrl: the search box's.
    if (modifiers & Qt::AltModifier)
        return Command::none;
    switch (key) {
    case Qt::Key_Return: // the keypad's Enter is Qt::Key_Enter and passes
        return Command::open;
    case Qt::Key_Escape:
        return Command::clear;
    case Qt::Key_Down:
        return Command::moveDown;
    case Qt::Key_Up:
        return Command::moveUp;
    default:
        return Command::none;
    }
}

bool KeyBus::handle(const QKeyEvent &event)
{
    return run(command(event.key(), event.modifiers()));
}

bool KeyBus::run(Command command) const
{
    switch (command) {
    case Command::none:
        return false;
    case Command::copy:
        if (copy)
            copy();
        return true;
    case Command::reveal:
        if (reveal)
            reveal();
        return true;
    case Command::open:
        if (open)
            open();
        return true;
    case Command::clear:
        if (clear)
            clear();
        return true;
    case Command::moveDown:
        if (move)
            move(+1);
        return true;
    case Command::moveUp:
        if (move)
            move(-1);
        return true;
    }
    return false;
}
