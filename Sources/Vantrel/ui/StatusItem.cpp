/*
 * Builds a menu whose entries call the functions handed in, and on request puts an icon in the
 * system tray that shows it. The menu exists from construction, while the tray icon exists only
 * after install() succeeds, so code touching tray_ checks it first. The hot key's text may arrive
 * before or after install(): it is stored, and both paths build the tool tip from it.
 */
#include "ui/StatusItem.h"

#include "l10n/L10n.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/WindowBridge.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

StatusItem::StatusItem(Actions actions, QObject *parent) : QObject(parent), actions_(std::move(actions))
{
    // Filled in here, so the quit entry can call it unchecked; the other two actions may be empty
    // and are tested at each click.
    if (!actions_.quit)
        actions_.quit = [] { QCoreApplication::quit(); };

    // A menu of its own (no parent widget): it is shown by the tray.
    menu_ = new QMenu;
    menu_->setObjectName(QStringLiteral("statusMenu"));

    // Kept without the key so setHotKeyText() can build the entry anew instead of adding to an
    // older key.
    showTitle_ = L10n::t(QStringLiteral("menu_show"));
    show_ = menu_->addAction(showTitle_);
    show_->setObjectName(QStringLiteral("statusShow"));
    connect(show_, &QAction::triggered, this, [this] {
        if (actions_.showWindow)
            actions_.showWindow();
    });

    QAction *rebuild = menu_->addAction(L10n::t(QStringLiteral("rebuild")));
    rebuild->setObjectName(QStringLiteral("statusRebuild"));
    connect(rebuild, &QAction::triggered, this, [this] {
        if (actions_.rebuild)
            actions_.rebuild();
    });

    menu_->addSeparator();

    QAction *quit = menu_->addAction(L10n::t(QStringLiteral("quit")));
    quit->setObjectName(QStringLiteral("statusQuit"));
    quit->setShortcut(QKeySequence(Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [this] { actions_.quit(); });
}

StatusItem::~StatusItem()
{
    // The tray icon goes first because it still points to the menu. The menu has no parent to
    // delete it, and a tray icon never installed is null, which delete accepts.
    delete tray_;
    delete menu_;
}

void StatusItem::setHotKeyText(const QString &key)
{
    hotKey_ = key;
    show_->setText(key.isEmpty() ? showTitle_ : showTitle_ + QStringLiteral("  ") + key);
    if (tray_)
        tray_->setToolTip(toolTip());
}

QString StatusItem::toolTip() const
{
    return hotKey_.isEmpty() ? QStringLiteral("Vantrel") : QStringLiteral("Vantrel · ") + hotKey_;
}

QIcon StatusItem::icon()
{
    QIcon icon;
    // Several sizes let the tray pick a near match instead of scaling one image. A side of 48 asks
    // for about 41.7 points.
    for (int side : {16, 22, 24, 32, 48, 64}) {
        // Symbols fill a square of about 1.15 times their point size.
        icon.addPixmap(Symbols::pixmap(QStringLiteral("bolt.horizontal.fill"), side / 1.15, Theme::text, QFont::Bold));
    }
    // Drawn in one colour: a desktop that recolours tray masks may do so.
    icon.setIsMask(true);
    return icon;
}

bool StatusItem::install()
{
    // A repeated call reports success without adding a second icon. After a failure nothing has
    // been created, so a later call tries again.
    if (tray_)
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    tray_ = new QSystemTrayIcon(icon(), this);
    tray_->setObjectName(QStringLiteral("statusItem"));
    tray_->setToolTip(toolTip());
    // setContextMenu() does not take ownership, so the destructor still deletes the menu.
    tray_->setContextMenu(menu_);
    // A click shows the menu too (the secondary click does on its own).
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons are ignored, so the secondary click does not open the menu twice.
        if (reason == QSystemTrayIcon::Trigger)
            menu_->popup(QCursor::pos());
    });
    tray_->show();
    WindowBridge::shared().statusItem = tray_;
    return true;
}
