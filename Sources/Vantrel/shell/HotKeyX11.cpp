#include "shell/HotKeyX11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Keysyms (X11/keysymdef.h).
constexpr uint32_t kKeysymNumLock = 0xff7f;

// The modifier bits of a key event's state (the rest are mouse buttons).
constexpr uint16_t kModifierBits = 0x00ff;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The first key code whose keyboard-map entry holds `keysym`, or 0.
uint8_t keycodeOf(xcb_connection_t *c, uint32_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const uint8_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, static_cast<uint8_t>(count)), nullptr));
    if (!map)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perCode = map->keysyms_per_keycode;
    // The unshifted symbol first, then any column.
    for (int column = 0; column < perCode; ++column) {
        for (int i = 0; i < count; ++i) {
            if (syms[i * perCode + column] == keysym)
                return static_cast<uint8_t>(first + i);
        }
    }
    return 0;
}

// The modifier bit NumLock is mapped to, or 0.
uint16_t numLockMask(xcb_connection_t *c)
{
    const uint8_t numLock = keycodeOf(c, kKeysymNumLock);
    if (!numLock)
        return 0;
    Reply<xcb_get_modifier_mapping_reply_t> mods(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!mods)
        return 0;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mods.get());
    const int perModifier = mods->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < perModifier; ++k) {
            if (codes[modifier * perModifier + k] == numLock)
                return static_cast<uint16_t>(1u << modifier);
        }
    }
    return 0;
}

} // namespace

HotKeyX11::HotKeyX11(QObject *parent) : QObject(parent) {}

HotKeyX11::~HotKeyX11()
{
    unregisterHotKey();
}

void HotKeyX11::unregisterHotKey()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    ungrab();
    held_ = false;
}

int HotKeyX11::registerHotKey(uint32_t keysym, uint16_t modifiers)
{
    unregisterHotKey();
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    auto *c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c))
        return kNoX11;
    connection_ = c;

    keycode_ = keycodeOf(c, keysym);
    if (!keycode_)
        return kNoKey;
    modifiers_ = modifiers;
    const uint16_t numLock = numLockMask(c);
    lockMask_ = numLock | XCB_MOD_MASK_LOCK;

    // The key with every combination of the two locks.
    modifierSets_.clear();
    for (uint16_t locks : {uint16_t(0), numLock, uint16_t(XCB_MOD_MASK_LOCK), uint16_t(numLock | XCB_MOD_MASK_LOCK)}) {
        const uint16_t set = modifiers | locks;
        if (std::find(modifierSets_.begin(), modifierSets_.end(), set) == modifierSets_.end())
            modifierSets_.push_back(set);
    }

    roots_.clear();
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        roots_.push_back(it.data->root);

    // Checked grabs: a key another client holds is refused at once, with
    // BadAccess, instead of reaching Qt's error handler later. Not owner
    // events: while the key is down every key event goes to the root
    // window, so the release is seen here even when the press has just
    // given one of our windows the focus.
    int status = 0;
    for (uint32_t root : roots_) {
        for (uint16_t set : modifierSets_) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 0, root, set, keycode_, XCB_GRAB_MODE_ASYNC,
                                                                  XCB_GRAB_MODE_ASYNC);
            if (Reply<xcb_generic_error_t> error{xcb_request_check(c, cookie)}; error && status == 0)
                status = error->error_code;
        }
    }
    if (status != 0) {
        ungrab();
        return status;
    }
    registered_ = true;
    qGuiApp->installNativeEventFilter(this);
    return 0;
}

void HotKeyX11::ungrab()
{
    auto *c = static_cast<xcb_connection_t *>(connection_);
    if (!c || !keycode_ || xcb_connection_has_error(c))
        return;
    // Ungrabbing a combination that was never ours does nothing: a grab
    // belongs to the client that made it.
    for (uint32_t root : roots_) {
        for (uint16_t set : modifierSets_)
            xcb_ungrab_key(c, keycode_, root, set);
    }
    xcb_flush(c);
    registered_ = false;
}

bool HotKeyX11::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!registered_ || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;

    // Press and release events of the two kinds share one layout.
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    if (key->detail != keycode_)
        return false;
    // The key's release ends a press wherever it is reported.
    const bool atRoot = std::find(roots_.begin(), roots_.end(), key->event) != roots_.end();
    if (type == XCB_KEY_RELEASE) {
        held_ = false;
        return atRoot;
    }
    if (!atRoot)
        return false;
    if ((key->state & kModifierBits & ~lockMask_) != modifiers_)
        return false;
    // A key held down repeats its press; it counts once.
    if (held_)
        return true;
    held_ = true;
    QMetaObject::invokeMethod(this, &HotKeyX11::activated, Qt::QueuedConnection);
    return true;
}
