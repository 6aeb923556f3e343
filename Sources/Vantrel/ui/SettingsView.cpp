/*
 * Builds the settings sheet and edits a private copy of the index roots. Adding or removing a root
 * changes roots_ and redraws the root and volume rows; apply() then hands the list to the store
 * and calls the dismiss callback. The store's signals drive the other way, refreshing the
 * blocked-folder box, the statistics and the volume rows. The hot key and the start at login take
 * effect at once, without apply(). While a hot key is being recorded, recording_ routes the
 * program's key presses through an application-wide event filter into recordKey().
 */
#include "ui/SettingsView.h"

#include "ui/Controls.h"
#include "service/IndexStore.h"
#include "l10n/L10n.h"
#include "ui/FitText.h"
#include "ui/PermissionView.h"
#include "ui/RoundedPanel.h"
#include "ui/SheetParts.h"
#include "ui/Theme.h"
#include "platform/Settings.h"
#include "platform/Volumes.h"
#include "shell/Autostart.h"
#include "shell/FileActions.h"
#include "shell/GlobalHotKey.h"
#include "shell/KeyChord.h"
#include "ui/VantrelApp.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QApplication>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// As a root this path stands for every volume, which is why covers() and toggleVolume() test for
// it first.
const QString kWholeSystem = QStringLiteral("/");

// The first volume path of the system's own that never shows as a volume.
bool isSystemVolume(const QString &path)
{
    return path.startsWith(QStringLiteral("/System/Volumes"));
}

// The platform's folder chooser: several folders at once, no files.
std::optional<QStringList> chooseFolders(QWidget *parent)
{
    QFileDialog dialog(parent, L10n::t(QStringLiteral("roots_hint")));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's own dialog: the desktop's folder choosers take one folder only.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::Accept, L10n::t(QStringLiteral("add_folder")));
    dialog.setDirectory(QDir::homePath());
    // Directory mode alone lets one folder be picked, so the dialog's own file views are switched
    // to extended selection. They are found by the object names Qt gives them, and exist as child
    // widgets only because the native dialog was turned off above. Other item views in the dialog
    // keep their mode.
    for (QAbstractItemView *view : dialog.findChildren<QAbstractItemView *>()) {
        if (view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView"))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    // A cancelled dialog gives nullopt rather than an empty list, so pickFolders() can leave the
    // roots and their rows untouched.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFiles();
}

QLabel *sectionTitle(const char *key, QWidget *parent)
{
    return makeTextLabel(L10n::t(QLatin1String(key)), Theme::font(Theme::Type::control, QFont::DemiBold, true), Theme::textDim, parent);
}

// A volume row: the whole row is one button.
class VolumeRow : public QAbstractButton {
public:
    VolumeRow(const QString &path, bool covered, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("volumeRow"));
        // Path and state are fixed when the row is made. A row is not updated later: showVolumes()
        // builds new ones when the roots change.
        setProperty("path", path);
        setProperty("covered", covered);
        // Clicking a row does not take the keyboard focus, and Tab passes it by.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(Theme::Space::m, Theme::Space::xsPlus, Theme::Space::m, Theme::Space::xsPlus);
        row->setSpacing(Theme::Space::sPlus);
        auto *symbol = new SymbolView(covered ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 10,
                                      covered ? Theme::lime : Theme::alpha(Theme::textDim, 0.5), QFont::Normal, this);
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        auto *text = new MiddleText(path, Theme::font(Theme::Type::control, QFont::Normal, true),
                                    covered ? Theme::alpha(Theme::text, 0.9) : Theme::textDim, this);
        text->setObjectName(QStringLiteral("volumePath"));
        row->addWidget(text, 0, Qt::AlignVCenter);
        row->addSpacing(Theme::Space::xs);
        row->addStretch(1);
        QLabel *state = makeTextLabel(L10n::t(covered ? QStringLiteral("vol_indexed") : QStringLiteral("vol_skipped")),
                                      Theme::font(Theme::Type::caption, QFont::Normal, true),
                                      covered ? Theme::lime : Theme::alpha(Theme::textDim, 0.7), this);
        state->setObjectName(QStringLiteral("volumeState"));
        row->addWidget(state, 0, Qt::AlignVCenter);
        // Without this a press on the symbol, the path or the state text would land on that child
        // instead of the button. Transparent children let the press fall through, so the click
        // works across the whole row.
        for (QWidget *child : {static_cast<QWidget *>(symbol), static_cast<QWidget *>(text),
                               static_cast<QWidget *>(state)})
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The constructor installs the layout, so it is never null here.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The children draw themselves; the row adds only a faint tint while it is held down.
        if (!isDown())
            return;
        QPainter p(this);
        p.fillRect(rect(), Theme::alpha(Theme::cyan, 0.06));
    }
};

} // namespace

