#pragma once

// ResultsArea: the part of the window below the column titles. The table
// of the hits, the empty state lying over it when there are none, and the
// banner along its top edge while a rebuild runs (the rows start below it,
// so it covers none). The table redraws when the model takes new hits; the
// banner follows the service's indexing flag, progress text and count of
// records seen so far; the empty
// state's texts follow whether the request's text is empty.

#include <QWidget>

class IndexStore;
class QLabel;
class ResultsModel;
class ResultsTable;
class SymbolView;

class ResultsArea : public QWidget {
    Q_OBJECT
public:
    ResultsArea(IndexStore &store, ResultsModel *model, QWidget *parent = nullptr);

    // The empty state for an empty request text (the tip and the bolt) or
    // for a text that found nothing. Spaces count as text.
    void showEmptyText(bool empty);

    ResultsTable *table() const { return list_; }

signals:
    // A click on a row.
    void selectRequested(quint32 id);
    // No application opened a file.
    void openFailed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The model took new hits.
    void showHits();
    void showIndexing();
    void placeBanner();

    IndexStore &store_;
    ResultsModel *model_ = nullptr;
    ResultsTable *list_ = nullptr;
    QWidget *empty_ = nullptr;
    SymbolView *emptySymbol_ = nullptr;
    QLabel *emptyText_ = nullptr;
    QLabel *emptyTip_ = nullptr;
    QWidget *banner_ = nullptr;
    QLabel *progress_ = nullptr;
    QLabel *scanned_ = nullptr;
};
