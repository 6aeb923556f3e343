#pragma once

// HeaderBar: the window's header. The logo badge, the title block, the
// three figures of the index service (records, memory, the newest search's
// milliseconds), the globe menu of languages and the settings button. Each
// figure listens to its own published property and redraws alone.

#include <QWidget>

class GlowHost;
class IndexStore;
class StatPill;

class HeaderBar : public QWidget {
    Q_OBJECT
public:
    // The logo badge's glow is drawn by `glows`.
    HeaderBar(IndexStore &store, GlowHost &glows, QWidget *parent = nullptr);

signals:
    void settingsClicked();
    // A language entry of the globe menu was chosen.
    void languageChosen(const QString &code);
    // The menu's "Language" entry: the full picker.
    void pickerRequested();

private:
    void showCount();
    void showBytes();
    void showLatency();

    IndexStore &store_;
    StatPill *indexPill_ = nullptr;
    StatPill *memoryPill_ = nullptr;
    StatPill *latencyPill_ = nullptr;
};
