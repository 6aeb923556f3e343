/*
 * Lays out extension chips in adaptive columns, keeps them in step with a set of extensions owned
 * elsewhere, and shows the whole in a popup with an arrow. No copy of the set is kept: a toggle, a
 * removal or an added entry reads it through the binding's getter, changes that value and hands it
 * to write(), which calls the setter and then refresh(). refresh() reads the set again and brings
 * the chips, count and buttons in line with it. The popover fixes its arrow position in popUp();
 * its mask and its painting both depend on that value.
 */
#include "ui/FormatPicker.h"

#include "ui/Chip.h"
#include "ui/Controls.h"
#include "l10n/L10n.h"
#include "ui/FitText.h"
#include "ui/SheetParts.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

// ---- ChipGrid --------------------------------------------------------------------------------

ChipGrid::ChipGrid(QWidget *parent) : QWidget(parent)
{
    // Without this flag a parent layout would not ask heightForWidth(), and the grid would not get
    // taller as its columns become fewer.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChipGrid::addChip(QWidget *chip)
{
    chip->setParent(this);
    chips_.append(chip);
    // Qt does not show a child added to a parent that is already visible; in a hidden grid the
    // chip appears together with the grid.
    if (isVisible())
        chip->show();
    place();
    updateGeometry();
}

void ChipGrid::clear()
{
    // Later: the chip clicked may be the one whose click cleared the grid.
    for (QWidget *chip : std::as_const(chips_)) {
        // Until the event loop deletes it the chip is still a child of the grid, so it is hidden
        // now to keep it from showing among the new chips.
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    updateGeometry();
}

int ChipGrid::columnsFor(int width)
{
    // n columns need n * minCell + (n - 1) * spacing, which solves to this division. At width 368
    // it is 374 / 68, so 5 columns; a width below minCell still gives 1, which keeps the divisions
    // by the column count valid.
    return std::max(1, (width + spacing) / (minCell + spacing));
}

bool ChipGrid::hasHeightForWidth() const
{
    return true;
}

int ChipGrid::heightForWidth(int width) const
{
    if (chips_.isEmpty())
        return 0;
    const int columns = columnsFor(width);
    // Rounds up, so a partly filled last row counts. 19 chips in 5 columns give 23 / 5 = 4 rows,
    // and a height of 4 * 21 + 3 * 6 = 102.
    const int rows = static_cast<int>((chips_.size() + columns - 1) / columns);
    return rows * chipHeight + (rows - 1) * spacing;
}

QSize ChipGrid::sizeHint() const
{
    const int w = FormatPicker::pickerWidth - 28;
    return {w, heightForWidth(w)};
}

QSize ChipGrid::minimumSizeHint() const
{
    // The height follows the width (heightForWidth); asking for the height
    // of one column here would make a scroll area hold that much, mostly
    // blank.
    return {minCell, std::min(heightForWidth(minCell), sizeHint().height())};
}

void ChipGrid::resizeEvent(QResizeEvent *)
{
    place();
}

// Sets the geometry of the chips by hand, row by row, from the current width; it has to run again
// whenever the width or the list of chips changes.
void ChipGrid::place()
{
    const int columns = columnsFor(width());
    // The cell width stays fractional, and both edges are rounded from it rather than a rounded
    // width being added up. At width 368 with 5 columns a cell is 68.8: column 1 spans 75 to 144,
    // column 2 spans 150 to 218, and the last column ends exactly at 368.
    const qreal cell = (width() - (columns - 1) * spacing) / static_cast<qreal>(columns);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (qsizetype i = 0; i < chips_.size(); ++i) {
        const int column = static_cast<int>(i % columns);
        const int row = static_cast<int>(i / columns);
        const int left = static_cast<int>(std::round(column * (cell + spacing)));
        const int right = static_cast<int>(std::round(column * (cell + spacing) + cell));
        QRect r(left, row * (chipHeight + spacing), right - left, chipHeight);
        // Mirrors the cell within the grid. QRect::right() is the last pixel inside, hence the
        // extra 1: a 69 wide first cell in a 368 wide grid moves to 299 and ends at the right
        // edge.
        if (rtl)
            r.moveLeft(width() - r.right() - 1);
        chips_[i]->setGeometry(r);
    }
}

// ---- FormatPicker ------------------------------------------------------------------------------

const QList<FormatPicker::Group> &FormatPicker::groups()
{
    // An extension may stand in one group only: chips_ is keyed by extension, so a second chip
    // would replace the first there and refresh() would no longer reach the first. Entries are
    // lower case without a dot, the form customExtensions() produces, because the two are compared
    // exactly.
    static const QList<Group> table = {
        // OpenDocument beside its office counterparts; xcf (GIMP), opus,
        // snap and desktop (launchers) are the Linux desktop's own.
        {"docs", {"pdf", "doc", "docx", "odt", "xls", "xlsx", "ods", "ppt", "pptx", "odp", "odg", "txt", "md", "csv",
                  "rtf", "pages", "numbers", "key", "epub"}},
        {"images", {"jpg", "jpeg", "png", "gif", "webp", "heic", "svg", "bmp", "tiff", "psd", "xcf", "raw", "cr2",
                    "nef"}},
        {"media", {"mp3", "wav", "flac", "aac", "m4a", "ogg", "opus", "mp4", "mov", "mkv", "avi", "webm", "m4v",
                   "wmv"}},
        {"code", {"swift", "c", "h", "cpp", "hpp", "m", "mm", "py", "js", "ts", "tsx", "java", "kt", "go", "rs",
                  "rb", "php", "cs", "json", "yml", "yaml", "xml", "html", "css", "sql", "sh"}},
        {"archives", {"zip", "rar", "7z", "tar", "gz", "bz2", "xz", "zst", "dmg", "iso", "pkg", "deb", "rpm"}},
        {"apps", {"app", "exe", "apk", "ipa", "msi", "appimage", "flatpak", "snap", "desktop"}},
    };
    return table;
}

namespace {

// Removes spaces, tabs and dots from both ends.
QString trimEnds(const QString &text)
{
    // [start, end) shrinks from both sides. A text of nothing but blanks ends with start == end
    // and gives an empty string, which customExtensions() drops.
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'.'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString countText(qsizetype count)
{
    // The translated text is itself the printf format, so in each language it must take exactly
    // one int.
    return QString::asprintf(L10n::t(QStringLiteral("format_selected")).toUtf8().constData(), int(count));
}

} // namespace

Chip *FormatPicker::newChip(const QString &extension, QWidget *parent, bool removable)
{
    ChipLook look;
    look.font = Theme::font(Theme::Type::chip, QFont::Normal, true);
    look.onFont = Theme::font(Theme::Type::chip, QFont::DemiBold, true);
    look.panel = {Theme::bgDeep, Theme::stroke, 0.8, 5};
    look.onPanel = {Theme::cyan, Theme::cyan, 0.8, 5};
    look.label = Theme::text;
    look.onLabel = Theme::bgDeep;
    look.padding = Theme::Space::sPlus;
    look.height = ChipGrid::chipHeight;
    look.dimsWhenDown = true;
    look.leadingLabel = true;
    auto *chip = new Chip(look, QStringLiteral(".") + extension + (removable ? QStringLiteral(" ×") : QString()), parent);
    // The key is the bare extension, without the dot and "×" of the label; refresh() compares
    // these keys with the sorted list of custom extensions.
    chip->setKey(extension);
    return chip;
}

FormatPicker::FormatPicker(Binding selected, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), selected_(std::move(selected)), onClose_(std::move(onClose))
{
    setObjectName(QStringLiteral("formatPicker"));
    setFixedWidth(pickerWidth);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panel);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(Theme::Space::xxl, Theme::Space::xxl, Theme::Space::xxl, Theme::Space::xxl);
    column->setSpacing(Theme::Space::l);

    // 1. Title, count and Clear.
    auto *header = new QHBoxLayout;
    header->setSpacing(Theme::Space::m);
    auto *title = new FitText(this);
    title->setTextFont(Theme::font(Theme::Type::body, QFont::Bold, true, 1.4));
    title->setColor(Theme::text);
    title->setText(L10n::t(QStringLiteral("format")));
    // A fixed policy holds the title at its size hint, so the spare width goes to the stretch and
    // the count and Clear stay at the far edge.
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    count_ = new FitText(this);
    count_->setObjectName(QStringLiteral("formatCount"));
    count_->setTextFont(Theme::font(Theme::Type::caption, QFont::Normal, true));
    count_->setColor(Theme::cyan);
    count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    header->addWidget(count_, 0, Qt::AlignVCenter);
    clear_ = new SheetButton(L10n::t(QStringLiteral("format_clear")), SheetButton::Look::plain,
                             Theme::font(Theme::Type::caption, QFont::Normal, true), Theme::textDim, this);
    clear_->setObjectName(QStringLiteral("formatClear"));
    // Writes an empty set, so custom extensions go as well and refresh() removes their chips.
    connect(clear_, &QAbstractButton::clicked, this, [this] { write({}); });
    header->addWidget(clear_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // 2. Hairline.
    column->addWidget(new Hairline(Theme::stroke, Qt::Horizontal, 0, this));

    // 3. The groups, scrolling.
    QScrollArea *scroll = makeScrollArea(this);
    scroll->setObjectName(QStringLiteral("formatGroups"));
    scroll->setFixedHeight(300);
    auto *groupsView = new QWidget(scroll);
    auto *sections = new QVBoxLayout(groupsView);
    sections->setContentsMargins(0, 0, 0, Theme::Space::xxs);
    sections->setSpacing(Theme::Space::mPlus);
    for (const Group &group : groups()) {
        auto *section = new QVBoxLayout;
        section->setSpacing(Theme::Space::xsPlus);
        QLabel *name = makeTextLabel(L10n::t(QLatin1String(group.key)), Theme::font(Theme::Type::caption, QFont::DemiBold, true),
                                     Theme::textDim, groupsView);
        name->setObjectName(QStringLiteral("group_") + QLatin1String(group.key));
        section->addWidget(name);
        auto *grid = new ChipGrid(groupsView);
        for (const QString &extension : group.extensions) {
            auto *chip = newChip(extension, grid);
            chip->setObjectName(QStringLiteral("ext_") + extension);
            // The extension is captured by value, since the connection outlives this loop.
            connect(chip, &QAbstractButton::clicked, this, [this, extension] { toggle(extension); });
            grid->addChip(chip);
            // Besides finding chips, this table decides in refresh() which selected extensions
            // count as custom: those without an entry here.
            chips_.insert(extension, chip);
        }
        section->addWidget(grid);
        sections->addLayout(section);
    }
    sections->addStretch(1);
    setScrollContent(scroll, groupsView);
    column->addWidget(scroll);

    // 4. Hairline.
    column->addWidget(new Hairline(Theme::stroke, Qt::Horizontal, 0, this));

    // 5. Custom extension.
    auto *customRow = new QHBoxLayout;
    customRow->setSpacing(Theme::Space::s);
    customRow->addWidget(makeTextLabel(L10n::t(QStringLiteral("format_custom")), Theme::font(Theme::Type::caption, QFont::Normal, true),
                                       Theme::textDim, this),
                         0, Qt::AlignVCenter);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("customField"));
    field_->setPlaceholderText(QStringLiteral("sketch"));
    field_->setFont(Theme::font(Theme::Type::control, QFont::Normal, true));
    field_->setFixedSize(90, 22);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 0.8px solid %3;"
                                         " border-radius: 5px; padding: 0 7px; }")
                              .arg(Theme::bgDeep.name(), Theme::text.name(), Theme::stroke.name()));
    QPalette fieldPalette = field_->palette();
    fieldPalette.setColor(QPalette::PlaceholderText, Theme::alpha(Theme::textDim, 0.7));
    fieldPalette.setColor(QPalette::Highlight, Theme::alpha(Theme::cyan, 0.35));
    field_->setPalette(fieldPalette);
    // Return reaches addCustom() even while the Add button is disabled; addCustom() itself returns
    // early on an entry that gives nothing.
    connect(field_, &QLineEdit::returnPressed, this, &FormatPicker::addCustom);
    // add_ is created just below and is read when the lambda runs, so the field's text must not be
    // changed before then. The button looks at the raw text: "." enables it although addCustom()
    // finds no extension in it.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString &text) { add_->setEnabled(!text.isEmpty()); });
    customRow->addWidget(field_, 0, Qt::AlignVCenter);
    add_ = new SheetButton(L10n::t(QStringLiteral("format_add")), SheetButton::Look::plain,
                           Theme::font(Theme::Type::caption, QFont::Normal, true), Theme::cyan, this);
    add_->setObjectName(QStringLiteral("customAdd"));
    add_->setEnabled(false);
    connect(add_, &QAbstractButton::clicked, this, &FormatPicker::addCustom);
    customRow->addWidget(add_, 0, Qt::AlignVCenter);
    customRow->addStretch(1);
    column->addLayout(customRow);

    // 6. The extensions added here, each a chip that removes it; only
    // while there are some.
    customGrid_ = new ChipGrid(this);
    customGrid_->setObjectName(QStringLiteral("customChips"));
    column->addWidget(customGrid_);

    // Has to come last, as it uses the count, the Clear button, the offered chips and the custom
    // grid.
    refresh();
}

