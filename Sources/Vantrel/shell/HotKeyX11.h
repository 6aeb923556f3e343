#pragma once

// A global hot key on X11 (Alt+Space unless another is asked for).
//
// registerHotKey() grabs the key with its modifiers on the root window of
// the X connection the application draws on, once plain and once with each
// combination of NumLock and CapsLock, so the key works whatever the lock
// state. A native event filter then turns each press of the key into one
// activated() signal, posted to the GUI thread; holding the key down does
// not repeat it. The grab lasts until unregisterHotKey() or the object's
// end.
//
// Without an X11 connection (a Wayland session, the offscreen platform)
// there is no global key; `vantrel --toggle` bound to a key of the desktop
// does the same job.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <vector>

class HotKeyX11 : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // register()'s status: 0 on success; otherwise the X error code of the
    // refused grab (10, BadAccess, when another client holds the key), or
    // one of these.
    static constexpr int kNoX11 = -1; // the application is not on X11
    static constexpr int kNoKey = -2; // the keyboard map has no such key

    // X11 keysym and modifier bits of Alt+Space.
    static constexpr uint32_t kSpace = 0x0020;
    static constexpr uint16_t kAlt = 1u << 3; // Mod1

    explicit HotKeyX11(QObject *parent = nullptr);
    ~HotKeyX11() override;

    // Grabs `keysym` with the modifier bits `modifiers` (X11 masks; Alt is
    // Mod1, Super Mod4), in place of any key grabbed before; returns the
    // status above. Nothing is left grabbed when it fails. Call on the GUI
    // thread, after the application object exists.
    int registerHotKey(uint32_t keysym = kSpace, uint16_t modifiers = kAlt);
    void unregisterHotKey();
    bool isRegistered() const { return registered_; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // The key was pressed; always delivered through the event loop.
    void activated();

private:
    void ungrab();

    void *connection_ = nullptr; // xcb_connection_t, owned by Qt
    std::vector<uint32_t> roots_;
    std::vector<uint16_t> modifierSets_; // the grabbed combinations
    uint8_t keycode_ = 0;
    uint16_t modifiers_ = 0;             // the grabbed key's own modifiers
    uint16_t lockMask_ = 0;              // NumLock and CapsLock: ignored
    bool registered_ = false;
    bool held_ = false;                  // pressed and not yet released
};
