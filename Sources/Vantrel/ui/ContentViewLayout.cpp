// ContentView: building the content, top to bottom. Everything here is
// rebuilt when the language changes (refreshLanguage), so every text is read
// through L10n::t at build time.

#include "ui/ContentView.h"

#include "ui/ContentViewParts.h"
#include "ui/Controls.h"
#include "ui/GridBackdrop.h"
#include "service/IndexStore.h"
#include "l10n/L10n.h"
#include "ui/LanguagePickerView.h"
#include "ui/ResultsModel.h"
#include "ui/ResultsTable.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/VantrelApp.h"
#include "shell/GlobalHotKey.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace contentview;

namespace {

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// The separator dot of the status bar: in the plain system font.
QLabel *statusSeparator(QWidget *parent)
{
    return makeLabel(QStringLiteral("·"), Theme::font(9), Theme::stroke, parent);
}

} // namespace

void ContentView::buildContent()
{
    const bool hadFocus = ui.searchField && ui.searchField->hasFocus();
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
    ui.column = new Column(content);
    ui.column->setObjectName(QStringLiteral("column"));
    auto *layers = new QVBoxLayout(content);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->setSpacing(0);
    layers->addWidget(ui.column);

    auto *rows = new QVBoxLayout(ui.column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(buildHeader(ui.column));
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(buildSearchBar(ui.column));
    rows->addLayout(searchRow);
    rows->addWidget(buildFilterBar(ui.column));
    rows->addWidget(buildPermissionBar(ui.column));
    rows->addWidget(buildSuspectBar(ui.column));
    rows->addWidget(buildSaveBar(ui.column));
    rows->addWidget(buildColumnHeader(ui.column));
    rows->addWidget(buildResults(ui.column), 1);
    rows->addWidget(buildStatusBar(ui.column));

    // The search text starts at the leading edge whatever its own direction,
    // and so does the caret of the empty box.
    ui.searchField->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft));

    layout()->addWidget(content);
    content->show();
    // The language picker layer, over everything while no language has
    // been chosen.
    if (!langPicked_)
        showPicker(true, false);
    // A layer still fading out stays above the new content.
    for (QWidget *layer : findChildren<LanguagePickerView *>(Qt::FindDirectChildrenOnly))
        layer->raise();

    showStats();
    showBars();
    showIndexing();
    showResults();
    showStatus();
    showRequest();
    if (hadFocus)
        focusSearch();
}

// ---- Header -------------------------------------------------------------------------------------

QWidget *ContentView::buildHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 8);
    row->setSpacing(14);

    auto *badge = new LogoBadge(header);
    ui.column->glows().add(badge);
    row->addWidget(badge, 0, Qt::AlignVCenter);

    // Title block: product name, the three-colour headline, the subline.
    auto *title = new QWidget(header);
    title->setObjectName(QStringLiteral("titleBlock"));
    title->setMinimumHeight(52);
    auto *titleRows = new QVBoxLayout(title);
    titleRows->setContentsMargins(0, 0, 0, 0);
    titleRows->setSpacing(2);
    titleRows->addStretch();
    auto *product = new FitText(title);
    product->setObjectName(QStringLiteral("productName"));
    product->setTextFont(Theme::font(12, QFont::Bold, true, 1.6));
    product->setText(QStringLiteral("VANTREL"));
    titleRows->addWidget(product);

    const QString a = L10n::t(QStringLiteral("hero_a"));
    const QString b = L10n::t(QStringLiteral("hero_b"));
    const QString c = L10n::t(QStringLiteral("hero_c"));
    auto *hero = new FitText(title);
    hero->setObjectName(QStringLiteral("heroLine"));
    hero->setTextFont(Theme::font(18, QFont::ExtraBold, false, -0.1));
    hero->setText(a + b + c);
    hero->setRuns({{0, a.size(), Theme::text}, {a.size(), b.size(), Theme::cyan},
                   {a.size() + b.size(), c.size(), Theme::pink}});
    hero->setMaxLines(1);
    hero->setMinimumScale(0.6);
    hero->setGlow(Theme::alpha(Theme::cyan, 0.14), 8);
    titleRows->addWidget(hero);

    auto *sub = new FitText(title);
    sub->setObjectName(QStringLiteral("heroSub"));
    sub->setTextFont(Theme::font(8.5));
    sub->setColor(Theme::textDim);
    sub->setText(L10n::t(QStringLiteral("hero_sub")));
    sub->setMaxLines(2);
    sub->setMinimumScale(0.9);
    sub->setLineSpacing(-1);
    titleRows->addWidget(sub);
    titleRows->addStretch();
    row->addWidget(title, 0, Qt::AlignVCenter);

    row->addStretch(1);

    ui.indexPill = new StatPill(L10n::t(QStringLiteral("index")), Theme::cyan, header);
    ui.memoryPill = new StatPill(L10n::t(QStringLiteral("memory")), Theme::violet, header);
    ui.latencyPill = new StatPill(L10n::t(QStringLiteral("latency")), Theme::lime, header);
    ui.indexPill->setObjectName(QStringLiteral("indexPill"));
    ui.memoryPill->setObjectName(QStringLiteral("memoryPill"));
    ui.latencyPill->setObjectName(QStringLiteral("latencyPill"));
    for (StatPill *pill : {ui.indexPill, ui.memoryPill, ui.latencyPill})
        row->addWidget(pill, 0, Qt::AlignVCenter);

    row->addWidget(buildLanguageMenu(header), 0, Qt::AlignVCenter);

    auto *settings = new SymbolButton(QStringLiteral("slider.horizontal.3"), 12, Theme::textDim,
                                      QFont::DemiBold, header);
    settings->setObjectName(QStringLiteral("settingsButton"));
    settings->setToolTip(L10n::t(QStringLiteral("settings")));
    connect(settings, &QAbstractButton::clicked, this, [this] { setShowSettings(true); });
    row->addWidget(settings, 0, Qt::AlignVCenter);

    return header;
}

