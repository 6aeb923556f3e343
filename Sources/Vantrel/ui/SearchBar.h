#pragma once

// SearchBar: the search box's rounded panel with its focus ring, the bolt,
// the text field, the clear button and the three match-mode chips. It
// draws the request's text and mode and whether the field has the focus,
// and redraws only the piece whose value changed; what the user does in it
// comes out as signals. It glows while focused (the column draws the glow,
// around it).

#include "service/SearchTypes.h"
#include "ui/Controls.h"

#include <QWidget>

class Chip;
class QLineEdit;
class SymbolButton;
class SymbolView;

class SearchBar : public QWidget, public Glowing {
    Q_OBJECT
public:
    explicit SearchBar(QWidget *parent = nullptr);

    // The request's text (the field keeps it when it already shows it) and
    // the clear button, shown for any text.
    void showText(const QString &text);
    // The chip of `mode` lit, the others not.
    void showMode(MatchMode mode);
    // The focus ring and the bolt's colour. The bar follows its field's
    // focus itself; this sets the ring for a field not yet focused.
    void showFocused(bool focused);

    bool focused() const { return focused_; }
    QLineEdit *field() const { return field_; }
    void paintGlow(QPainter &painter, const QRectF &rect) const override;

signals:
    void textEdited(const QString &text);
    void modeChosen(MatchMode mode);
    void returnPressed();
    void clearClicked();
    // The field took or lost the keyboard focus.
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool focused_ = false;
    SymbolView *bolt_ = nullptr;
    QLineEdit *field_ = nullptr;
    SymbolButton *clear_ = nullptr;
    Chip *chips_[3] = {};
};
