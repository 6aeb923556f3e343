#pragma once

// GlobalHotKey: the key that shows and hides the window from anywhere, bound
// the best way the session offers.
//
// bind(wanted):
//  1. the desktop portal's GlobalShortcuts (PortalShortcuts), where the
//     session has one: the desktop assigns the key, `wanted` is its hint;
//  2. otherwise an X11 grab of `wanted`; when another program holds it
//     (Alt+Space is the window menu of most window managers), the first
//     of KeyChord::fallbacks() that is free;
//  3. otherwise none: the window says "no hot key", and `vantrel --toggle`
//     bound to a key in the desktop's own settings does the same job.
// changed() comes once the outcome is known (the portal answers
// asynchronously); activated() for every press of the bound key.

#include "shell/KeyChord.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class HotKeyX11;
class PortalShortcuts;

class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    enum class Route { pending, portal, x11, none };

    explicit GlobalHotKey(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~GlobalHotKey() override;

    // `description` names the action for the desktop's shortcut settings.
    void bind(const KeyChord &wanted, const QString &description);

    Route route() const { return route_; }
    // The key bound now as the user reads it ("Alt+Space"); empty when none.
    QString boundText() const { return boundText_; }
    // The X11 grab's status for the wanted key (HotKeyX11::registerHotKey);
    // 0 when it was bound or not tried.
    int wantedStatus() const { return wantedStatus_; }
    // Why the portal was not used, for the log; empty when it was.
    QString portalReason() const { return portalReason_; }

signals:
    void activated();
    void changed();

private:
    void bindX11();
    void settle(Route route, const QString &text);

    std::unique_ptr<PortalShortcuts> portal_;
    std::unique_ptr<HotKeyX11> x11_;
    KeyChord wanted_ = KeyChord::defaultChord();
    Route route_ = Route::pending;
    QString boundText_;
    QString portalReason_;
    int wantedStatus_ = 0;
};
