// ContentView: what it presents over the content (the settings sheet, the
// disk-access guide, the format popover and the language picker layer) and
// the language choice.

#include "ui/ContentView.h"

#include "ui/FilterBar.h"
#include "ui/FormatPicker.h"
#include "service/IndexStore.h"
#include "l10n/L10n.h"
#include "platform/Settings.h"
#include "ui/LanguagePickerView.h"
#include "ui/PermissionView.h"
#include "ui/SettingsView.h"
#include "ui/SheetParts.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

#include <functional>

namespace {

// The picker layer fades in and out over this time, easing out.
constexpr int kPickerFadeMs = 180;

} // namespace

// ---- Language choice -------------------------------------------------------------------------------

void ContentView::pickLanguage(const QString &code)
{
    Settings::setLanguage(code);
    setLangPicked(true);
    refreshLanguage();
    focusSearch();

    // The guide follows the very first choice only.
    if (Settings::fdaAsked())
        return;
    Settings::setFdaAsked(true);
    guideTimer_->start();
}

void ContentView::chooseLanguage(const QString &code)
{
    Settings::setLanguage(code);
    refreshLanguage();
}

// ---- Presented ---------------------------------------------------------------------------------------

SettingsView *ContentView::settingsView() const
{
    return settingsSheet_ ? qobject_cast<SettingsView *>(settingsSheet_->view()) : nullptr;
}

PermissionView *ContentView::permissionView() const
{
    return permissionSheet_ ? qobject_cast<PermissionView *>(permissionSheet_->view()) : nullptr;
}

FormatPicker *ContentView::formatPicker() const
{
    return formatPopover_ ? formatPopover_->picker() : nullptr;
}

LanguagePickerView *ContentView::languagePicker() const
{
    return picker_;
}

namespace {

// Closes a presented sheet and lets it go.
void dismissSheet(QPointer<Sheet> &sheet)
{
    if (!sheet)
        return;
    Sheet *closing = sheet;
    sheet.clear();
    closing->close();
    closing->deleteLater();
}

// Shows the sheet `name` over `owner`'s window, holding the view that
// `makeView` builds, unless it is shown already; or closes it. `hide`
// clears the flag that shows it: the view's own controls call it, and so
// does the sheet's closing.
void presentSheet(QPointer<Sheet> &sheet, bool show, QWidget *owner, const char *name,
                  const std::function<void()> &hide,
                  const std::function<QWidget *(const std::function<void()> &hide)> &makeView)
{
    if (!show) {
        dismissSheet(sheet);
        return;
    }
    if (sheet)
        return;
    QWidget *view = makeView(hide);
    sheet = new Sheet(view, owner->window());
    sheet->setObjectName(QLatin1String(name));
    QObject::connect(sheet, &Sheet::closed, owner, hide);
    sheet->open();
}

} // namespace

void ContentView::presentSettings(bool show)
{
    presentSheet(settingsSheet_, show, this, "settingsSheet", [this] { setShowSettings(false); },
                 [this](const std::function<void()> &hide) { return new SettingsView(store_, hide); });
}

void ContentView::presentPermission(bool show)
{
    // The guide probes the folders as it is shown.
    presentSheet(permissionSheet_, show, this, "permissionSheet", [this] { setShowPermission(false); },
                 [this](const std::function<void()> &hide) { return new PermissionView(store_, hide); });
}

void ContentView::presentFormat(bool show)
{
    if (!show) {
        if (formatPopover_) {
            FormatPopover *closing = formatPopover_;
            formatPopover_.clear();
            closing->close();
        }
        return;
    }
    if (formatPopover_ || !ui.filterBar)
        return;
    // The picker edits the request's extension filter directly.
    FormatPicker::Binding binding{[this] { return opts.extFilter; },
                                  [this](const QSet<QString> &value) { setExtFilter(value); }};
    formatPopover_ = new FormatPopover(new FormatPicker(binding), ui.filterBar->formatButton());
    connect(formatPopover_, &FormatPopover::closed, this, [this] { setShowFormat(false); });
    formatPopover_->popUp();
}

void ContentView::showPicker(bool show, bool animated)
{
    const auto fade = [](QWidget *layer, qreal from, qreal to, std::function<void()> done) {
        auto *effect = new QGraphicsOpacityEffect(layer);
        effect->setOpacity(from);
        layer->setGraphicsEffect(effect);
        auto *animation = new QPropertyAnimation(effect, "opacity", layer);
        animation->setDuration(kPickerFadeMs);
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(animation, &QPropertyAnimation::finished, layer, [layer, done] {
            // Drawn without the effect once it is fully there.
            layer->setGraphicsEffect(nullptr);
            if (done)
                done();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    };

    if (!show) {
        if (!picker_)
            return;
        QWidget *leaving = picker_;
        picker_.clear();
        // It no longer takes clicks while it fades.
        leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (animated)
            fade(leaving, 1.0, 0.0, [leaving] { leaving->deleteLater(); });
        else
            leaving->deleteLater();
        return;
    }

    // A new layer, in the language in use; one left from before the
    // content was rebuilt goes.
    const bool wasShown = picker_ != nullptr;
    const bool hadFocus = picker_ && picker_->isAncestorOf(QApplication::focusWidget());
    if (picker_)
        picker_->deleteLater();
    // Brought back from the globe menu (a language was chosen before), the
    // picker can be left without a change: Escape or its close button.
    std::function<void()> cancel;
    if (!Settings::language().isEmpty())
        cancel = [this] { setLangPicked(true); };
    picker_ = new LanguagePickerView([this](const QString &code) { pickLanguage(code); }, cancel, this);
    picker_->setGeometry(rect());
    picker_->show();
    picker_->raise();
    if (animated && !wasShown) {
        fade(picker_, 0.0, 1.0, {});
        picker_->focusField();
    } else if (hadFocus) {
        picker_->focusField();
    }
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (picker_)
        picker_->setGeometry(rect());
}
