#pragma once

// HeaderBar: the window's header. The logo badge, the title block, the
// three figures of the index service (records, memory, the newest search's
// milliseconds), the language menu and the settings button. Each figure
// listens to its own published property and redraws alone.

#include <QWidget>

class GlowHost;
class IndexStore;
class StatPill;

class HeaderBar : public QWidget {
    Q_OBJECT
public:
    // `languageMenu` goes between the figures and the settings button; the
    // logo badge's glow is drawn by `glows`.
    HeaderBar(IndexStore &store, QWidget *languageMenu, GlowHost &glows, QWidget *parent = nullptr);

signals:
    void settingsClicked();

private:
    void showCount();
    void showBytes();
    void showLatency();

    IndexStore &store_;
    StatPill *indexPill_ = nullptr;
    StatPill *memoryPill_ = nullptr;
    StatPill *latencyPill_ = nullptr;
};