// Widgets are built top to bottom, then the store's signals are connected, and the show functions
// fill in the values last. The store is held by reference and must outlive this view. The three
// callbacks may be empty: volumes and chooser get the platform's defaults, and an empty dismiss is
// skipped where it would be called.
SettingsView::SettingsView(IndexStore &store, std::function<void()> dismiss, VolumeSource volumes,
                           FolderChooser chooser, QWidget *parent)
    : QWidget(parent), store_(store), dismiss_(std::move(dismiss)), volumes_(std::move(volumes)),
      chooser_(std::move(chooser))
{
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(L10n::t(QStringLiteral("settings")));
    setFixedSize(sheetSize, sheetSize);
    // The Window colour set below is painted only because the widget fills its own background.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panel);
    setPalette(pal);
    if (!volumes_)
        volumes_ = &Volumes::mountedVolumes;
    // pickFolders() calls chooser_ without testing it, and relies on this default.
    if (!chooser_)
        chooser_ = &chooseFolders;

    // A working copy: the row buttons change this list and not the store, so closing the sheet
    // without apply() drops the edits.
    roots_ = IndexStore::indexRoots();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(Theme::Space::edge, Theme::Space::edge, Theme::Space::edge, Theme::Space::edge);
    header->addWidget(makeTextLabel(L10n::t(QStringLiteral("settings")), Theme::font(Theme::Type::title, QFont::Bold, true),
                                    Theme::text, this),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    auto *close = new SheetButton(L10n::t(QStringLiteral("close")), SheetButton::Look::plain,
                                  Theme::font(Theme::Type::body, QFont::Normal, true), Theme::textDim, this);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    header->addWidget(close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // 2. Hairline.
    column->addWidget(new Hairline(Theme::stroke, Qt::Horizontal, 0, this));

    // 3. The sections, scrolling.
    QScrollArea *scroll = makeScrollArea(this);
    auto *content = new QWidget(scroll);
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(Theme::Space::edge, Theme::Space::edge, Theme::Space::edge, Theme::Space::edge);
    sections->setSpacing(Theme::Space::xxl);

    // 3.1 Roots.
    auto *rootsSection = new QVBoxLayout;
    rootsSection->setSpacing(Theme::Space::m);
    rootsSection->addWidget(sectionTitle("roots_hint", content));
    rootsBox_ = new RowBox(RowBox::Separators::betweenRows, 0.5, content);
    rootsBox_->setObjectName(QStringLiteral("rootsBox"));
    rootsSection->addWidget(rootsBox_);
    auto *rootButtons = new QHBoxLayout;
    rootButtons->setSpacing(Theme::Space::m);
    const QFont buttonFont = Theme::font(Theme::Type::control, QFont::Medium, true);
    auto *everyDisk = new SheetButton(L10n::t(QStringLiteral("all_disks")), SheetButton::Look::prominent, buttonFont,
                                      Theme::cyan, content);
    everyDisk->setObjectName(QStringLiteral("allDisks"));
    // This button and the next only change the pending list. The rebuild button commits it through
    // apply().
    connect(everyDisk, &QAbstractButton::clicked, this, &SettingsView::indexEveryDisk);
    rootButtons->addWidget(everyDisk);
    auto *add = new SheetButton(L10n::t(QStringLiteral("add_folder")), SheetButton::Look::bordered, buttonFont,
                                Theme::text, content);
    add->setObjectName(QStringLiteral("addFolder"));
    connect(add, &QAbstractButton::clicked, this, &SettingsView::pickFolders);
    rootButtons->addWidget(add);
    auto *rebuild = new SheetButton(L10n::t(QStringLiteral("rebuild")), SheetButton::Look::bordered, buttonFont,
                                    Theme::text, content);
    rebuild->setObjectName(QStringLiteral("rebuild"));
    connect(rebuild, &QAbstractButton::clicked, this, &SettingsView::apply);
    rootButtons->addWidget(rebuild);
    rootButtons->addStretch(1);
    rootsSection->addLayout(rootButtons);
    sections->addLayout(rootsSection);

    // 3.2 Volumes.
    auto *volumesSection = new QVBoxLayout;
    volumesSection->setSpacing(Theme::Space::m);
    volumesSection->addWidget(sectionTitle("all_volumes", content));
    volumesBox_ = new RowBox(RowBox::Separators::belowEveryRow, 0.4, content);
    volumesBox_->setObjectName(QStringLiteral("volumesBox"));
    volumesSection->addWidget(volumesBox_);
    auto *note = new FitText(content);
    note->setObjectName(QStringLiteral("fdaNote"));
    note->setTextFont(Theme::font(Theme::Type::caption, QFont::Normal, true));
    note->setColor(Theme::alpha(Theme::textDim, 0.8));
    note->setText(L10n::t(QStringLiteral("fda_warn")));
    note->setMaxLines(0);
    volumesSection->addWidget(note);
    sections->addLayout(volumesSection);

    // 3.3 Blocked folders.
    // The blocked-folder section's tinted, rounded background.
    denied_ = new RoundedPanel({Theme::alpha(Theme::amber, 0.08), Theme::alpha(Theme::amber, 0.30), 1, 8}, content);
    denied_->setObjectName(QStringLiteral("deniedSection"));
    auto *deniedColumn = new QVBoxLayout(denied_);
    deniedColumn->setContentsMargins(Theme::Space::l, Theme::Space::l, Theme::Space::l, Theme::Space::l);
    deniedColumn->setSpacing(Theme::Space::s);
    auto *deniedRow = new QHBoxLayout;
    deniedRow->setSpacing(Theme::Space::s);
    deniedRow->addWidget(new SymbolView(QStringLiteral("lock.trianglebadge.exclamationmark.fill"), 11, Theme::amber,
                                        QFont::Normal, denied_),
                         0, Qt::AlignVCenter);
    deniedText_ = makeTextLabel(QString(), Theme::font(Theme::Type::control, QFont::DemiBold, true), Theme::amber, denied_);
    deniedText_->setObjectName(QStringLiteral("deniedText"));
    deniedRow->addWidget(deniedText_, 0, Qt::AlignVCenter);
    deniedRow->addStretch(1);
    auto *openSystem = new SheetButton(L10n::t(QStringLiteral("open_system")), SheetButton::Look::plain,
                                       Theme::font(Theme::Type::control, QFont::Normal, true), Theme::cyan, denied_);
    openSystem->setObjectName(QStringLiteral("openSettings"));
    // Shows the folder the last scan was refused (or hung on) in the file
    // manager, where its permissions can be changed.
    connect(openSystem, &QAbstractButton::clicked, this, [this] {
        // The path can be empty while the section is visible, because visibility follows the count
        // alone. There is then no folder to reveal, and the privacy page is opened instead.
        if (!store_.deniedPath().isEmpty())
            FileActions::reveal(store_.deniedPath());
        else
            PermissionView::openPrivacy(store_);
    });
    deniedRow->addWidget(openSystem, 0, Qt::AlignVCenter);
    deniedColumn->addLayout(deniedRow);
    deniedPath_ = new SelectableText(Theme::font(Theme::Type::caption, QFont::Normal, true), Theme::textDim, 2, true, denied_);
    deniedPath_->setObjectName(QStringLiteral("deniedPath"));
    deniedColumn->addWidget(deniedPath_);
    sections->addWidget(denied_);

    // 3.4 Statistics.
    auto *stats = new QVBoxLayout;
    stats->setSpacing(Theme::Space::xsPlus);
    // Adds one label and value line to the statistics and returns the value widget for showStats()
    // to fill. The object name is "stat_" plus the key, which statValue() uses to find it again,
    // so both must build it the same way. The lambda captures locals by reference and must not
    // outlive the constructor.
    const auto infoRow = [&](const char *key) {
        auto *row = new QHBoxLayout;
        row->setSpacing(Theme::Space::m);
        QLabel *label = makeTextLabel(L10n::t(QLatin1String(key)), Theme::font(Theme::Type::control, QFont::Normal, true),
                                      Theme::textDim, content);
        // One fixed width lines up the start of the values in all four lines.
        label->setFixedWidth(84);
        row->addWidget(label, 0, Qt::AlignTop);
        auto *value = new SelectableText(Theme::font(Theme::Type::control, QFont::Normal, true), Theme::alpha(Theme::text, 0.85), 2,
                                         false, content);
        value->setObjectName(QStringLiteral("stat_") + QLatin1String(key));
        row->addWidget(value, 1, Qt::AlignTop);
        stats->addLayout(row);
        return value;
    };
    records_ = infoRow("records");
    memory_ = infoRow("mem_use");
    indexFile_ = infoRow("index_file");
    state_ = infoRow("state");
    sections->addLayout(stats);

    // 3.5 The desktop: the global hot key and the start at login.
    auto *desktop = new QVBoxLayout;
    desktop->setSpacing(Theme::Space::m);
    auto *hotKeyRow = new QHBoxLayout;
    hotKeyRow->setSpacing(Theme::Space::m);
    QLabel *hotKeyTitle = makeTextLabel(L10n::t(QStringLiteral("hotkey")), Theme::font(Theme::Type::control, QFont::Normal, true),
                                        Theme::textDim, content);
    // Starts at the width of the statistics labels but may grow, so a longer translation is not
    // cut.
    hotKeyTitle->setMinimumWidth(84);
    hotKeyRow->addWidget(hotKeyTitle, 0, Qt::AlignVCenter);
    hotKeyText_ = makeTextLabel(QString(), Theme::font(Theme::Type::control, QFont::DemiBold, true), Theme::alpha(Theme::text, 0.85),
                                content);
    hotKeyText_->setObjectName(QStringLiteral("hotkeyText"));
    hotKeyRow->addWidget(hotKeyText_, 1, Qt::AlignVCenter);
    auto *record = new SheetButton(L10n::t(QStringLiteral("hotkey_record")), SheetButton::Look::bordered,
                                   Theme::font(Theme::Type::control, QFont::Medium, true), Theme::text, content);
    record->setObjectName(QStringLiteral("hotkeyRecord"));
    connect(record, &QAbstractButton::clicked, this, &SettingsView::recordHotKey);
    hotKeyRow->addWidget(record, 0, Qt::AlignVCenter);
    desktop->addLayout(hotKeyRow);
    loginStart_ = new QCheckBox(L10n::t(QStringLiteral("login_start")), content);
    loginStart_->setObjectName(QStringLiteral("loginStart"));
    loginStart_->setFont(Theme::font(Theme::Type::control, QFont::Normal, true));
    // Set before toggled is connected, so opening the sheet does not write the autostart entry
    // again.
    loginStart_->setChecked(Autostart::enabled());
    connect(loginStart_, &QCheckBox::toggled, this, &SettingsView::setStartAtLogin);
    desktop->addWidget(loginStart_);
    sections->addLayout(desktop);
    sections->addStretch(1);

    setScrollContent(scroll, content);
    column->addWidget(scroll, 1);

    // Count and path arrive as separate signals, but both lead to showDenied(), which reads the
    // two afresh from the store. The order in which they change therefore does not matter. With
    // this view as receiver, the connections end when it is destroyed.
    connect(&store_, &IndexStore::deniedCountChanged, this, &SettingsView::showDenied);
    connect(&store_, &IndexStore::deniedPathChanged, this, &SettingsView::showDenied);
    connect(&store_, &IndexStore::totalCountChanged, this, &SettingsView::showStats);
    connect(&store_, &IndexStore::indexBytesChanged, this, &SettingsView::showStats);
    connect(&store_, &IndexStore::progressTextChanged, this, &SettingsView::showStats);
    connect(&store_, &IndexStore::isIndexingChanged, this, [this] {
        showStats();
        // A rebuild follows a volume being mounted or unmounted.
        showVolumes();
    });

    // The bridge's pointer may be null, so it is tested here and again wherever the hot key is
    // used.
    if (GlobalHotKey *hotKey = WindowBridge::shared().hotKey)
        connect(hotKey, &GlobalHotKey::changed, this, &SettingsView::showHotKey);

    // The first fill. These functions write through the member pointers set above, so they can run
    // only after all sections have been built.
    showRoots();
    showVolumes();
    showDenied();
    showStats();
    showHotKey();
}

// ---- The desktop rows ---------------------------------------------------------------------------

void SettingsView::recordHotKey()
{
    // From here on showHotKey() returns early, so a binding that changes meanwhile does not
    // overwrite the prompt. That is also why the prompt is written straight to the label.
    // stopRecording() undoes the flag, the filter and the keyboard grab together.
    recording_ = true;
    hotKeyText_->setText(L10n::t(QStringLiteral("hotkey_press")));
    // Every key of the program comes here until one is taken, whichever of
    // its widgets has the focus; the keyboard grab brings the bound hot key
    // too, which the desktop would otherwise take.
    qApp->installEventFilter(this);
    grabKeyboard();
}

// Returns whether the key was used up, which is not whether a chord was found: a lone modifier
// also gives true and recording goes on. It gives false only when nothing is being recorded.
bool SettingsView::recordKey(Qt::KeyboardModifiers modifiers, int key)
{
    if (!recording_)
        return false;
    // Plain Escape cancels and puts the bound text back. With a modifier held it is not a cancel,
    // and goes on to KeyChord::fromKey() like other keys.
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        stopRecording();
        showHotKey();
        return true;
    }
    const std::optional<KeyChord> chord = KeyChord::fromKey(modifiers, key);
    if (!chord)
        return true; // a modifier on its own so far, or a key that cannot be global: keep waiting
    // Recording must end before the new chord is bound, since showHotKey() ignores calls while
    // recording_ is set and a change signal would leave the prompt on screen. The chord is also
    // stored in the settings first, whether or not there is a hot key object to bind it.
    stopRecording();
    Settings::setHotKey(chord->text());
    if (GlobalHotKey *hotKey = WindowBridge::shared().hotKey)
        hotKey->bind(*chord, L10n::t(QStringLiteral("menu_show")));
    else
        showHotKey();
    return true;
}

// Leaves the label as it is; the caller decides what is shown next. Skipping the release would
// keep the whole program's keyboard input on this view.
void SettingsView::stopRecording()
{
    recording_ = false;
    qApp->removeEventFilter(this);
    releaseKeyboard();
}

bool SettingsView::eventFilter(QObject *watched, QEvent *event)
{
    if (recording_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        // No shortcut of the program fires while recording.
        if (event->type() == QEvent::ShortcutOverride) {
            // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it
            // makes Qt deliver the key as an ordinary KeyPress, which then comes through this
            // filter again and reaches recordKey().
            event->accept();
            return true;
        }
        auto *key = static_cast<QKeyEvent *>(event);
        // Repeats of a held key are swallowed but not recorded, so a key still down from before
        // recording began is not taken as the choice. A fresh press is needed.
        if (!key->isAutoRepeat())
            recordKey(key->modifiers(), key->key());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Shows what is bound now, not what the settings hold. A missing hot key object and an empty
// binding both read as "hotkey_none".
void SettingsView::showHotKey()
{
    if (recording_)
        return;
    const GlobalHotKey *hotKey = WindowBridge::shared().hotKey;
    const QString bound = hotKey ? hotKey->boundText() : QString();
    hotKeyText_->setText(bound.isEmpty() ? L10n::t(QStringLiteral("hotkey_none")) : bound);
}

void SettingsView::setStartAtLogin(bool on)
{
    // The path of the running program is passed along as the one to start. On success the box
    // already shows the right state, so nothing more is done.
    if (Autostart::setEnabled(on, QCoreApplication::applicationFilePath()))
        return;
    // Not written (or not removed): the box shows what is on disk.
    const QSignalBlocker quiet(loginStart_);
    // The blocker above keeps this from emitting toggled, which would call setStartAtLogin() again
    // and retry the write that has just failed.
    loginStart_->setChecked(Autostart::enabled());
}

// ---- Edits --------------------------------------------------------------------------------------

QStringList SettingsView::mountedVolumes() const
{
    // The whole system comes first even if the source does not list it. From "/",
    // "/System/Volumes/Data", "/mnt/a" and "/mnt/a" the result is "/" and "/mnt/a": the root is
    // not repeated, the system's own volume is dropped, and the second "/mnt/a" is a duplicate.
    QStringList result{kWholeSystem};
    const QStringList listed = volumes_ ? volumes_() : QStringList{};
    for (const QString &path : listed) {
        if (path == kWholeSystem || isSystemVolume(path) || result.contains(path))
            continue;
        result.append(path);
    }
    return result;
}

// Compares whole paths. With "/mnt/a/photos" as the only root, the volume "/mnt/a" is not covered,
// since just a part of it is indexed.
bool SettingsView::covers(const QString &volume) const
{
    return roots_.contains(kWholeSystem) || roots_.contains(volume);
}

void SettingsView::removeRoot(int index)
{
    // An index outside the list is ignored, which also covers a call on an empty list.
    if (index < 0 || index >= roots_.size())
        return;
    roots_.removeAt(index);
    showRoots();
    showVolumes();
}

void SettingsView::indexEveryDisk()
{
    // Replaces the list instead of adding to it, as the whole system already includes any folder
    // that was there.
    roots_ = QStringList{kWholeSystem};
    showRoots();
    showVolumes();
}

void SettingsView::pickFolders()
{
    if (const std::optional<QStringList> chosen = chooser_(this))
        addFolders(*chosen);
}

// Appends in the order given and skips paths already listed, including repeats within the same
// call. With "/a" present, adding "/b", "/a", "/b" gives "/a", "/b". Equality is by exact string,
// so a folder inside a listed one is still added.
void SettingsView::addFolders(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!roots_.contains(path))
            roots_.append(path);
    }
    showRoots();
    showVolumes();
}

void SettingsView::toggleVolume(const QString &volume)
{
    // One volume cannot be taken out of "/", so the click narrows the roots to the clicked volume.
    // From "/" a click on "/mnt/a" leaves just "/mnt/a", and this is applied at once, which also
    // dismisses the sheet.
    if (roots_.contains(kWholeSystem)) {
        roots_ = QStringList{volume};
        apply();
        return;
    }
    // removeOne() returns false when the volume was not listed, and that is the case in which it
    // is added. Two clicks therefore restore the set of roots, though the volume may end up last.
    // This edit stays pending until apply().
    if (!roots_.removeOne(volume))
        roots_.append(volume);
    showRoots();
    showVolumes();
}

// The one place where the edited list reaches the store. Dismissing comes last, after the roots
// have been handed over.
void SettingsView::apply()
{
    // The service stores the roots and rebuilds from them; an empty list
    // stands for the whole system.
    store_.setIndexRoots(roots_);
    if (dismiss_)
        dismiss_();
}

// ---- Redraws ------------------------------------------------------------------------------------------

void SettingsView::showRoots()
{
    QList<QWidget *> rows;
    // An empty list gets a single row with a dash, so the box still has something to show. The
    // loop below then adds nothing.
    if (roots_.isEmpty()) {
        auto *dash = new QWidget(rootsBox_);
        dash->setObjectName(QStringLiteral("rootsEmpty"));
        auto *layout = new QHBoxLayout(dash);
        layout->setContentsMargins(Theme::Space::m, Theme::Space::m, Theme::Space::m, Theme::Space::m);
        layout->addWidget(makeTextLabel(QStringLiteral("—"), Theme::font(Theme::Type::body, QFont::Normal, true), Theme::textDim,
                                        dash));
        layout->addStretch(1);
        rows.append(dash);
    }
    for (int i = 0; i < roots_.size(); ++i) {
        const QString &path = roots_[i];
        auto *row = new QWidget(rootsBox_);
        row->setObjectName(QStringLiteral("rootRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(Theme::Space::m, Theme::Space::xsPlus, Theme::Space::m, Theme::Space::xsPlus);
        layout->setSpacing(Theme::Space::s);
        // A folder that is not there (removed, renamed, an unplugged disk)
        // is scanned as nothing: the row says so.
        const bool missing = path != kWholeSystem && !QFileInfo(path).isDir();
        // Missing is tested first, so the warning sign wins over the folder. The whole system is
        // never checked on disk and always gets the drive. A path that exists but is a file counts
        // as missing too.
        const QString glyph = missing ? QStringLiteral("exclamationmark.triangle.fill")
            : path == kWholeSystem   ? QStringLiteral("internaldrive")
                                     : QStringLiteral("folder");
        auto *symbol = new SymbolView(glyph, 9, missing ? Theme::amber : Theme::alpha(Theme::cyan, 0.75),
                                      QFont::Normal, row);
        symbol->setObjectName(QStringLiteral("rootSymbol"));
        layout->addWidget(symbol, 0, Qt::AlignVCenter);
        auto *text = new MiddleText(path, Theme::font(Theme::Type::control, QFont::Normal, true),
                                    missing ? Theme::textDim : Theme::alpha(Theme::text, 0.9), row);
        text->setObjectName(QStringLiteral("rootPath"));
        layout->addWidget(text, 0, Qt::AlignVCenter);
        layout->addSpacing(Theme::Space::xs);
        layout->addStretch(1);
        if (missing) {
            QLabel *note = makeTextLabel(L10n::t(QStringLiteral("root_missing")), Theme::font(Theme::Type::caption, QFont::Normal, true),
                                         Theme::amber, row);
            note->setObjectName(QStringLiteral("rootMissing"));
            layout->addWidget(note, 0, Qt::AlignVCenter);
        }
        auto *remove = new SymbolButton(QStringLiteral("minus.circle.fill"), 10, Theme::textDim, QFont::Normal, row);
        remove->setObjectName(QStringLiteral("removeRoot"));
        // The button remembers its position, which is valid only for this build of the rows.
        // Removing index 0 from "/a", "/b", "/c" moves "/b" from 1 to 0, so the functions that
        // edit the list in place call showRoots() afterwards to renew the numbers.
        connect(remove, &QAbstractButton::clicked, this, [this, i] { removeRoot(i); });
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        rows.append(row);
    }
    rootsBox_->setRows(rows);
}

// Asks the volume source again on each call, so a disk mounted since the last call appears. It
// must also run after a change to roots_, because each row's covered state is worked out here.
void SettingsView::showVolumes()
{
    QList<QWidget *> rows;
    for (const QString &volume : mountedVolumes()) {
        auto *row = new VolumeRow(volume, covers(volume), volumesBox_);
        connect(row, &QAbstractButton::clicked, this, [this, volume] { toggleVolume(volume); });
        rows.append(row);
    }
    volumesBox_->setRows(rows);
}

void SettingsView::showDenied()
{
    const quint32 count = store_.deniedCount();
    // The count alone decides: at 0 the whole section is hidden, even if the store still has a
    // path.
    denied_->setVisible(count > 0);
    // The translated string is a printf format that takes one int, hence the cast. The temporary
    // UTF-8 bytes live until the end of this statement, long enough for asprintf() to read them.
    deniedText_->setText(
        QString::asprintf(L10n::t(QStringLiteral("denied_warn")).toUtf8().constData(), static_cast<int>(count)));
    deniedPath_->setFullText(store_.deniedPath());
    deniedPath_->setVisible(!store_.deniedPath().isEmpty());
}

// Rewrites all four values whichever signal came in, so the connections need not tell them apart.
void SettingsView::showStats()
{
    records_->setFullText(QString::number(store_.totalCount()));
    memory_->setFullText(humanSize(store_.indexBytes()));
    indexFile_->setFullText(IndexStore::indexURL());
    // The progress text is shown only while indexing runs. Once it stops, the line reads as ready,
    // whatever text the store still holds.
    state_->setFullText(store_.isIndexing() ? store_.progressText() : L10n::t(QStringLiteral("ready")));
}

// Reads back the text shown for a statistic: "records" looks up the child named "stat_records". An
// unknown key gives an empty string, which the caller cannot tell from a value that is itself
// empty.
QString SettingsView::statValue(const char *key) const
{
    const auto *value = findChild<SelectableText *>(QStringLiteral("stat_") + QLatin1String(key));
    return value ? value->fullText() : QString();
}
