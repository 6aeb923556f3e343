#pragma once

// WarningBar: a tinted bar under the filter bar that says something about
// the index (folders still waiting for access, access taken away, the
// index in use not saved), shown while the service's flag for it is set.
// A bar may end with a button that opens the disk-access guide.

#include "ui/Controls.h"

class IndexStore;
class QAbstractButton;

class WarningBar : public BarBackground {
    Q_OBJECT
public:
    // What one bar shows.
    struct Look {
        QColor color;         // the symbol, the text and the tint
        qreal fill;           // the tint's opacity
        qreal line;           // the bottom line's opacity
        const char *symbol;   // Symbols.h name
        const char *textKey;  // L10n key of the text
        qreal minimumScale;   // the text shrinks to this before it is cut
        int maxLines;         // 0: as many as needed
        bool opensGuide;      // ends with the "open settings" button
    };
    // Whether a store shows the bar, and the signal that says it changed.
    using Flag = bool (IndexStore::*)() const;
    using FlagChanged = void (IndexStore::*)();

    WarningBar(const Look &look, IndexStore &store, Flag flag, FlagChanged changed, QWidget *parent = nullptr);

signals:
    // The button was pressed.
    void guideRequested();
};