QSet<QString> FormatPicker::selected() const
{
    // Asks the binding on each call; a binding without a getter reads as an empty set.
    return selected_.get ? selected_.get() : QSet<QString>{};
}

QString FormatPicker::custom() const
{
    return field_->text();
}

void FormatPicker::setCustom(const QString &text)
{
    field_->setText(text);
}

Chip *FormatPicker::chip(const QString &extension) const
{
    return chips_.value(extension);
}

// Passes on the complete new set, not a difference. The display is then rebuilt from the getter
// rather than from `value`, so the chips show what the binding really holds.
void FormatPicker::write(const QSet<QString> &value)
{
    if (selected_.set)
        selected_.set(value);
    refresh();
}

void FormatPicker::toggle(const QString &extension)
{
    QSet<QString> value = selected();
    // QSet::remove() reports whether the extension was there, so one call both switches it off and
    // tells whether it must be switched on.
    if (!value.remove(extension))
        value.insert(extension);
    write(value);
}

QList<Chip *> FormatPicker::customChips() const
{
    return customChips_;
}

// Order of first appearance is kept and repeats are dropped after trimming and lower-casing. "
// .PDF; tar.gz,,pdf" splits into four items and gives "pdf" and "tar.gz".
QStringList FormatPicker::customExtensions(const QString &typed)
{
    QStringList out;
    for (const QString &item : typed.split(QRegularExpression(QStringLiteral("[,;]")))) {
        const QString extension = trimEnds(item).toLower();
        if (!extension.isEmpty() && !out.contains(extension))
            out.append(extension);
    }
    return out;
}

