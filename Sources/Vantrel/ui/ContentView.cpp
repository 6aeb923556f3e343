// ContentView: the request and its search requests, the selection and the
// keyboard commands, the composition of the window's parts and the
// start-up steps. The sheets and the language picker layer are in
// ContentViewSheets.cpp.

#include "ui/ContentView.h"

#include "l10n/L10n.h"
#include "platform/Settings.h"
#include "service/IndexStore.h"
#include "ui/Controls.h"
#include "ui/FilterBar.h"
#include "ui/FormatPicker.h"
#include "ui/GridBackdrop.h"
#include "ui/HeaderBar.h"
#include "ui/KeyBus.h"
#include "ui/LanguagePickerView.h"
#include "ui/ResultsArea.h"
#include "ui/ResultsModel.h"
#include "ui/ResultsTable.h"
#include "ui/SearchBar.h"
#include "ui/StatusBar.h"
#include "ui/Theme.h"
#include "ui/Trace.h"
#include "ui/WarningBar.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The delay of the demonstration flags after the content comes on screen.
constexpr int kDemoDelayMs = 1200;
// The delay of the disk-access guide after the first language choice.
constexpr int kGuideDelayMs = 350;
// A status-bar notice (nothing opened a file) stays this long.
constexpr int kNoticeMs = 4000;

} // namespace

int ContentView::debounceMs(Field field)
{
    switch (field) {
    case Field::text:
        return 18; // typing: coalesced by the service's trailing debounce
    case Field::kind:
    case Field::sort:
    case Field::ascending:
    case Field::extFilter:
    case Field::sinceDays:
    case Field::mode:
        return 0;
    }
    return 0;
}

ContentView::ContentView(QWidget *parent) : ContentView(IndexStore::shared(), parent) {}

