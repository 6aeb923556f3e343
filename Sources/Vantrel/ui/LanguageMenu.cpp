/*
 * Fills the menu with one checkable action per language and a final picker action, and turns their
 * triggers into the two signals. The button's label and the initial check mark come from the
 * language current at construction.
 */
#include "ui/LanguageMenu.h"

#include "l10n/L10n.h"
#include "ui/Theme.h"

#include <QAction>

LanguageMenu::LanguageMenu(QWidget *parent) : MenuLabelButton(new ThemedMenu, parent)
{
    setObjectName(QStringLiteral("languageMenu"));
    // The flags are passed along because reparenting without them would turn the popup into an
    // embedded child.
    menu()->setParent(this, menu()->windowFlags());
    menu()->setObjectName(QStringLiteral("languageEntries"));
    setFixedWidth(menuWidth);

    const QString current = L10n::current();
    for (const QString &code : L10n::langs()) {
        const QString label = L10n::label(code);
        QAction *action = menu()->addAction(label.isEmpty() ? code : label);
        action->setObjectName(QStringLiteral("lang_") + code);
        action->setCheckable(true);
        action->setChecked(code == current);
        connect(action, &QAction::triggered, this, [this, code] {
            emit languageChosen(code);
        });
    }
    menu()->addSeparator();
    picker_ = menu()->addAction(L10n::t(QStringLiteral("language")));
    picker_->setObjectName(QStringLiteral("languagePicker"));
    connect(picker_, &QAction::triggered, this, &LanguageMenu::pickerRequested);

    setLabel(QStringLiteral("globe"), 10, current, Theme::font(Theme::Type::caption, QFont::Normal, true), Theme::textDim, 3);
}

QAction *LanguageMenu::entry(const QString &code) const
{
    // Finds the action by the object name the constructor gave it, so both prefixes must agree.
    return menu()->findChild<QAction *>(QStringLiteral("lang_") + code, Qt::FindDirectChildrenOnly);
}