void FormatPicker::addCustom()
{
    const QStringList extensions = customExtensions(field_->text());
    if (extensions.isEmpty())
        return;
    // The entries are gathered into one set first, so the setter runs once however many were
    // typed. An extension that is already offered gets no custom chip; refresh() lights its
    // regular one instead.
    QSet<QString> value = selected();
    for (const QString &extension : extensions)
        value.insert(extension);
    write(value);
    // Emptying the field emits textChanged, which disables the Add button again.
    field_->clear();
}

// Updates the offered chips in place, but rebuilds the custom ones when their list has changed. It
// does not write to the binding, so it can be called after outside changes without causing another
// one.
void FormatPicker::refresh()
{
    const QSet<QString> value = selected();
    for (auto it = chips_.cbegin(); it != chips_.cend(); ++it)
        it.value()->setOn(value.contains(it.key()));
    count_->setVisible(!value.isEmpty());
    count_->setText(countText(value.size()));
    clear_->setEnabled(!value.isEmpty());

    QStringList custom;
    for (const QString &extension : value)
        if (!chips_.contains(extension))
            custom.append(extension);
    // A QSet has no fixed order. Sorting gives the chips a stable order and makes the comparison
    // with the keys already shown meaningful.
    custom.sort();
    QStringList shown;
    for (const Chip *chip : std::as_const(customChips_))
        shown.append(chip->key());
    // Toggling an offered extension leaves this list as it was, so the existing custom chips are
    // kept.
    if (shown == custom)
        return;
    // The grid schedules its chips for deletion, so customChips_, which holds the same pointers,
    // must be emptied along with it.
    customGrid_->clear();
    customChips_.clear();
    for (const QString &extension : std::as_const(custom)) {
        auto *chip = newChip(extension, customGrid_, true);
        chip->setObjectName(QStringLiteral("custom_") + extension);
        chip->setOn(true);
        // Reads the set at click time, so changes made since the chip was built are kept. The
        // write leads back into refresh(), which discards this chip while its click is still being
        // delivered.
        connect(chip, &QAbstractButton::clicked, this, [this, extension] {
            QSet<QString> now = selected();
            now.remove(extension);
            write(now);
        });
        customGrid_->addChip(chip);
        customChips_.append(chip);
    }
    customGrid_->setVisible(!custom.isEmpty());
}