// ---- Search bar -----------------------------------------------------------------------------------

QWidget *ContentView::buildSearchBar(QWidget *parent)
{
    auto *frame = new SearchBarFrame(parent);
    frame->setObjectName(QStringLiteral("searchBar"));
    frame->setFixedHeight(52);
    ui.searchFrame = frame;
    ui.column->glows().add(frame);

    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);

    ui.bolt = new SymbolView(QStringLiteral("bolt.fill"), 13, Theme::textDim, QFont::Normal, frame);
    row->addWidget(ui.bolt, 0, Qt::AlignVCenter);

    auto *field = new QLineEdit(frame);
    field->setObjectName(QStringLiteral("searchField"));
    field->setFrame(false);
    field->setFont(Theme::font(19, QFont::Medium, true));
    field->setPlaceholderText(L10n::t(QStringLiteral("search_ph")));
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, Theme::alpha(Theme::panel, 0));
    pal.setColor(QPalette::Text, Theme::text);
    pal.setColor(QPalette::PlaceholderText, Theme::textDim);
    pal.setColor(QPalette::Highlight, Theme::alpha(Theme::cyan, 0.35));
    pal.setColor(QPalette::HighlightedText, Theme::text);
    field->setPalette(pal);
    field->setText(opts.text);
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, &ContentView::setText);
    connect(field, &QLineEdit::returnPressed, this, [this] {
        if (const std::optional<SearchHit> hit = currentHit())
            performRowAction(RowAction::open, *hit, this,
                             [this] { showNotice(L10n::t(QStringLiteral("open_failed"))); });
    });
    ui.searchField = field;
    row->addWidget(field, 1, Qt::AlignVCenter);

    ui.clearButton = new SymbolButton(QStringLiteral("xmark.circle.fill"), 13, Theme::textDim, QFont::Normal, frame);
    ui.clearButton->setObjectName(QStringLiteral("clearButton"));
    connect(ui.clearButton, &QAbstractButton::clicked, this, [this] { setText(QString()); });
    row->addWidget(ui.clearButton, 0, Qt::AlignVCenter);

    auto *picker = new ModePicker(frame);
    picker->setObjectName(QStringLiteral("modePicker"));
    auto *chips = new QHBoxLayout(picker);
    chips->setContentsMargins(2, 2, 2, 2);
    chips->setSpacing(2);
    const struct {
        const char *key;
        MatchMode mode;
    } modes[3] = {{"substring", MatchMode::substring}, {"wildcard", MatchMode::wildcard}, {"fuzzy", MatchMode::fuzzy}};
    for (int i = 0; i < 3; ++i) {
        auto *chip = new ModeChip(L10n::t(QLatin1String(modes[i].key)), picker);
        chip->setObjectName(QStringLiteral("modeChip_") + QLatin1String(modes[i].key));
        const MatchMode mode = modes[i].mode;
        connect(chip, &QAbstractButton::clicked, this, [this, mode] { setMode(mode); });
        chips->addWidget(chip);
        ui.chips[i] = chip;
    }
    row->addWidget(picker, 0, Qt::AlignVCenter);

    return frame;
}

// ---- Column header ------------------------------------------------------------------------------