ContentView::ContentView(IndexStore &store, QWidget *parent) : QWidget(parent), store_(store)
{
    // Layer 1: the window background under everything.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg);
    setPalette(pal);
    setAutoFillBackground(true);

    langPicked_ = Settings::languagePicked();
    model_ = new ResultsModel(store_, this);

    connect(this, &ContentView::searchRequested, &store_, &IndexStore::scheduleSearch);
    // Measurements wait for this mark: searches are at full speed from here.
    connect(&store_, &IndexStore::searchPrepared, this,
            [this] { Trace::mark("search-ready", QStringLiteral("records=%1").arg(store_.totalCount())); });

    // The selection is the model's; the window passes its changes on.
    connect(model_, &ResultsModel::selectedIdChanged, this, &ContentView::selectedChanged);
    // The format picker shows the extension filter.
    connect(this, &ContentView::filtersChanged, this, [this] {
        if (FormatPicker *picker = formatPicker())
            picker->refresh();
    });

    // The sheets, the popover and the picker layer follow their flags.
    connect(this, &ContentView::showSettingsChanged, this, &ContentView::presentSettings);
    connect(this, &ContentView::showPermissionChanged, this, &ContentView::presentPermission);
    connect(this, &ContentView::showFormatChanged, this, &ContentView::presentFormat);
    connect(this, &ContentView::langPickedChanged, this, [this](bool picked) { showPicker(!picked, true); });
    guideTimer_ = new QTimer(this);
    guideTimer_->setObjectName(QStringLiteral("guideTimer"));
    guideTimer_->setSingleShot(true);
    guideTimer_->setInterval(kGuideDelayMs);
    connect(guideTimer_, &QTimer::timeout, this, [this] { setShowPermission(true); });
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setSingleShot(true);
    noticeTimer_->setInterval(kNoticeMs);
    connect(noticeTimer_, &QTimer::timeout, this, [this] { showNotice(QString()); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildContent();
}

ContentView::~ContentView() = default;

// ---- Requests ------------------------------------------------------------------------------

void ContentView::requestSearch(Field field)
{
    emit optionsChanged();
    emitField(field);
    emit searchRequested(opts, debounceMs(field));
}

void ContentView::emitField(Field field)
{
    switch (field) {
    case Field::text:
        emit textChanged(opts.text);
        break;
    case Field::mode:
        emit modeChanged(opts.mode);
        break;
    case Field::sort:
    case Field::ascending:
        emit sortChanged(opts.sort, opts.ascending);
        break;
    case Field::kind:
    case Field::extFilter:
    case Field::sinceDays:
        emit filtersChanged(opts);
        break;
    }
}

void ContentView::setText(const QString &text)
{
    if (text == opts.text)
        return;
    opts.text = text;
    requestSearch(Field::text);
}

void ContentView::setMode(MatchMode mode)
{
    if (mode == opts.mode)
        return;
    opts.mode = mode;
    requestSearch(Field::mode);
}

void ContentView::setKind(KindFilter kind)
{
    if (kind == opts.kind)
        return;
    opts.kind = kind;
    requestSearch(Field::kind);
}

void ContentView::setSort(SortColumn sort)
{
    if (sort == opts.sort)
        return;
    opts.sort = sort;
    requestSearch(Field::sort);
}

void ContentView::setAscending(bool ascending)
{
    if (ascending == opts.ascending)
        return;
    opts.ascending = ascending;
    requestSearch(Field::ascending);
}

void ContentView::setExtFilter(const QSet<QString> &extensions)
{
    if (extensions == opts.extFilter)
        return;
    opts.extFilter = extensions;
    requestSearch(Field::extFilter);
}

void ContentView::setSinceDays(qint64 days)
{
    if (days == opts.sinceDays)
        return;
    opts.sinceDays = days;
    requestSearch(Field::sinceDays);
}

// ---- The content ----------------------------------------------------------------------------

void applyLanguageDirection()
{
    QGuiApplication::setLayoutDirection(L10n::isRTL(L10n::current()) ? Qt::RightToLeft : Qt::LeftToRight);
}

void ContentView::buildContent()
{
    const bool hadFocus = ui.searchBar && ui.searchBar->field()->hasFocus();
    if (ui.content) {
        // Taken out at once, deleted later: the rebuild may have been asked
        // for from inside it.
        ui.content->hide();
        ui.content->setParent(nullptr);
        ui.content->deleteLater();
    }
    ui = Ui{};

    const bool rtl = L10n::isRTL(L10n::current());
    setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // The sheets, popovers and menus too: they are windows of their own.
    applyLanguageDirection();

    // Back to front: the grid over the window background, then the column
    // of rows on it. The column lies inside the backdrop, so the backdrop
    // is not repainted under the opaque rows (results, status bar).
    auto *content = new GridBackdrop(this);
    content->setObjectName(QStringLiteral("content"));
    ui.content = content;
    ui.column = new GlowColumn(content);
    ui.column->setObjectName(QStringLiteral("column"));
    auto *layers = new QVBoxLayout(content);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->setSpacing(0);
    layers->addWidget(ui.column);
    auto *rows = new QVBoxLayout(ui.column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // 1. The header: the service's figures, the globe menu, settings.
    ui.header = new HeaderBar(store_, ui.column->glows(), ui.column);
    connect(ui.header, &HeaderBar::settingsClicked, this, [this] { setShowSettings(true); });
    connect(ui.header, &HeaderBar::languageChosen, this, &ContentView::chooseLanguage);
    connect(ui.header, &HeaderBar::pickerRequested, this, [this] { setLangPicked(false); });
    rows->addWidget(ui.header);

    // 2. The search box: the request's text and mode.
    ui.searchBar = new SearchBar(ui.column);
    ui.column->glows().add(ui.searchBar);
    ui.searchBar->showText(opts.text);
    ui.searchBar->showMode(opts.mode);
    ui.searchBar->showFocused(searchFocused_);
    connect(ui.searchBar, &SearchBar::textEdited, this, &ContentView::setText);
    connect(ui.searchBar, &SearchBar::clearClicked, this, [this] { setText(QString()); });
    connect(ui.searchBar, &SearchBar::modeChosen, this, &ContentView::setMode);
    connect(ui.searchBar, &SearchBar::focusChanged, this, [this](bool focused) { searchFocused_ = focused; });
    connect(ui.searchBar, &SearchBar::returnPressed, this, [this] { actOnCurrentHit(RowAction::open); });
    connect(this, &ContentView::textChanged, ui.searchBar, &SearchBar::showText);
    connect(this, &ContentView::modeChanged, ui.searchBar, &SearchBar::showMode);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(Theme::Space::edge, 0, Theme::Space::edge, 0);
    searchRow->addWidget(ui.searchBar);
    rows->addLayout(searchRow);

    // 3. The filter bar: kind, formats, time window.
    ui.filterBar = new FilterBar(ui.column);
    ui.filterBar->showOptions(opts);
    connect(ui.filterBar, &FilterBar::kindChosen, this, &ContentView::setKind);
    connect(ui.filterBar, &FilterBar::sinceDaysChosen, this, &ContentView::setSinceDays);
    connect(ui.filterBar, &FilterBar::formatClicked, this, [this] { setShowFormat(!showFormat_); });
    connect(this, &ContentView::filtersChanged, ui.filterBar, &FilterBar::showOptions);
    rows->addWidget(ui.filterBar);

    // 4. The warning bars, each while its flag of the service is set. The
    // index in use not saved has nothing to press: the next rebuild tries
    // again.
    const struct {
        const char *name;
        WarningBar::Look look;
        WarningBar::Flag flag;
        WarningBar::FlagChanged changed;
    } bars[] = {
        {"permissionBar",
         {Theme::amber, 0.09, 0.30, "exclamationmark.triangle.fill", "scan_waiting", 1.0, 0, true},
         &IndexStore::waitingPermission, &IndexStore::waitingPermissionChanged},
        {"suspectBar",
         {Theme::red, 0.10, 0.35, "lock.trianglebadge.exclamationmark.fill", "perm_suspect", 0.85, 1, true},
         &IndexStore::permissionSuspect, &IndexStore::permissionSuspectChanged},
        {"saveBar",
         {Theme::amber, 0.09, 0.30, "exclamationmark.triangle.fill", "save_failed", 0.85, 1, false},
         &IndexStore::saveFailed, &IndexStore::saveFailedChanged},
    };
    for (const auto &b : bars) {
        auto *bar = new WarningBar(b.look, store_, b.flag, b.changed, ui.column);
        bar->setObjectName(QLatin1String(b.name));
        connect(bar, &WarningBar::guideRequested, this, [this] { setShowPermission(true); });
        rows->addWidget(bar);
    }

    // 5. The sortable column titles: Name, Path, Size, Modified.
    ui.columnHeader = new ResultsHeader(ui.column);
    ui.columnHeader->setObjectName(QStringLiteral("columnHeader"));
    ui.columnHeader->setSort(opts.sort, opts.ascending);
    connect(ui.columnHeader, &ResultsHeader::columnClicked, this, &ContentView::clickColumn);
    connect(this, &ContentView::sortChanged, ui.columnHeader, &ResultsHeader::setSort);
    rows->addWidget(ui.columnHeader);

    // 6. The results: the table, the empty state, the indexing banner.
    static_assert(ResultsLayout::rowHeight == rowH);
    ui.results = new ResultsArea(store_, model_, ui.column);
    ui.results->showEmptyText(opts.text.isEmpty());
    connect(ui.results, &ResultsArea::selectRequested, this, [this](quint32 id) { setSelected(id); });
    connect(ui.results, &ResultsArea::openFailed, this, [this] { showNotice(L10n::t(QStringLiteral("open_failed"))); });
    // The empty state's texts follow the text as typed: spaces count.
    connect(this, &ContentView::textChanged, ui.results,
            [area = ui.results](const QString &text) { area->showEmptyText(text.isEmpty()); });
    rows->addWidget(ui.results, 1);

    // 7. The status bar.
    ui.statusBar = new StatusBar(store_, ui.column);
    connect(ui.statusBar, &StatusBar::hotKeyClicked, this, [this] { setShowSettings(true); });
    ui.statusBar->showNotice(notice_);
    rows->addWidget(ui.statusBar);

    layout()->addWidget(content);
    content->show();
    // The language picker layer, over everything while no language has
    // been chosen.
    if (!langPicked_)
        showPicker(true, false);
    // A layer still fading out stays above the new content.
    for (QWidget *layer : findChildren<LanguagePickerView *>(Qt::FindDirectChildrenOnly))
        layer->raise();

    if (hadFocus)
        focusSearch();
}

// ---- Selection and flags ---------------------------------------------------------------------

std::optional<quint32> ContentView::selected() const { return model_->selectedId(); }

void ContentView::setSelected(std::optional<quint32> id) { model_->setSelectedId(id); }

std::optional<SearchHit> ContentView::currentHit() const
{
    return ResultsModel::currentHit(store_.hits(), selected());
}

void ContentView::move(int step)
{
    if (const std::optional<quint32> id = ResultsModel::moved(store_.hits(), selected(), step))
        setSelected(id);
}

void ContentView::clickColumn(SortColumn column)
{
    // Two fields may change: each schedules its search, the second
    // replacing the first.
    if (opts.sort == column) {
        setAscending(!opts.ascending);
    } else {
        setSort(column);
        setAscending(true);
    }
}

void ContentView::actOnCurrentHit(RowAction action)
{
    if (const std::optional<SearchHit> hit = currentHit())
        performRowAction(action, *hit, this, [this] { showNotice(L10n::t(QStringLiteral("open_failed"))); });
}

void ContentView::installKeyCommands()
{
    KeyBus &bus = KeyBus::shared();
    QPointer<ContentView> self(this);
    // Each command acts on the live window, and on nothing once it is gone.
    const auto onHit = [self](RowAction action) {
        return [self, action] {
            if (self)
                self->actOnCurrentHit(action);
        };
    };
    bus.move = [self](int step) {
        if (self)
            self->move(step);
    };
    bus.open = onHit(RowAction::open);
    bus.reveal = onHit(RowAction::reveal);
    bus.copy = onHit(RowAction::copyPath);
    bus.clear = [self] {
        if (!self)
            return;
        self->setText(QString());
        self->focusSearch();
    };
}

void ContentView::setShowSettings(bool show)
{
    if (show == showSettings_)
        return;
    showSettings_ = show;
    emit showSettingsChanged(show);
}

void ContentView::setShowFormat(bool show)
{
    if (show == showFormat_)
        return;
    showFormat_ = show;
    emit showFormatChanged(show);
}

void ContentView::setShowPermission(bool show)
{
    if (show == showPermission_)
        return;
    showPermission_ = show;
    emit showPermissionChanged(show);
}

void ContentView::setLangPicked(bool picked)
{
    Settings::setLanguagePicked(picked);
    if (picked == langPicked_)
        return;
    langPicked_ = picked;
    emit langPickedChanged(picked);
}

void ContentView::refreshLanguage()
{
    ++langTick_;
    buildContent();
    emit langTickChanged(langTick_);
}

// ---- Notices and focus ---------------------------------------------------------------------------------------

void ContentView::showNotice(const QString &text)
{
    notice_ = text;
    if (!text.isEmpty())
        noticeTimer_->start();
    if (ui.statusBar)
        ui.statusBar->showNotice(notice_);
}

void ContentView::focusSearch()
{
    if (ui.searchBar)
        ui.searchBar->field()->setFocus(Qt::OtherFocusReason);
}

// ---- Start-up ------------------------------------------------------------------------------------

void ContentView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (appearedOnce_ || appearScheduled_)
        return;
    // Drawn once: the content is on screen. The start-up steps (reading the
    // index file first of all) run right after, so the window shows at once.
    appearScheduled_ = true;
    Trace::mark("first-paint");
    QTimer::singleShot(0, this, &ContentView::appear);
}

void ContentView::appear()
{
    if (appearedOnce_)
        return;
    appearedOnce_ = true;

    // 1. The index service: load the index file, rebuild when needed
    // (already done when the program started hidden).
    if (!store_.bootstrapped())
        store_.bootstrap();
    Trace::mark("bootstrapped", QStringLiteral("records=%1").arg(store_.totalCount()));

    // 2. Typing goes to the search box (to the picker's field while the
    // language picker covers it).
    focusSearch();
    if (picker_)
        picker_->focusField();

    // 3. The demonstration query; it searches like typing does.
    if (qEnvironmentVariableIsSet("VTL_DEMO_QUERY")) {
        setText(qEnvironmentVariable("VTL_DEMO_QUERY"));
    } else {
        if (const std::optional<QString> stored = Settings::demoQuery())
            setText(*stored);
    }

    // 4. The demonstration formats, exactly as written, empty pieces dropped.
    if (qEnvironmentVariableIsSet("VTL_DEMO_FORMAT")) {
        const QStringList pieces = qEnvironmentVariable("VTL_DEMO_FORMAT").split(u',', Qt::SkipEmptyParts);
        setExtFilter(QSet<QString>(pieces.cbegin(), pieces.cend()));
    }

    // 5.-7. The demonstration sheets and popover, a moment after start.
    if (qEnvironmentVariableIsSet("VTL_DEMO_PANEL"))
        QTimer::singleShot(kDemoDelayMs, this, [this] { setShowFormat(true); });
    if (qEnvironmentVariableIsSet("VTL_DEMO_SETTINGS"))
        QTimer::singleShot(kDemoDelayMs, this, [this] { setShowSettings(true); });
    if (qEnvironmentVariableIsSet("VTL_DEMO_PERM"))
        QTimer::singleShot(kDemoDelayMs, this, [this] { setShowPermission(true); });

    // The keyboard commands, whenever the content comes on screen.
    installKeyCommands();

    emit appeared();
}
