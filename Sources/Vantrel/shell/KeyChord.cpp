/*
 * Checks a key and its modifiers once, then spells the same chord in three ways: portable text, an
 * X11 keysym with a modifier mask, and a portal trigger. Text runs through fromText() into
 * fromKey(), where acceptable() decides; the default and fallback chords are built directly and
 * would pass the same test. The spellings can therefore count on a letter, a digit, a function key
 * or a row of kNamedKeys.
 */
#include "shell/KeyChord.h"

#include <QKeySequence>

#include <iterator>

namespace {

constexpr Qt::KeyboardModifiers kAllowed =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// X11 modifier bits (X.h): Shift, Control, Mod1 (Alt), Mod4 (Super).
constexpr uint16_t kX11Shift = 1u << 0;
constexpr uint16_t kX11Control = 1u << 2;
constexpr uint16_t kX11Alt = 1u << 3;
constexpr uint16_t kX11Super = 1u << 6;

// One row serves three places: it makes the key acceptable, gives the keysym to grab and gives the
// name sent to the portal. A new row needs all three columns right, since nothing compares them.
struct NamedKey {
    int key;          // Qt::Key
    uint32_t keysym;  // X11/keysymdef.h
    const char *xkb;  // the xkb name the portal's notation uses
};

// The keys besides letters, digits and function keys.
constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Space, 0x0020, "space"},
    {Qt::Key_Return, 0xff0d, "Return"},
    {Qt::Key_Enter, 0xff8d, "KP_Enter"},
    {Qt::Key_Tab, 0xff09, "Tab"},
    {Qt::Key_Backspace, 0xff08, "BackSpace"},
    {Qt::Key_Escape, 0xff1b, "Escape"},
    {Qt::Key_Insert, 0xff63, "Insert"},
    {Qt::Key_Delete, 0xffff, "Delete"},
    {Qt::Key_Home, 0xff50, "Home"},
    {Qt::Key_End, 0xff57, "End"},
    {Qt::Key_PageUp, 0xff55, "Prior"},
    {Qt::Key_PageDown, 0xff56, "Next"},
    {Qt::Key_Left, 0xff51, "Left"},
    {Qt::Key_Up, 0xff52, "Up"},
    {Qt::Key_Right, 0xff53, "Right"},
    {Qt::Key_Down, 0xff54, "Down"},
    {Qt::Key_Pause, 0xff13, "Pause"},
    {Qt::Key_Print, 0xff61, "Print"},
    {Qt::Key_Comma, 0x002c, "comma"},
    {Qt::Key_Period, 0x002e, "period"},
    {Qt::Key_Slash, 0x002f, "slash"},
    {Qt::Key_Backslash, 0x005c, "backslash"},
    {Qt::Key_Minus, 0x002d, "minus"},
    {Qt::Key_Equal, 0x003d, "equal"},
    {Qt::Key_Semicolon, 0x003b, "semicolon"},
    {Qt::Key_Apostrophe, 0x0027, "apostrophe"},
    {Qt::Key_QuoteLeft, 0x0060, "grave"},
    {Qt::Key_BracketLeft, 0x005b, "bracketleft"},
    {Qt::Key_BracketRight, 0x005d, "bracketright"},
};

const NamedKey *named(int key)
{
    for (const NamedKey &k : kNamedKeys) {
        if (k.key == key)
            return &k;
    }
    return nullptr;
}

bool isLetter(int key) { return key >= Qt::Key_A && key <= Qt::Key_Z; }
bool isDigit(int key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }
bool isFunction(int key) { return key >= Qt::Key_F1 && key <= Qt::Key_F35; }