QWidget *ContentView::buildColumnHeader(QWidget *parent)
{
    // The sortable column titles: Name, Path, Size, Modified.
    auto *header = new ResultsHeader(parent);
    header->setObjectName(QStringLiteral("columnHeader"));
    connect(header, &ResultsHeader::columnClicked, this, &ContentView::clickColumn);
    ui.columnHeader = header;
    return header;
}

// ---- Warning bars ---------------------------------------------------------------------------------

namespace {

struct BarLook {
    QColor color;
    qreal fill;
    qreal line;
    const char *symbol;
    const char *textKey;
    qreal minimumScale;
    int maxLines;
};

BarBackground *warningBar(const BarLook &look, QWidget *parent, QAbstractButton **button)
{
    auto *bar = new BarBackground(Theme::alpha(look.color, look.fill), Theme::alpha(look.color, look.line),
                                  BarBackground::Edge::bottom, parent);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(7);
    row->addWidget(new SymbolView(QLatin1String(look.symbol), 10, look.color, QFont::Normal, bar), 0,
                   Qt::AlignVCenter);
    auto *text = new FitText(bar);
    text->setObjectName(QStringLiteral("barText"));
    text->setTextFont(Theme::font(10, QFont::Medium, true));
    text->setColor(look.color);
    text->setText(L10n::t(QLatin1String(look.textKey)));
    text->setMaxLines(look.maxLines);
    text->setMinimumScale(look.minimumScale);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (!button)
        return bar;
    *button = new TextButton(L10n::t(QStringLiteral("open_system")), Theme::font(10, QFont::Normal, true),
                             Theme::cyan, bar);
    (*button)->setObjectName(QStringLiteral("openSettings"));
    row->addWidget(*button, 0, Qt::AlignVCenter);
    return bar;
}

} // namespace

QWidget *ContentView::buildPermissionBar(QWidget *parent)
{
    QAbstractButton *open = nullptr;
    ui.permissionBar = warningBar({Theme::amber, 0.09, 0.30, "exclamationmark.triangle.fill", "scan_waiting", 1.0, 0},
                                  parent, &open);
    ui.permissionBar->setObjectName(QStringLiteral("permissionBar"));
    connect(open, &QAbstractButton::clicked, this, [this] { setShowPermission(true); });
    return ui.permissionBar;
}

QWidget *ContentView::buildSuspectBar(QWidget *parent)
{
    QAbstractButton *open = nullptr;
    ui.suspectBar = warningBar(
        {Theme::red, 0.10, 0.35, "lock.trianglebadge.exclamationmark.fill", "perm_suspect", 0.85, 1}, parent, &open);
    ui.suspectBar->setObjectName(QStringLiteral("suspectBar"));
    connect(open, &QAbstractButton::clicked, this, [this] { setShowPermission(true); });
    return ui.suspectBar;
}

QWidget *ContentView::buildSaveBar(QWidget *parent)
{
    // The index in use could not be written; nothing to press, the next
    // rebuild tries again.
    ui.saveBar = warningBar({Theme::amber, 0.09, 0.30, "exclamationmark.triangle.fill", "save_failed", 0.85, 1},
                            parent, nullptr);
    ui.saveBar->setObjectName(QStringLiteral("saveBar"));
    return ui.saveBar;
}

// ---- Results ----------------------------------------------------------------------------------------

