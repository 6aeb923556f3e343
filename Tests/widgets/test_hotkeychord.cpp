// The global hot key's text: parsing what the settings file holds, and the
// forms the X11 grab and the desktop portal need.

#include "shell/KeyChord.h"

#include <gtest/gtest.h>

TEST(KeyChord, PortableTextGivesTheGrabAndThePortalForms)
{
    const struct {
        const char *text;
        const char *canonical;
        uint32_t keysym;
        uint16_t x11Modifiers; // Shift 1, Control 4, Mod1 8, Mod4 64
        const char *portal;
    } cases[] = {
        {"Alt+Space", "Alt+Space", 0x20, 8, "ALT+space"},
        {"ctrl + alt + space", "Ctrl+Alt+Space", 0x20, 12, "CTRL+ALT+space"},
        {"Shift+Alt+Space", "Alt+Shift+Space", 0x20, 9, "ALT+SHIFT+space"},
        {"Meta+F", "Meta+F", 'f', 64, "LOGO+f"},       // letters grab their unshifted symbol
        {"Ctrl+Alt+7", "Ctrl+Alt+7", '7', 12, "CTRL+ALT+7"},
        {"F12", "F12", 0xffc9, 0, "F12"},               // a function key may stand alone
        {"Ctrl+F1", "Ctrl+F1", 0xffbe, 4, "CTRL+F1"},
        {"Alt+PgDown", "Alt+PgDown", 0xff56, 8, "ALT+Next"},
        {"Ctrl+Alt+/", "Ctrl+Alt+/", '/', 12, "CTRL+ALT+slash"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<KeyChord> chord = KeyChord::fromText(QString::fromUtf8(c.text));
        ASSERT_TRUE(chord);
        EXPECT_EQ(chord->text().toStdString(), c.canonical);
        EXPECT_EQ(chord->x11Keysym(), c.keysym);
        EXPECT_EQ(chord->x11Modifiers(), c.x11Modifiers);
        EXPECT_EQ(chord->portalTrigger().toStdString(), c.portal);
        // The canonical text reads back as the same key.
        EXPECT_TRUE(KeyChord::fromText(chord->text()) == *chord);
    }
}

TEST(KeyChord, KeysThatWouldTakeTypingOrAreNoKeyAreRefused)
{
    for (const char *text : {"", "   ", "Space", "A", "Shift+A", "Shift+Space", "Alt+", "Ctrl+Alt", "Alt+Space, Ctrl+K",
                             "Alt+Bogus", "Alt+é", "Alt+Space+Space"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(KeyChord::fromText(QString::fromUtf8(text)));
    }
    // A lone modifier pressed in the recorder is no key yet.
    EXPECT_FALSE(KeyChord::fromKey(Qt::AltModifier, Qt::Key_Alt));
    EXPECT_FALSE(KeyChord::fromKey(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Control));
    // The keypad flag does not change the key.
    EXPECT_TRUE(KeyChord::fromKey(Qt::AltModifier | Qt::KeypadModifier, Qt::Key_Space) == KeyChord::defaultChord());
}

TEST(KeyChord, DefaultIsAltSpaceAndTheFallbacksDifferFromIt)
{
    EXPECT_EQ(KeyChord::defaultChord().text().toStdString(), "Alt+Space");
    int count = 0;
    const KeyChord *fallbacks = KeyChord::fallbacks(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        EXPECT_FALSE(fallbacks[i] == KeyChord::defaultChord());
        EXPECT_NE(fallbacks[i].x11Keysym(), 0u);
    }
}
