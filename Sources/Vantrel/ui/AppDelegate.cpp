#include "ui/AppDelegate.h"

#include "service/IndexStore.h"
#include "ui/KeyBus.h"
#include "ui/KeyMonitor.h"
#include "ui/StatusItem.h"
#include "ui/Trace.h"
#include "ui/WindowBridge.h"
#include "l10n/L10n.h"
#include "platform/Settings.h"
#include "platform/SystemLog.h"
#include "shell/GlobalHotKey.h"
#include "shell/KeyChord.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

namespace {

// Brings the program forward and `window` to the front as the active
// window, out of a minimised state if need be.
void bringForward(QWidget *window)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    // Shown again right after it was hidden, the window may still be the
    // platform's focus window (the system's focus-out had not arrived):
    // then no activation change comes, and the widgets are told here.
    if (QGuiApplication::focusWindow() && QGuiApplication::focusWindow() == window->windowHandle()
        && QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
}

// Marks each activation and deactivation of a window in the trace, so
// scripts can wait for the program's own view of the active window.
class ActivationTrace : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) {
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->isWindow())
                Trace::mark(type == QEvent::WindowActivate ? "window-active" : "window-inactive", widget->objectName());
        }
        return false;
    }
};

} // namespace

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) {}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::applicationDidFinishLaunching()
{
    // Later launches hand their command over the socket. Losing the race to
    // another launch that started at the same moment ends this one.
    instance_ = std::make_unique<SingleInstance>();
    if (!instance_->listen()) {
        if (SingleInstance::handOff(instance_->path(), SingleInstance::Command::show))
            return false;
        // The socket cannot be made (a read-only runtime folder): the
        // program still runs, only without the hand-over.
    }
    connect(instance_.get(), &SingleInstance::commandReceived, this, &AppDelegate::perform);
    // `vtl search` asks this instance, which holds the index in memory. The
    // store outlives the event loop, so its socket is removed at quit.
    IndexStore::shared().serveQueries();
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] { IndexStore::shared().stopServingQueries(); });

    setupStatusItem();
    setupHotKey();
    setupKeyMonitor();
    return true;
}

void AppDelegate::setupStatusItem()
{
    statusItem_ = std::make_unique<StatusItem>(StatusItem::Actions{&AppDelegate::showWindow, &AppDelegate::rebuild, {}});
    statusItem_->install();
}

void AppDelegate::setupHotKey()
{
    hotKey_ = std::make_unique<GlobalHotKey>();
    WindowBridge::shared().hotKey = hotKey_.get();
    connect(hotKey_.get(), &GlobalHotKey::activated, this, &AppDelegate::toggleWindow);
    connect(hotKey_.get(), &GlobalHotKey::changed, this, [this] {
        static const char *const routes[] = {"pending", "portal", "x11", "none"};
        const int status = hotKey_->wantedStatus();
        Trace::mark("hotkey", QStringLiteral("status=%1 route=%2 bound=%3")
                                  .arg(status)
                                  .arg(QLatin1String(routes[static_cast<int>(hotKey_->route())]))
                                  .arg(hotKey_->boundText()));
        if (statusItem_)
            statusItem_->setHotKeyText(hotKey_->boundText());
        if (status != 0)
            SystemLog::write(QStringLiteral("Vantrel: 全局热键注册失败 (") + QString::number(status) + QStringLiteral(")"));
    });
    const std::optional<KeyChord> stored = KeyChord::fromText(Settings::hotKey());
    hotKey_->bind(stored.value_or(KeyChord::defaultChord()), L10n::t(QStringLiteral("menu_show")));
}

void AppDelegate::rebindHotKey(const KeyChord &chord)
{
    Settings::setHotKey(chord.text());
    if (hotKey_)
        hotKey_->bind(chord, L10n::t(QStringLiteral("menu_show")));
}

void AppDelegate::setupKeyMonitor()
{
    keyMonitor_ = std::make_unique<KeyMonitor>(KeyBus::shared());
    if (Trace::enabled())
        qApp->installEventFilter(new ActivationTrace(this));
}

void AppDelegate::showWindow()
{
    if (QWidget *window = WindowBridge::shared().window)
        bringForward(window);
}

void AppDelegate::toggleWindow()
{
    QWidget *window = WindowBridge::shared().window;
    if (!window)
        return;
    const bool hide = window->isVisible() && window->isActiveWindow();
    Trace::mark("toggle", hide ? QStringLiteral("hide") : QStringLiteral("show"));
    if (hide) {
        window->hide();
        return;
    }
    bringForward(window);
    centreOnScreen(window);
}

void AppDelegate::rebuild()
{
    IndexStore::shared().rebuild();
}

void AppDelegate::perform(SingleInstance::Command command)
{
    switch (command) {
    case SingleInstance::Command::show:
        showWindow();
        break;
    case SingleInstance::Command::toggle:
        toggleWindow();
        break;
    case SingleInstance::Command::quit:
        QCoreApplication::quit();
        break;
    case SingleInstance::Command::hidden:
        // A start at login while the program runs already: nothing to do.
        break;
    }
}