QWidget *ContentView::buildResults(QWidget *parent)
{
    auto *area = new ResultsArea(parent);
    area->setObjectName(QStringLiteral("results"));
    ui.results = area;

    // The rows of the hits.
    static_assert(ResultsLayout::rowHeight == rowH);
    auto *list = new ResultsTable(model_, area);
    list->setObjectName(QStringLiteral("resultsList"));
    connect(list, &ResultsTable::selectRequested, this, [this](quint32 id) { setSelected(id); });
    connect(list, &ResultsTable::openFailed, this, [this] { showNotice(L10n::t(QStringLiteral("open_failed"))); });
    ui.list = list;

    // The empty state.
    auto *empty = new QWidget(area);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto *emptyRows = new QVBoxLayout(empty);
    emptyRows->setContentsMargins(0, 0, 0, 0);
    emptyRows->setSpacing(12);
    emptyRows->addSpacing(70);
    ui.emptySymbol = new SymbolView(QStringLiteral("bolt.horizontal.circle"), 34, Theme::alpha(Theme::cyan, 0.5),
                                    QFont::Thin, empty);
    ui.emptySymbol->setObjectName(QStringLiteral("emptySymbol"));
    emptyRows->addWidget(ui.emptySymbol, 0, Qt::AlignHCenter);
    ui.emptyText = makeLabel(QString(), Theme::font(13, QFont::Medium, true), Theme::textDim, empty);
    ui.emptyText->setObjectName(QStringLiteral("emptyText"));
    ui.emptyText->setAlignment(Qt::AlignCenter);
    emptyRows->addWidget(ui.emptyText, 0, Qt::AlignHCenter);
    ui.emptyTip = makeLabel(L10n::t(QStringLiteral("empty_tip")), Theme::font(10, QFont::Normal, true),
                            Theme::alpha(Theme::textDim, 0.6), empty);
    ui.emptyTip->setObjectName(QStringLiteral("emptyTip"));
    ui.emptyTip->setAlignment(Qt::AlignCenter);
    emptyRows->addWidget(ui.emptyTip, 0, Qt::AlignHCenter);
    emptyRows->addStretch(1);
    ui.emptyState = empty;

    // The banner over the top edge while a rebuild runs.
    auto *banner = new BarBackground(Theme::panel2, Theme::alpha(Theme::cyan, 0.25), BarBackground::Edge::bottom, area);
    banner->setObjectName(QStringLiteral("indexingBanner"));
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(14, 7, 14, 7);
    bannerRow->setSpacing(8);
    bannerRow->addWidget(new Spinner(Theme::cyan, banner), 0, Qt::AlignVCenter);
    ui.progressLabel = makeLabel(QString(), Theme::font(10, QFont::Normal, true), Theme::cyan, banner);
    ui.progressLabel->setObjectName(QStringLiteral("progressText"));
    bannerRow->addWidget(ui.progressLabel, 0, Qt::AlignVCenter);
    bannerRow->addStretch(1);
    ui.scannedLabel = makeLabel(QString(), Theme::font(10, QFont::Normal, true), Theme::cyan, banner);
    ui.scannedLabel->setObjectName(QStringLiteral("scannedCount"));
    bannerRow->addWidget(ui.scannedLabel, 0, Qt::AlignVCenter);
    ui.indexingBanner = banner;

    area->setPages(list, empty, banner);
    return area;
}

// ---- Status bar ----------------------------------------------------------------------------------------

QWidget *ContentView::buildStatusBar(QWidget *parent)
{
    auto *bar = new BarBackground(Theme::panel2, Theme::stroke, BarBackground::Edge::top, parent);
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setFixedHeight(26);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);

    ui.statusDot = new StatusDot(bar);
    ui.statusDot->setObjectName(QStringLiteral("statusDot"));
    bar->glows().add(ui.statusDot);
    row->addWidget(ui.statusDot, 0, Qt::AlignVCenter);

    const QFont small = Theme::font(9, QFont::Normal, true);
    ui.stateLabel = makeLabel(QString(), small, Theme::textDim, bar);
    ui.stateLabel->setObjectName(QStringLiteral("stateText"));
    row->addWidget(ui.stateLabel, 0, Qt::AlignVCenter);
    row->addWidget(statusSeparator(bar), 0, Qt::AlignVCenter);
    ui.countsLabel = makeLabel(QString(), small, Theme::textDim, bar);
    ui.countsLabel->setObjectName(QStringLiteral("countsText"));
    row->addWidget(ui.countsLabel, 0, Qt::AlignVCenter);
    row->addWidget(statusSeparator(bar), 0, Qt::AlignVCenter);
    ui.latencyLabel = makeLabel(QString(), small, Theme::alpha(Theme::lime, 0.9), bar);
    ui.latencyLabel->setObjectName(QStringLiteral("latencyText"));
    row->addWidget(ui.latencyLabel, 0, Qt::AlignVCenter);
    ui.noticeLabel = makeLabel(QString(), small, Theme::amber, bar);
    ui.noticeLabel->setObjectName(QStringLiteral("noticeText"));
    ui.noticeLabel->hide();
    row->addWidget(ui.noticeLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The global hot key really bound, or "no hot key"; a click opens the
    // settings sheet, where another key can be recorded.
    auto *hotKey = new TextButton(QString(), small, Theme::alpha(Theme::textDim, 0.7), bar);
    hotKey->setObjectName(QStringLiteral("hotkeyLabel"));
    const auto showHotKey = [hotKey] {
        const GlobalHotKey *bound = WindowBridge::shared().hotKey;
        const QString key = bound ? bound->boundText() : QString();
        hotKey->setText(key.isEmpty() ? L10n::t(QStringLiteral("hotkey_none")) : key);
    };
    showHotKey();
    if (GlobalHotKey *bound = WindowBridge::shared().hotKey)
        connect(bound, &GlobalHotKey::changed, hotKey, showHotKey);
    connect(hotKey, &QAbstractButton::clicked, this, [this] { setShowSettings(true); });
    row->addWidget(hotKey, 0, Qt::AlignVCenter);
    return bar;
}
