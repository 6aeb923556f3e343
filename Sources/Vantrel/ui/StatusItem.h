#pragma once

// The status item: Vantrel's icon in the desktop's system tray, with a
// small menu. Its texts are those of the interface language at launch; a
// later language change leaves them until the next start.
//
//   Show search window  Alt+Space     (the hot key really bound, if any)
//   Rebuild index
//   ─────────
//   Quit                      (also q while the menu is open)
//
// A desktop without a tray gets no icon (the menu is built all the same,
// and nothing shows it); the hot key, a second launch and the window's own
// menu still reach everything the item offers.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
class QMenu;

class StatusItem : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> showWindow;
        std::function<void()> rebuild;
        // Ends the program through the application object (QCoreApplication::quit
        // when empty).
        std::function<void()> quit;
    };

    explicit StatusItem(Actions actions, QObject *parent = nullptr);
    ~StatusItem() override;

    // The key the hot key is bound to ("Alt+Space"; empty for none), shown
    // after the first entry and in the tool tip. Follows the binding.
    void setHotKeyText(const QString &key);
    // The tool tip: "Vantrel · Alt+Space", or "Vantrel" without a hot key.
    QString toolTip() const;
    // The tray image: the sideways bolt in one light colour, at tray sizes.
    static QIcon icon();

    // Puts the icon in the tray when the desktop has one and records it in
    // WindowBridge; returns whether it did.
    bool install();

    QMenu *menu() const { return menu_; }
    // Null until install() found a tray.
    QSystemTrayIcon *trayIcon() const { return tray_; }

private:
    Actions actions_;
    QString showTitle_;
    QString hotKey_;
    QAction *show_ = nullptr;
    QMenu *menu_ = nullptr;
    QPointer<QSystemTrayIcon> tray_;
};
