#pragma once

// FilterBar: the row below the search box that narrows a search without
// touching its text: the kind chips (All, Files, Folders), the format
// button (its popover is the search window's), the modification-time menu
// and the keyboard hint.
//
// It shows the request it is given (showOptions) and reports what the user
// chooses; the search window decides whether that changes the request.

#include "service/SearchTypes.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class Chip;
class FitText;
class MenuLabelButton;
class ThemedMenu;

// The format button: a symbol and "Format" or "%d selected", cyan on a
// cyan tint while a format filter is set.
class FormatButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FormatButton(QWidget *parent = nullptr);
    // Shows the number of extensions in the filter.
    void setCount(qsizetype count);
    bool isActive() const { return count_ > 0; }
    QColor labelColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qsizetype count_ = 0;
};

class FilterBar : public QWidget {
    Q_OBJECT
public:
    // The entries of the time menu: text key and days (0: any time).
    struct TimeChoice {
        const char *key;
        qint64 days;
    };
    static const QList<TimeChoice> &timeChoices();

    // The time menu's label for `days`: "Any time", else "%dd".
    static QString timeLabel(qint64 days);

    explicit FilterBar(QWidget *parent = nullptr);

    // Shows `options`: the kind chip that is on, the format count, the
    // time label.
    void showOptions(const SearchOptions &options);

    Chip *kindChip(KindFilter kind) const;
    FormatButton *formatButton() const { return format_; }
    MenuLabelButton *timeButton() const { return time_; }
    FitText *hint() const { return hint_; }

signals:
    void kindChosen(KindFilter kind);
    void formatClicked();
    void sinceDaysChosen(qint64 days);

private:
    Chip *chips_[3] = {};
    FormatButton *format_ = nullptr;
    MenuLabelButton *time_ = nullptr;
    ThemedMenu *timeMenu_ = nullptr;
    FitText *hint_ = nullptr;
};
