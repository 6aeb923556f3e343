#pragma once

// The globe menu of the window's header: its label is the globe and the
// code of the language in use; its entries are the 24 languages (the one in
// use checked), then "Language", which brings back the full picker.

#include "ui/SheetParts.h"

#include <QString>

class LanguageMenu : public MenuLabelButton {
    Q_OBJECT
public:
    static constexpr int menuWidth = 66;

    explicit LanguageMenu(QWidget *parent = nullptr);

    // The entry of `code`; null for a code outside the table.
    QAction *entry(const QString &code) const;
    // The "Language" entry.
    QAction *pickerEntry() const { return picker_; }

signals:
    // A language entry was chosen.
    void languageChosen(const QString &code);
    // "Language" was chosen.
    void pickerRequested();

private:
    QAction *picker_ = nullptr;
};
