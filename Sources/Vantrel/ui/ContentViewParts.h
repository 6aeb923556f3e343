#pragma once

// Pieces of the search window's content that only ContentView builds.

#include "ui/Controls.h"

#include <QWidget>

namespace contentview {

// The column of the window's rows (header to status bar). It draws nothing
// itself but the glows of the logo badge and the search box, which reach
// over the neighbouring rows.
class Column : public QWidget {
    Q_OBJECT
public:
    explicit Column(QWidget *parent = nullptr);
    GlowHost &glows() { return glows_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GlowHost glows_;
};

// The search box's rounded panel and its focus ring; glows while focused.
class SearchBarFrame : public QWidget, public Glowing {
    Q_OBJECT
public:
    explicit SearchBarFrame(QWidget *parent = nullptr);
    void setFocused(bool focused);
    bool focused() const { return focused_; }
    void paintGlow(QPainter &painter, const QRectF &rect) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool focused_ = false;
};

// The well that holds the three mode chips.
class ModePicker : public QWidget {
    Q_OBJECT
public:
    explicit ModePicker(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The results area: the list, or the empty state over it, on the window
// background, below the indexing banner while a rebuild runs (the banner
// takes its top edge, so it covers no row).
class ResultsArea : public QWidget {
    Q_OBJECT
public:
    explicit ResultsArea(QWidget *parent = nullptr);
    // The two pages and the indexing banner above them; the area takes
    // ownership.
    void setPages(QWidget *list, QWidget *empty, QWidget *banner);
    void showList(bool list);
    void setBannerVisible(bool visible);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void placeBanner();

    QWidget *list_ = nullptr;
    QWidget *empty_ = nullptr;
    QWidget *banner_ = nullptr;
};

} // namespace contentview
