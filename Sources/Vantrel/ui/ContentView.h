#pragma once

// ContentView: the search window's content.
//
// It owns the search request (`opts`), the selection (held by its results
// model) and the sheets, and turns every change of a request field into a
// search request to the index service. The window is made of parts that
// each draw what they show and listen only to that: HeaderBar (the
// service's figures and the globe menu), SearchBar (text, clear, mode
// chips, focus ring), FilterBar, the WarningBars, the column titles,
// ResultsArea (table, empty state, indexing banner) and StatusBar; this
// class composes them and connects each to what it shows. A change of one request field reaches
// only the parts that show that field. Nothing here touches the engine or
// the disk.
//
// Its inner content (backdrop, column, overlays) carries the identity
// `langTick`: raising it (refreshLanguage()) discards and rebuilds that
// content, so every text is looked up again and the text direction is
// chosen again, while `opts`, the selection and the flags stay.

#include "service/SearchTypes.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class FilterBar;
class GlowColumn;
class FormatPicker;
class FormatPopover;
class HeaderBar;
class IndexStore;
class LanguagePickerView;
class PermissionView;
class QTimer;
class ResultsArea;
class ResultsHeader;
class ResultsModel;
class SearchBar;
class SettingsView;
class Sheet;
class StatusBar;

enum class RowAction;

// Lays out every window, sheet, popover and menu of the program in the
// direction of the interface language (right to left for Arabic, Persian
// and Hebrew).
void applyLanguageDirection();

class ContentView : public QWidget {
    Q_OBJECT
public:
    // Height of one result row.
    static constexpr int rowH = 30;

    // The fields of the request whose changes search, and how long each
    // change waits (the service coalesces the requests of one burst).
    enum class Field { text, kind, sort, ascending, extFilter, sinceDays, mode };
    static int debounceMs(Field field);

    // `store` is the index service; the program passes the shared one.
    explicit ContentView(IndexStore &store, QWidget *parent = nullptr);
    // The search window over IndexStore::shared().
    explicit ContentView(QWidget *parent = nullptr);
    ~ContentView() override;

    // ---- State ---------------------------------------------------------------------

    IndexStore &store() const { return store_; }
    const SearchOptions &options() const { return opts; }
    std::optional<quint32> selected() const;
    bool searchFocused() const { return searchFocused_; }
    bool showSettings() const { return showSettings_; }
    bool showFormat() const { return showFormat_; }
    bool showPermission() const { return showPermission_; }
    bool langPicked() const { return langPicked_; }
    int langTick() const { return langTick_; }

    // ---- Editing the request ---------------------------------------------------------
    // Each call that changes its field asks for a search with the whole of
    // `opts` after debounceMs(field); a call that changes nothing asks for
    // nothing.

    void setText(const QString &text);
    void setMode(MatchMode mode);
    void setKind(KindFilter kind);
    void setSort(SortColumn sort);
    void setAscending(bool ascending);
    void setExtFilter(const QSet<QString> &extensions);
    void setSinceDays(qint64 days);

    // ---- Selection and flags ---------------------------------------------------------------

    void setSelected(std::optional<quint32> id);
    // The hit the keyboard and Return act on: the selected hit when it is
    // among the hits, else the first hit, else none.
    std::optional<SearchHit> currentHit() const;
    // Moves the selection `step` rows (from above the first row when no
    // listed hit is selected), clamped to the list; nothing with no hits.
    // The table does not scroll to it.
    void move(int step);

    // A click on a column title: the same column again inverts the
    // direction, another column is sorted ascending.
    void clickColumn(SortColumn column);

    void setShowSettings(bool show);
    void setShowFormat(bool show);
    void setShowPermission(bool show);
    // Stored under "vtl.langPicked".
    void setLangPicked(bool picked);

    // Raises langTick and rebuilds the content in the language in use.
    void refreshLanguage();

    // The language picker's choice: stores the language, hides the picker,
    // rebuilds the content and, the first time ever ("vtl.fdaAsked" not
    // set), opens the disk-access guide 0.35 seconds later.
    void pickLanguage(const QString &code);
    // A language entry of the globe menu: stores the language and rebuilds
    // the content.
    void chooseLanguage(const QString &code);

    // What is presented now (null when it is not shown).
    SettingsView *settingsView() const;
    PermissionView *permissionView() const;
    FormatPicker *formatPicker() const;
    LanguagePickerView *languagePicker() const;

    // Gives the search box the keyboard focus.
    void focusSearch();

signals:
    // A search for `options` after `debounceMs`; connected to the service.
    void searchRequested(const SearchOptions &options, int debounceMs);
    void optionsChanged();
    // One request field changed (after opts took the new value): the parts
    // that show it redraw.
    void textChanged(const QString &text);
    void modeChanged(MatchMode mode);
    void sortChanged(SortColumn sort, bool ascending);
    // The kind, the extension filter or the time window.
    void filtersChanged(const SearchOptions &options);
    void selectedChanged();
    void showSettingsChanged(bool show);
    void showFormatChanged(bool show);
    void showPermissionChanged(bool show);
    void langPickedChanged(bool picked);
    void langTickChanged(int tick);
    // The start-up steps that run when the content first comes on screen
    // are done.
    void appeared();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The start-up steps, once, after the content is first drawn.
    void appear();
    void requestSearch(Field field);
    // Tells the parts that show `field` its new value.
    void emitField(Field field);
    // Opens, reveals or copies the current hit (a notice when nothing
    // opened it).
    void actOnCurrentHit(RowAction action);

    // Builds the layers that carry `langTick`: the parts of the window,
    // each told what it shows now and connected to what changes it.
    void buildContent();

    // The sheets, the format popover and the language picker layer follow
    // their flags.
    void presentSettings(bool show);
    void presentPermission(bool show);
    void presentFormat(bool show);
    // Shows the picker layer over the content (fading in when `animated`)
    // or fades it out.
    void showPicker(bool show, bool animated);

    // A short message in the status bar, for a few seconds.
    void showNotice(const QString &text);

    // Installs move, open, reveal, copy and clear on the key bus,
    // replacing whatever was installed before.
    void installKeyCommands();

    IndexStore &store_;
    SearchOptions opts;
    bool searchFocused_ = false;
    bool showSettings_ = false;
    int langTick_ = 0;
    bool langPicked_ = false;
    bool showFormat_ = false;
    bool showPermission_ = false;

    bool appearedOnce_ = false;
    bool appearScheduled_ = false;
    // The hits as a table, and the one holder of the selection.
    ResultsModel *model_ = nullptr;

    // Presented over the content; they outlive a rebuild of it.
    QPointer<Sheet> settingsSheet_;
    QPointer<Sheet> permissionSheet_;
    QPointer<FormatPopover> formatPopover_;
    QPointer<LanguagePickerView> picker_;
    // The guide's delay after the first language choice.
    QTimer *guideTimer_ = nullptr;
    // How long a status-bar notice stays.
    QTimer *noticeTimer_ = nullptr;
    QString notice_;

    // The current content and its parts; all replaced on every rebuild.
    struct Ui {
        QPointer<QWidget> content;
        GlowColumn *column = nullptr;
        HeaderBar *header = nullptr;
        SearchBar *searchBar = nullptr;
        FilterBar *filterBar = nullptr;
        ResultsHeader *columnHeader = nullptr;
        ResultsArea *results = nullptr;
        StatusBar *statusBar = nullptr;
    } ui;
};
