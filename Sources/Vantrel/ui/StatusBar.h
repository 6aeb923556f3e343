#pragma once

// StatusBar: the strip along the window's bottom edge. The state dot and
// word (ready or indexing), the counts (hits shown / records) and the
// newest search's milliseconds, and the global hot key really bound (or
// "no hot key"). Each piece listens to what it shows, so a
// search redraws the counts and the milliseconds once each.

#include "ui/Controls.h"

class IndexStore;
class QLabel;
class StatusDot;

class StatusBar : public BarBackground {
    Q_OBJECT
public:
    explicit StatusBar(IndexStore &store, QWidget *parent = nullptr);

    // A short message after the figures (nothing opened a file); hidden
    // when empty.
    void showNotice(const QString &text);

signals:
    // A click on the hot key's name.
    void hotKeyClicked();

private:
    void showState();
    void showCounts();
    void showLatency();

    IndexStore &store_;
    StatusDot *dot_ = nullptr;
    QLabel *state_ = nullptr;
    QLabel *counts_ = nullptr;
    QLabel *latency_ = nullptr;
    QLabel *notice_ = nullptr;
};
