#pragma once

// The results table: the column header with its four sortable cells, and
// the rows of the published hits below it.
//
//  - ResultsHeader: Name, Path, Size, Modified; the sorted column's title
//    in cyan with a chevron for the direction. A click on a cell asks for
//    that column (columnClicked); the search window applies the sort rule.
//  - ResultsTable: the rows, 30 high, drawn lazily as they scroll into
//    view (a QTableView over ResultsModel, drawn by ResultsDelegate). A
//    click asks for the row's hit to be selected, a double click selects
//    and opens it, the context menu acts on its own row's hit and leaves
//    the selection alone. Moving the selection never scrolls the table.
//  - performRowAction: the four row actions, through the platform's file
//    services.
//
// The header and the rows share one set of widths and the 18-point insets
// at both ends, so every cell sits under its title.

#include "service/SearchTypes.h"

#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <array>
#include <functional>

class FitText;
class QMenu;
class QScrollBar;
class ResultsModel;
class SymbolView;

namespace ResultsLayout {
inline constexpr int inset = 18;       // at both ends of the header and the rows
inline constexpr int nameWidth = 330;  // Name; Path takes the rest
inline constexpr int sizeWidth = 84;
inline constexpr int mtimeWidth = 112;
inline constexpr int headerHeight = 24;
inline constexpr int rowHeight = 30;   // the search window's rowH
inline constexpr int iconSide = 15;    // the file-type icon, stretched to fit
inline constexpr int iconGap = 7;      // between the icon and the name
inline constexpr int barWidth = 2;     // the selected row's leading bar
inline constexpr qreal barGlowRadius = 4;
inline constexpr int bottomSpace = 8;  // empty space below the last row
} // namespace ResultsLayout

enum class RowAction { open, reveal, copyPath, trash };

// Carries out one row action on `hit`'s path; the result is ignored.
// An open that nothing carries out (no application for the file) calls
// `openFailed`, unless `context` is gone by then.
void performRowAction(RowAction action, const SearchHit &hit, QObject *context = nullptr,
                      std::function<void()> openFailed = {});

// ---- Column header ---------------------------------------------------------------------------

class ResultsHeaderCell : public QWidget {
    Q_OBJECT
public:
    ResultsHeaderCell(const QString &title, SortColumn column, bool leading, QWidget *parent = nullptr);
    SortColumn column() const { return column_; }
    // Whether the cell's column is the sort column, and its direction.
    void setSorted(bool sorted, bool ascending);
    bool isSorted() const { return sorted_; }
    // The chevron shown: "chevron.up", "chevron.down", or empty.
    QString chevron() const;
    FitText *title() const { return title_; }

signals:
    void clicked(SortColumn column);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    SortColumn column_;
    bool sorted_ = false;
    bool ascending_ = true;
    bool pressed_ = false;
    FitText *title_ = nullptr;
    SymbolView *chevron_ = nullptr;
};

class ResultsHeader : public QWidget {
    Q_OBJECT
public:
    explicit ResultsHeader(QWidget *parent = nullptr);
    void setSort(SortColumn sort, bool ascending);
    // The cells in column order: Name, Path, Size, Modified.
    const std::array<ResultsHeaderCell *, 4> &cells() const { return cells_; }

signals:
    void columnClicked(SortColumn column);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::array<ResultsHeaderCell *, 4> cells_{};
};

// ---- Rows ----------------------------------------------------------------------------------------

// Draws one cell of a row: the row's background (selection or stripe),
// then the cell's content inside the row insets. Each text runs in its own
// natural direction (a Latin path stays left to right in a mirrored window)
// and is shortened in the middle when too long.
class ResultsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class ResultsTable : public QTableView {
    Q_OBJECT
public:
    explicit ResultsTable(ResultsModel *model, QWidget *parent = nullptr);

    // The next paint is the first one of new results (a trace mark).
    void markFresh() { fresh_ = true; }

    // The context menu of `hit`: Open, Reveal in Finder, Copy path, a
    // separator, Move to Trash; each entry acts on `hit`. Deletes itself
    // when closed.
    QMenu *contextMenu(const SearchHit &hit);

    // The thin scroll indicator over the trailing edge of the rows.
    QScrollBar *scrollIndicator() const { return indicator_; }

signals:
    // A click or double click on the row of `id`.
    void selectRequested(quint32 id);
    // A file opened from a row found no application.
    void openFailed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void updateGeometries() override;

private:
    void placeColumns();
    void placeIndicator();
    void paintSelectionBar(QPainter &painter) const;
    ResultsModel *results_ = nullptr;
    QScrollBar *indicator_ = nullptr;
    bool fresh_ = false;
};