// Function keys are let through before the test for a held modifier, so F12 and Shift+F12 pass.
// Shift+A reaches that test and fails, while Ctrl+Shift+A passes.
bool acceptable(Qt::KeyboardModifiers modifiers, int key)
{
    if (modifiers & ~kAllowed)
        return false;
    if (isFunction(key))
        return true;
    if (!isLetter(key) && !isDigit(key) && !named(key))
        return false;
    // Shift alone would take a capital letter away from every program.
    return modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

KeyChord KeyChord::defaultChord() { return KeyChord(Qt::AltModifier, Qt::Key_Space); }

// `count` is written without a check, so it must not be null. The list is static: the pointer
// stays valid and is not the caller's to free.
const KeyChord *KeyChord::fallbacks(int *count)
{
    // Alt+Space opens the window menu under openbox, Xfce, GNOME and KDE;
    // these are free on all of them out of the box.
    static const KeyChord list[] = {
        KeyChord(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space),
        KeyChord(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Space),
        KeyChord(Qt::MetaModifier | Qt::AltModifier, Qt::Key_Space),
    };
    *count = static_cast<int>(std::size(list));
    return list;
}

std::optional<KeyChord> KeyChord::fromText(const QString &text)
{
    // simplified() turns tabs and line breaks into plain spaces, so removing that one character is
    // enough: "Alt + Space" becomes "Alt+Space".
    QString compact = text.simplified();
    compact.remove(QLatin1Char(' '));
    if (compact.isEmpty())
        return std::nullopt;
    const QKeySequence sequence = QKeySequence::fromString(compact, QKeySequence::PortableText);
    // A sequence of several key presses, or a key name Qt does not know, is no hot key.
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        return std::nullopt;
    return fromKey(sequence[0].keyboardModifiers(), sequence[0].key());
}

std::optional<KeyChord> KeyChord::fromKey(Qt::KeyboardModifiers modifiers, int key)
{
    // The keypad flag says where a key sits, not which key it is.
    modifiers &= ~Qt::KeypadModifier;
    if (!acceptable(modifiers, key))
        return std::nullopt;
    return KeyChord(modifiers, key);
}

QString KeyChord::text() const
{
    return QKeySequence(QKeyCombination(modifiers_, static_cast<Qt::Key>(key_))).toString(QKeySequence::PortableText);
}

uint32_t KeyChord::x11Keysym() const
{
    // Qt's letter keys have the codes of the capitals, so Key_C gives 'a' + 2 = 'c'. Shift travels
    // separately, in x11Modifiers().
    if (isLetter(key_))
        return static_cast<uint32_t>('a' + (key_ - Qt::Key_A)); // the unshifted symbol
    if (isDigit(key_))
        return static_cast<uint32_t>(key_);
    // F12 lies 11 after F1: 0xffbe + 11 = 0xffc9.
    if (isFunction(key_))
        return 0xffbe + static_cast<uint32_t>(key_ - Qt::Key_F1); // XK_F1 onwards
    if (const NamedKey *k = named(key_))
        return k->keysym;
    // A chord that passed acceptable() does not get here; 0 stands for no symbol.
    return 0;
}

// Ctrl+Alt gives 4 + 8 = 12. The lock bits are left out because HotKeyX11 adds them to its grabs
// and masks them off when it compares an event's state.
uint16_t KeyChord::x11Modifiers() const
{
    uint16_t mask = 0;
    if (modifiers_ & Qt::ShiftModifier)
        mask |= kX11Shift;
    if (modifiers_ & Qt::ControlModifier)
        mask |= kX11Control;
    if (modifiers_ & Qt::AltModifier)
        mask |= kX11Alt;
    if (modifiers_ & Qt::MetaModifier)
        mask |= kX11Super;
    return mask;
}

// The modifiers come out in a fixed order, however the user typed them: "Shift+Alt+Space" gives
// "ALT+SHIFT+space".
QString KeyChord::portalTrigger() const
{
    QString trigger;
    if (modifiers_ & Qt::ControlModifier)
        trigger += QStringLiteral("CTRL+");
    if (modifiers_ & Qt::AltModifier)
        trigger += QStringLiteral("ALT+");
    if (modifiers_ & Qt::ShiftModifier)
        trigger += QStringLiteral("SHIFT+");
    if (modifiers_ & Qt::MetaModifier)
        trigger += QStringLiteral("LOGO+");
    if (isLetter(key_))
        trigger += QChar(u'a' + (key_ - Qt::Key_A));
    else if (isDigit(key_))
        trigger += QChar(key_);
    else if (isFunction(key_))
        trigger += QStringLiteral("F") + QString::number(key_ - Qt::Key_F1 + 1);
    else if (const NamedKey *k = named(key_))
        trigger += QLatin1String(k->xkb);
    return trigger;
}
