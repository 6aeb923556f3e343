/*
 * Builds the sheet that lists which folders can be read and refits its height after each new
 * result. Results come either from the store, which announces them through a signal, or from a
 * probe function called directly. Both ways end in showProbes(), which turns probes_ into rows and
 * then has the sheet measured again. build() has to run before that, since it creates the layout
 * and the box that receives the rows.
 */
#include "ui/PermissionView.h"

#include "ui/Controls.h"
#include "l10n/L10n.h"
#include "ui/FitText.h"
#include "ui/RoundedPanel.h"
#include "ui/SheetParts.h"
#include "ui/Theme.h"
#include "shell/FileActions.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The readable flag alone decides the symbol, the colours and the state word, so the three cannot
// disagree. The row is the Qt parent of its parts, and deleting it deletes them too.
QWidget *probeRow(const FolderAccess &probe, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("probeRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(Theme::Space::mPlus, Theme::Space::xsPlus, Theme::Space::mPlus, Theme::Space::xsPlus);
    layout->setSpacing(Theme::Space::sPlus);
    auto *symbol = new SymbolView(probe.readable ? QStringLiteral("checkmark.circle.fill")
                                                 : QStringLiteral("xmark.circle.fill"),
                                  10, probe.readable ? Theme::lime : Theme::red, QFont::Normal, row);
    symbol->setObjectName(QStringLiteral("probeSymbol"));
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *path = new MiddleText(probe.path, Theme::font(Theme::Type::control, QFont::Normal, true), Theme::alpha(Theme::text, 0.85), row);
    path->setObjectName(QStringLiteral("probePath"));
    layout->addWidget(path, 0, Qt::AlignVCenter);
    layout->addSpacing(Theme::Space::s);
    // The stretch takes the spare width, which keeps the state word at the right edge whatever the
    // length of the path.
    layout->addStretch(1);
    auto *state = makeTextLabel(L10n::t(probe.readable ? QStringLiteral("vol_indexed") : QStringLiteral("denied_short")),
                                Theme::font(Theme::Type::caption, QFont::Normal, true),
                                probe.readable ? Theme::lime : Theme::alpha(Theme::red, 0.85), row);
    state->setObjectName(QStringLiteral("probeState"));
    layout->addWidget(state, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

// The view keeps a pointer to the store and does not own it, so the store must outlive the view's
// use of it. The result the store already holds is drawn first, so the sheet has content while
// recheck() waits for a newer one.
PermissionView::PermissionView(IndexStore &store, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), onClose_(std::move(onClose)), store_(&store)
{
    build();
    // Connected before recheck() asks for a probe, so the answer cannot be missed. With this as
    // the context object, Qt drops the connection when the view is destroyed and the lambda never
    // runs on a dead view.
    connect(store_, &IndexStore::folderAccessChanged, this, [this] {
        probes_ = store_->folderAccess();
        showProbes();
    });
    probes_ = store_->folderAccess();
    showProbes();
    recheck();
}

// store_ stays null here, which is how recheck() and the open button know to use probe_. The probe
// runs inside recheck(), so the rows are in place when the constructor returns.
PermissionView::PermissionView(std::function<void()> onClose, Probe probe, QWidget *parent)
    : QWidget(parent), onClose_(std::move(onClose)), probe_(std::move(probe))
{
    build();
    recheck();
}

void PermissionView::build()
{
    setObjectName(QStringLiteral("permissionView"));
    setWindowTitle(L10n::t(QStringLiteral("fda_title")));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panel);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(Theme::Space::sheetEdge, Theme::Space::sheetEdge, Theme::Space::sheetEdge, Theme::Space::sheetEdge);
    column->setSpacing(0);

    // 1. Badge and title.
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(Theme::Space::mPlus);
    // The 30 × 30 badge of the title: a padlock on a shield, amber.
    auto *badge = new RoundedPanel({Theme::alpha(Theme::amber, 0.15), QColor(), 0, 7}, this);
    badge->setFixedSize(30, 30);
    auto *badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(
        new SymbolView(QStringLiteral("lock.shield.fill"), 14, Theme::amber, QFont::Normal, badge), 0, Qt::AlignCenter);
    titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(Theme::Space::hair);
    auto *title = new FitText(this);
    title->setObjectName(QStringLiteral("guideTitle"));
    title->setTextFont(Theme::font(Theme::Type::title, QFont::Bold, true));
    title->setColor(Theme::text);
    title->setText(L10n::t(QStringLiteral("fda_title")));
    titles->addWidget(title);
    auto *sub = new FitText(this);
    sub->setTextFont(Theme::font(Theme::Type::caption, QFont::Normal, true));
    sub->setColor(Theme::textDim);
    sub->setText(L10n::t(QStringLiteral("fda_sub")));
    titles->addWidget(sub);
    titleRow->addLayout(titles, 1);
    column->addLayout(titleRow);
    column->addSpacing(Theme::Space::xxl);

    // 2. Why, never cut.
    auto *body = new FitText(this);
    body->setObjectName(QStringLiteral("guideBody"));
    body->setTextFont(Theme::font(Theme::Type::body, QFont::Normal, true));
    body->setColor(Theme::alpha(Theme::text, 0.85));
    body->setText(L10n::t(QStringLiteral("fda_body")));
    body->setMaxLines(0);
    body->setLineSpacing(3);
    column->addWidget(body);
    column->addSpacing(Theme::Space::xl);

    // 3. The probe.
    box_ = new RowBox(RowBox::Separators::betweenRows, 0.40, this);
    box_->setObjectName(QStringLiteral("probeBox"));
    column->addWidget(box_);

    // 4. Buttons.
    column->addSpacing(Theme::Space::xxl);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(Theme::Space::m);
    const QFont buttonFont = Theme::font(Theme::Type::control, QFont::DemiBold, true);
    auto *open = new SheetButton(L10n::t(QStringLiteral("open_system")), SheetButton::Look::prominent, buttonFont,
                                 Theme::cyan, this);
    open->setObjectName(QStringLiteral("openSettings"));
    // Both branches probe anew instead of reading probes_, so the folder shown reflects the
    // permissions at the time of the click. With neither a store nor a probe function the click
    // does nothing.
    connect(open, &QAbstractButton::clicked, this, [this] {
        if (store_)
            openPrivacy(*store_);
        else if (probe_)
            FileActions::reveal(privacyFolder(probe_()));
    });
    buttons->addWidget(open);
    auto *recheckButton = new SheetButton(L10n::t(QStringLiteral("recheck")), SheetButton::Look::bordered, buttonFont,
                                          Theme::text, this);
    recheckButton->setObjectName(QStringLiteral("recheck"));
    connect(recheckButton, &QAbstractButton::clicked, this, &PermissionView::recheck);
    buttons->addWidget(recheckButton);
    buttons->addStretch(1);
    auto *later = new SheetButton(L10n::t(QStringLiteral("later")), SheetButton::Look::plain, buttonFont,
                                  Theme::textDim, this);
    later->setObjectName(QStringLiteral("later"));
    // The view does not close itself; that is left to the callback. The test is needed because
    // calling an empty std::function throws.
    connect(later, &QAbstractButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
    });
    buttons->addWidget(later);
    column->addLayout(buttons);

    // 5. What to do after granting.
    column->addSpacing(Theme::Space::m);
    auto *restart = new FitText(this);
    restart->setObjectName(QStringLiteral("guideRestart"));
    restart->setTextFont(Theme::font(Theme::Type::caption, QFont::Normal, true));
    restart->setColor(Theme::alpha(Theme::textDim, 0.8));
    restart->setText(L10n::t(QStringLiteral("fda_restart")));
    restart->setMaxLines(0);
    column->addWidget(restart);
}

void PermissionView::recheck()
{
    if (store_) {
        // The result comes back through folderAccessChanged.
        store_->probe();
        return;
    }
    // An empty probe function gives an empty list, which makes showProbes() hide the box.
    probes_ = probe_ ? probe_() : QList<FolderAccess>{};
    showProbes();
}

// Builds a new row for each entry instead of updating old ones, so a changed number or order of
// folders needs no special case. An empty box is hidden, and fitHeight() comes last because it
// measures the outcome.
void PermissionView::showProbes()
{
    QList<QWidget *> rows;
    for (const FolderAccess &probe : std::as_const(probes_))
        rows.append(probeRow(probe, box_));
    box_->setRows(rows);
    box_->setVisible(!rows.isEmpty());
    fitHeight();
}

void PermissionView::fitHeight()
{
    setFixedWidth(sheetWidth);
    // Changed rows only mark the layout as outdated, and Qt would redo it later from the event
    // loop. Activating it now lets the next line measure the new content; wrapped text makes the
    // height depend on the width, hence the query at 470.
    layout()->activate();
    setFixedHeight(layout()->totalHeightForWidth(sheetWidth));
}

QString PermissionView::privacyFolder(const QList<FolderAccess> &probes)
{
    // The first unreadable entry wins: for A readable, B and C unreadable, the result is B. An
    // empty list falls through to the home folder, just as an all-readable one does.
    for (const FolderAccess &probe : probes) {
        if (!probe.readable)
            return probe.path;
    }
    return QDir::homePath();
}

void PermissionView::openPrivacy(IndexStore &store)
{
    // The folder is revealed only when the store hands over the result. The lambda captures
    // nothing, so it does not matter if the sheet that asked has been closed by then.
    store.probe([](const QList<FolderAccess> &probes) { FileActions::reveal(privacyFolder(probes)); });
}
