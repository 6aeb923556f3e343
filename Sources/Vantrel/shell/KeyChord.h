#pragma once

// KeyChord: one global hot key, a key with its modifiers, as the settings
// file stores it ("vtl.hotkey") and as the two ways of binding it need it.
//
//  - text(): the portable text of a key sequence, "Alt+Space",
//    "Ctrl+Alt+Space", "Meta+F12" (QKeySequence::PortableText); what the
//    settings file holds and what the window shows.
//  - x11Keysym() / x11Modifiers(): for the X11 grab (Meta is the Super key,
//    Mod4).
//  - portalTrigger(): the desktop portal's notation, "ALT+space",
//    "CTRL+ALT+space", "LOGO+F12" (modifier names, then the xkb key name).
//
// Only keys that make sense from anywhere are accepted: a letter, digit,
// space, punctuation or navigation key held with Ctrl, Alt or Meta (Shift
// may come on top), or a function key alone or with any modifiers. A key
// the tables below do not name is refused.

#include <QString>
#include <Qt>

#include <cstdint>
#include <optional>

class KeyChord {
public:
    // The default hot key.
    static KeyChord defaultChord();
    // The keys tried, in order, when the wanted one is taken.
    static const KeyChord *fallbacks(int *count);

    // From portable text ("Alt+Space", case and spaces around '+' ignored).
    static std::optional<KeyChord> fromText(const QString &text);
    // From a key press (the recorder); nullopt for a lone modifier or a key
    // the rules above refuse.
    static std::optional<KeyChord> fromKey(Qt::KeyboardModifiers modifiers, int key);

    QString text() const;
    uint32_t x11Keysym() const;
    uint16_t x11Modifiers() const;
    QString portalTrigger() const;

    Qt::KeyboardModifiers modifiers() const { return modifiers_; }
    int key() const { return key_; }

    friend bool operator==(const KeyChord &a, const KeyChord &b)
    {
        return a.modifiers_ == b.modifiers_ && a.key_ == b.key_;
    }

private:
    KeyChord(Qt::KeyboardModifiers modifiers, int key) : modifiers_(modifiers), key_(key) {}

    Qt::KeyboardModifiers modifiers_;
    int key_;
};
