/*
 * Binds one global hot key, asking the portal first and turning to X11 only when the portal
 * reports itself unavailable. bind() leaves the route pending until a portal signal leads,
 * directly or through bindX11(), to settle(), which announces the outcome. Presses from either
 * back end leave through the same activated signal.
 */
#include "shell/GlobalHotKey.h"

#include "shell/HotKeyX11.h"
#include "shell/PortalShortcuts.h"

GlobalHotKey::GlobalHotKey(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), portal_(std::make_unique<PortalShortcuts>(bus)), x11_(std::make_unique<HotKeyX11>())
{
    connect(portal_.get(), &PortalShortcuts::activated, this, &GlobalHotKey::activated);
    connect(x11_.get(), &HotKeyX11::activated, this, &GlobalHotKey::activated);
    connect(portal_.get(), &PortalShortcuts::bound, this, [this](const QString &trigger) {
        portalReason_.clear();
        // An empty trigger ends with no key at all; X11 is not tried.
        settle(trigger.isEmpty() ? Route::none : Route::portal, trigger);
    });
    connect(portal_.get(), &PortalShortcuts::unavailable, this, [this](const QString &reason) {
        portalReason_ = reason;
        bindX11();
    });
}

GlobalHotKey::~GlobalHotKey() = default;

void GlobalHotKey::bind(const KeyChord &wanted, const QString &description)
{
    x11_->unregisterHotKey();
    wanted_ = wanted;
    wantedStatus_ = 0;
    route_ = Route::pending;
    boundText_.clear();
    // Comes last, so a signal raised during this call is not overwritten by the resets above.
    portal_->bind(wanted, description);
}

void GlobalHotKey::bindX11()
{
    // Keeps the wanted chord's result only: after a fallback succeeds it stays non-zero beside
    // Route::x11.
    wantedStatus_ = x11_->registerHotKey(wanted_.x11Keysym(), wanted_.x11Modifiers());
    if (wantedStatus_ == 0) {
        settle(Route::x11, wanted_.text());
        return;
    }
    // Without X11 no other key can be grabbed either.
    if (wantedStatus_ != HotKeyX11::kNoX11) {
        int count = 0;
        const KeyChord *fallbacks = KeyChord::fallbacks(&count);
        for (int i = 0; i < count; ++i) {
            // Already refused above.
            if (fallbacks[i] == wanted_)
                continue;
            if (x11_->registerHotKey(fallbacks[i].x11Keysym(), fallbacks[i].x11Modifiers()) == 0) {
                settle(Route::x11, fallbacks[i].text());
                return;
            }
        }
    }
    settle(Route::none, QString());
}

void GlobalHotKey::settle(Route route, const QString &text)
{
    // Set before the signal, so directly connected slots read the new state.
    route_ = route;
    boundText_ = text;
    emit changed();
}
