// ContentView: building the content, top to bottom. Everything here is
// rebuilt when the language changes (refreshLanguage), so every text is read
// through L10n::t at build time.

#include "ui/ContentView.h"

#include "ui/ContentViewParts.h"
#include "ui/FitText.h"
#include "ui/HeaderBar.h"
#include "ui/ResultsArea.h"
#include "ui/SearchBar.h"
#include "ui/StatusBar.h"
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

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace contentview;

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
    ui.column = new Column(content);
    ui.column->setObjectName(QStringLiteral("column"));
    auto *layers = new QVBoxLayout(content);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->setSpacing(0);
    layers->addWidget(ui.column);

    auto *rows = new QVBoxLayout(ui.column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    ui.header = new HeaderBar(store_, buildLanguageMenu(ui.column), ui.column->glows(), ui.column);
    connect(ui.header, &HeaderBar::settingsClicked, this, [this] { setShowSettings(true); });
    rows->addWidget(ui.header);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(Theme::Space::edge, 0, Theme::Space::edge, 0);
    searchRow->addWidget(buildSearchBar(ui.column));
    rows->addLayout(searchRow);
    rows->addWidget(buildFilterBar(ui.column));
    rows->addWidget(buildPermissionBar(ui.column));
    rows->addWidget(buildSuspectBar(ui.column));
    rows->addWidget(buildSaveBar(ui.column));
    rows->addWidget(buildColumnHeader(ui.column));
    rows->addWidget(buildResults(ui.column), 1);
    ui.statusBar = new StatusBar(store_, ui.column);
    connect(ui.statusBar, &StatusBar::hotKeyClicked, this, [this] { setShowSettings(true); });
    ui.statusBar->showNotice(notice_);
    rows->addWidget(ui.statusBar);

    // The search text starts at the leading edge whatever its own direction,
    // and so does the caret of the empty box.
    ui.searchBar->field()->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft));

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

// ---- Search bar -----------------------------------------------------------------------------------

QWidget *ContentView::buildSearchBar(QWidget *parent)
{
    auto *bar = new SearchBar(parent);
    ui.searchBar = bar;
    ui.column->glows().add(bar);
    bar->showText(opts.text);
    bar->showMode(opts.mode);
    bar->showFocused(searchFocused_);
    bar->field()->installEventFilter(this);
    connect(bar, &SearchBar::textEdited, this, &ContentView::setText);
    connect(bar, &SearchBar::clearClicked, this, [this] { setText(QString()); });
    connect(bar, &SearchBar::modeChosen, this, &ContentView::setMode);
    connect(bar, &SearchBar::returnPressed, this, [this] {
        if (const std::optional<SearchHit> hit = currentHit())
            performRowAction(RowAction::open, *hit, this,
                             [this] { showNotice(L10n::t(QStringLiteral("open_failed"))); });
    });
    connect(this, &ContentView::textChanged, bar, &SearchBar::showText);
    connect(this, &ContentView::modeChanged, bar, &SearchBar::showMode);
    return bar;
}

// ---- Column header ------------------------------------------------------------------------------

QWidget *ContentView::buildColumnHeader(QWidget *parent)
{
    // The sortable column titles: Name, Path, Size, Modified.
    auto *header = new ResultsHeader(parent);
    header->setObjectName(QStringLiteral("columnHeader"));
    header->setSort(opts.sort, opts.ascending);
    connect(header, &ResultsHeader::columnClicked, this, &ContentView::clickColumn);
    connect(this, &ContentView::sortChanged, header, &ResultsHeader::setSort);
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
    row->setContentsMargins(Theme::Space::xxl, Theme::Space::s, Theme::Space::xxl, Theme::Space::s);
    row->setSpacing(Theme::Space::sPlus);
    row->addWidget(new SymbolView(QLatin1String(look.symbol), 10, look.color, QFont::Normal, bar), 0,
                   Qt::AlignVCenter);
    auto *text = new FitText(bar);
    text->setObjectName(QStringLiteral("barText"));
    text->setTextFont(Theme::font(Theme::Type::control, QFont::Medium, true));
    text->setColor(look.color);
    text->setText(L10n::t(QLatin1String(look.textKey)));
    text->setMaxLines(look.maxLines);
    text->setMinimumScale(look.minimumScale);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (!button)
        return bar;
    *button = new TextButton(L10n::t(QStringLiteral("open_system")), Theme::font(Theme::Type::control, QFont::Normal, true),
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
    QWidget *bar = ui.permissionBar;
    bar->setVisible(store_.waitingPermission());
    connect(&store_, &IndexStore::waitingPermissionChanged, bar,
            [this, bar] { bar->setVisible(store_.waitingPermission()); });
    return bar;
}

QWidget *ContentView::buildSuspectBar(QWidget *parent)
{
    QAbstractButton *open = nullptr;
    ui.suspectBar = warningBar(
        {Theme::red, 0.10, 0.35, "lock.trianglebadge.exclamationmark.fill", "perm_suspect", 0.85, 1}, parent, &open);
    ui.suspectBar->setObjectName(QStringLiteral("suspectBar"));
    connect(open, &QAbstractButton::clicked, this, [this] { setShowPermission(true); });
    QWidget *bar = ui.suspectBar;
    bar->setVisible(store_.permissionSuspect());
    connect(&store_, &IndexStore::permissionSuspectChanged, bar,
            [this, bar] { bar->setVisible(store_.permissionSuspect()); });
    return bar;
}

QWidget *ContentView::buildSaveBar(QWidget *parent)
{
    // The index in use could not be written; nothing to press, the next
    // rebuild tries again.
    ui.saveBar = warningBar({Theme::amber, 0.09, 0.30, "exclamationmark.triangle.fill", "save_failed", 0.85, 1},
                            parent, nullptr);
    ui.saveBar->setObjectName(QStringLiteral("saveBar"));
    QWidget *bar = ui.saveBar;
    bar->setVisible(store_.saveFailed());
    connect(&store_, &IndexStore::saveFailedChanged, bar, [this, bar] { bar->setVisible(store_.saveFailed()); });
    return bar;
}

// ---- Results ----------------------------------------------------------------------------------------

QWidget *ContentView::buildResults(QWidget *parent)
{
    static_assert(ResultsLayout::rowHeight == rowH);
    auto *area = new ResultsArea(store_, model_, parent);
    ui.results = area;
    area->showEmptyText(opts.text.isEmpty());
    connect(area, &ResultsArea::selectRequested, this, [this](quint32 id) { setSelected(id); });
    connect(area, &ResultsArea::openFailed, this, [this] { showNotice(L10n::t(QStringLiteral("open_failed"))); });
    // The empty state's texts follow the text as typed: spaces count.
    connect(this, &ContentView::textChanged, area, [area](const QString &text) { area->showEmptyText(text.isEmpty()); });
    return area;
}
