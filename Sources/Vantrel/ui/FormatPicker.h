#pragma once

// FormatPicker: the format filter's chips, one per offered extension in six
// groups, a "Clear" button, a field for extensions of one's own and a chip
// for each of those, which removes it. It edits the set it is bound to (the
// search window's extension filter) and nothing else; every change is
// written straight through.
//
// FormatPopover holds the picker below the format button, in a popup that
// closes when the user clicks outside it.

#include <QAbstractButton>
#include <QHash>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class Chip;
class FitText;
class QLineEdit;
class SheetButton;

// The chips of one group in adaptive columns: as many columns of at least
// `minCell` as fit, `spacing` apart, each chip as wide as its cell.
class ChipGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int minCell = 62;
    static constexpr int spacing = 6;
    static constexpr int chipHeight = 21;

    explicit ChipGrid(QWidget *parent = nullptr);
    void addChip(QWidget *chip);
    // Removes and deletes every chip.
    void clear();
    // The number of columns at `width`.
    static int columnsFor(int width);
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QList<QWidget *> chips_;
};

class FormatPicker : public QWidget {
    Q_OBJECT
public:
    // Read and write access to the set the picker edits.
    struct Binding {
        std::function<QSet<QString>()> get;
        std::function<void(const QSet<QString> &)> set;
    };

    // One group of offered extensions: the text key of its title and its
    // extensions, in display order.
    struct Group {
        const char *key;
        QStringList extensions;
    };
    static const QList<Group> &groups();

    static constexpr int pickerWidth = 396;

    // `onClose` is kept for a presenter that wants one; the picker has no
    // control of its own that closes it.
    explicit FormatPicker(Binding selected, std::function<void()> onClose = {}, QWidget *parent = nullptr);

    QSet<QString> selected() const;
    // The text of the custom-extension field.
    QString custom() const;
    void setCustom(const QString &text);

    // The extensions an entry of the custom field gives, as
    // `vtl search --ext` reads its list: items separated by "," or ";",
    // each without the spaces, tabs and dots at its ends (inner ones stay:
    // "tar.gz"), lower-cased; empty items left out.
    static QStringList customExtensions(const QString &typed);

    // Adds the custom field's extensions (customExtensions). When it gives
    // none, nothing is added and the field stays as it is; otherwise the
    // field is emptied.
    void addCustom();

    // One extension chip: ".pdf", filled cyan while on. A removable chip
    // (an extension the user added) ends with a "×". Its key is the
    // extension.
    static Chip *newChip(const QString &extension, QWidget *parent = nullptr, bool removable = false);

    // The chip of `extension`; null for one that is not offered.
    Chip *chip(const QString &extension) const;
    // The chips of the selected extensions that are not offered, sorted.
    QList<Chip *> customChips() const;

    // Shows the bound set again (after a change made elsewhere).
    void refresh();

private:
    void toggle(const QString &extension);
    void write(const QSet<QString> &value);

    Binding selected_;
    std::function<void()> onClose_;
    QHash<QString, Chip *> chips_;
    FitText *count_ = nullptr;
    SheetButton *clear_ = nullptr;
    QLineEdit *field_ = nullptr;
    SheetButton *add_ = nullptr;
    ChipGrid *customGrid_ = nullptr;
    QList<Chip *> customChips_;
};

// The popup that holds a FormatPicker below an anchor (the format button),
// its arrow pointing at the anchor's bottom edge. It reports its closing,
// by a click outside or otherwise, with closed().
class FormatPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int arrowHeight = 8;

    FormatPopover(FormatPicker *picker, QWidget *anchor);
    FormatPicker *picker() const { return picker_; }
    // Places the popover under the anchor and shows it.
    void popUp();

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPainterPath outline() const;

    FormatPicker *picker_;
    QPointer<QWidget> anchor_;
    int arrowX_ = 0; // the arrow's tip, from the popover's left edge
};
