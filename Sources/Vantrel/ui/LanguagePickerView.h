#pragma once

// LanguagePickerView: the layer that covers the whole search window until a
// language is chosen. A black scrim, and centred on it a card with the
// product badge, the title, a search field and a grid of the 24 languages
// (flag and own name; the language in use tinted and checked).
//
// It only reports the choice (onPick); the search window stores it and
// decides what follows.
//
// Keys: Return in the search field chooses the first language the filter
// leaves, Return or Space on a tile chooses it; Down leaves the field for
// the first tile, the arrow keys move between tiles (Up from the first row
// goes back to the field); Escape cancels when there is a cancel action.

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QGridLayout;
class QLineEdit;

// One language tile: flag, own name, and a checkmark when it is the
// language in use.
class LanguageTile : public QAbstractButton {
    Q_OBJECT
public:
    LanguageTile(const QString &code, bool current, QWidget *parent = nullptr);
    const QString &code() const { return code_; }
    bool isCurrent() const { return current_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString code_;
    bool current_;
};

class LanguagePickerView : public QWidget {
    Q_OBJECT
public:
    // The fixed subtitle under the title, the word for "language" in ten
    // scripts (the same in every interface language).
    static const QString subtitle;
    static constexpr int cardWidth = 560;

    // `onPick` gets the code of the tapped language; with `onCancel`, a
    // close button is shown that calls it.
    explicit LanguagePickerView(std::function<void(const QString &)> onPick,
                                std::function<void()> onCancel = {}, QWidget *parent = nullptr);

    // The codes shown for `query`: all of them for a blank query, else the
    // codes whose code or own name contains it (both lower-cased), in table
    // order. White space around the query, line breaks apart, does not
    // count.
    static QStringList filtered(const QString &query);

    QString query() const;
    void setQuery(const QString &query);
    // The tiles shown now, in order.
    QList<LanguageTile *> tiles() const;
    // Puts the keyboard focus into the search field.
    void focusField();
    // The card (for tests and the window's layout checks).
    QWidget *card() const { return card_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // Tab and Shift+Tab go round the field, the close button and the tiles:
    // nothing under the layer takes the focus.
    bool focusNextPrevChild(bool next) override;
    // The keys of the field and the tiles.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Builds the tile of `code`.
    LanguageTile *languageButton(const QString &code);
    void showTiles();
    // Handles one key press in the field (`tile` < 0) or on tile `tile`.
    bool handleKey(int key, qsizetype tile);

    std::function<void(const QString &)> onPick_;
    std::function<void()> onCancel_;
    QWidget *card_ = nullptr;
    QLineEdit *field_ = nullptr;
    QWidget *grid_ = nullptr;
    QGridLayout *gridLayout_ = nullptr;
    QWidget *close_ = nullptr;
    QList<LanguageTile *> tiles_;
};
