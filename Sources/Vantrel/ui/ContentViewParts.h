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

} // namespace contentview