// ---- FormatPopover -------------------------------------------------------------------------------

namespace {

constexpr qreal kPopoverRadius = 10;
constexpr int kArrowHalfWidth = 9;
// Distance kept from the screen's edges.
constexpr int kScreenMargin = 6;

} // namespace

// Takes over the picker as a child, and deletes itself and the picker with it once closed, so
// neither pointer may be kept past that. The picker must not be null; the anchor may be.
FormatPopover::FormatPopover(FormatPicker *picker, QWidget *anchor)
    : QWidget(anchor ? anchor->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint), picker_(picker),
      anchor_(anchor)
{
    setObjectName(QStringLiteral("formatPopover"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A window does not inherit the layout direction of its parent, so it is copied from the
    // anchor.
    if (anchor)
        setLayoutDirection(anchor->layoutDirection());
    auto *layout = new QVBoxLayout(this);
    // Leaves the strip at the top free in which outline() puts the arrow.
    layout->setContentsMargins(0, arrowHeight, 0, 0);
    layout->setSpacing(0);
    // Keeps the popover at its content's size hint, so it grows and shrinks as rows of custom
    // chips come and go while it is open.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    picker->setParent(this);
    layout->addWidget(picker);
}

void FormatPopover::popUp()
{
    // Comes first because the centring and clamping below need the final width.
    adjustSize();
    QPoint tip(0, 0);
    QRect screen;
    if (anchor_) {
        const QRect a(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        // QRect::bottom() is the last row inside the anchor, so the tip lies on the first row
        // below it.
        tip = QPoint(a.center().x(), a.bottom() + 1);
        if (const QScreen *s = anchor_->screen())
            screen = s->availableGeometry();
    }
    // Centred under the tip, kept on the screen; the arrow stays on the tip.
    int left = tip.x() - width() / 2;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; on a screen too narrow the left margin wins. With a screen from 0 to 1919, a width
    // of 396 and a tip at 1800, left goes from 1602 to 1517.
    if (screen.isValid())
        left = std::clamp(left, screen.left() + kScreenMargin, std::max(screen.left() + kScreenMargin,
                                                                        screen.right() - kScreenMargin - width()));
    // Taken from the clamped left edge, so the arrow follows the tip when the popover was pushed
    // aside: 1800 - 1517 = 283. The bounds keep its base off the rounded corners, between 19 and
    // 377 at width 396.
    arrowX_ = std::clamp(tip.x() - left, int(kPopoverRadius) + kArrowHalfWidth,
                         width() - int(kPopoverRadius) - kArrowHalfWidth);
    move(left, tip.y());
    // outline() uses arrowX_ and the size, so the mask can be set only after both are known.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    show();
    raise();
}

QPainterPath FormatPopover::outline() const
{
    QPainterPath body;
    body.addRoundedRect(QRectF(0, arrowHeight, width(), height() - arrowHeight), kPopoverRadius, kPopoverRadius);
    QPainterPath arrow;
    // The base reaches one pixel into the body, so the two shapes overlap and unite into a single
    // outline without a line between them.
    arrow.moveTo(arrowX_ - kArrowHalfWidth, arrowHeight + 1);
    arrow.lineTo(arrowX_, 0);
    arrow.lineTo(arrowX_ + kArrowHalfWidth, arrowHeight + 1);
    arrow.closeSubpath();
    return body.united(arrow);
}

void FormatPopover::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Covers size changes while open; before the first show popUp() sets the mask itself, once
    // arrowX_ is known.
    if (isVisible())
        setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

// Paints the same outline the mask is cut from. The picker fills its own rectangle on top in the
// same panel colour, and the mask trims its corners.
void FormatPopover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = outline();
    p.fillPath(shape, Theme::panel);
    p.setPen(QPen(Theme::stroke, 1));
    p.drawPath(shape.translated(0, 0));
}

void FormatPopover::mousePressEvent(QMouseEvent *event)
{
    // A press on the format button closes the popover and must not reach
    // the button again afterwards (it would open the popover once more).
    if (!rect().contains(event->position().toPoint()) && anchor_) {
        // A popup also receives presses outside itself, so the anchor's rectangle is compared in
        // global coordinates.
        const QRect a(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        if (a.contains(event->globalPosition().toPoint()))
            setAttribute(Qt::WA_NoMouseReplay);
    }
    // The base class closes a popup on a press outside it, so the attribute above has to be set
    // before this call.
    QWidget::mousePressEvent(event);
}

void FormatPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Sent from the hide event, so a press outside and a call of close() both report here.
    // Deletion on close is deferred, so the popover and its picker still exist while receivers
    // run.
    emit closed();
}
