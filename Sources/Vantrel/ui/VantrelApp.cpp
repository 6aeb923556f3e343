#include "ui/VantrelApp.h"

#include "ui/AppDelegate.h"
#include "ui/ContentView.h"
#include "ui/IconCache.h"
#include "service/IndexStore.h"
#include "l10n/L10n.h"
#include "platform/Settings.h"
#include "ui/Theme.h"
#include "ui/Trace.h"

#include <QAction>
#include <QChildEvent>
#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cerrno>
#include <cmath>
#include <cstdlib>

// ---- WindowBridge ------------------------------------------------------------------------------

// ---- WindowAccessor ---------------------------------------------------------------------------

WindowAccessor::WindowAccessor(QWidget *view, std::function<void(QWidget *)> onWindow)
    : QObject(view), view_(view), onWindow_(std::move(onWindow))
{
    view->installEventFilter(this);
    // Once the current event is done the view may sit in a window.
    QTimer::singleShot(0, this, &WindowAccessor::deliver);
}

void WindowAccessor::deliver()
{
    if (!view_ || view_->isWindow())
        return;
    if (QWidget *window = view_->window())
        onWindow_(window);
}

bool WindowAccessor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        deliver();
    return QObject::eventFilter(watched, event);
}

// ---- RootView ---------------------------------------------------------------------------------

RootView::RootView(QWidget *parent) : QWidget(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg);
    setPalette(pal);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (ready_)
        return;
    ready_ = true;
    content_ = new ContentView(this);
    layout()->addWidget(content_);
    content_->show();
}

// ---- Window configuration ------------------------------------------------------------------------

namespace {

// The flags of the main window: a normal frame with every button, so the
// window can be minimised, zoomed and made full screen.
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
    | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint | Qt::WindowFullscreenButtonHint;

// Gives each dialog opened over the window (the sheets) the window's
// application-wide commands: a window-modal dialog holds back the
// shortcuts of the window under it, and the commands are meant to work
// from the sheets too.
class SheetCommands : public QObject {
public:
    explicit SheetCommands(QWidget *window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::ChildPolished) {
            if (auto *dialog = qobject_cast<QDialog *>(static_cast<QChildEvent *>(event)->child())) {
                for (QAction *action : window_->findChildren<QAction *>()) {
                    if (action->shortcutContext() == Qt::ApplicationShortcut && !dialog->actions().contains(action))
                        dialog->addAction(action);
                }
            }
        }
        return false;
    }

private:
    QWidget *window_;
};

// Hides the window instead of closing it when the window system asks it to
// close (its close button, Alt+F4): those close events come from outside
// the program (spontaneous). The close events of quitting come from Qt
// itself and are let through.
class CloseHides : public QObject {
public:
    explicit CloseHides(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close || !event->spontaneous())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        event->ignore();
        window->hide();
        return true;
    }
};

// Moves the window when a press on its background reaches the window
// itself (no control took it on the way up).
class BackgroundDrag : public QObject {
public:
    explicit BackgroundDrag(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto *press = static_cast<QMouseEvent *>(event);
        auto *window = qobject_cast<QWidget *>(watched);
        if (press->button() != Qt::LeftButton || !window || !window->windowHandle())
            return false;
        return window->windowHandle()->startSystemMove();
    }
};

// The window's content widget: the central widget of a main window.
QWidget *contentOf(QWidget *window)
{
    if (auto *main = qobject_cast<QMainWindow *>(window); main && main->centralWidget())
        return main->centralWidget();
    return window;
}

// The window size that gives its content `size`.
QSize windowSizeFor(QWidget *window, QSize size)
{
    if (auto *main = qobject_cast<QMainWindow *>(window)) {
        if (QMenuBar *menu = qobject_cast<QMenuBar *>(main->menuWidget()); menu && !menu->isNativeMenuBar())
            size.rheight() += menu->sizeHint().height();
    }
    return size;
}

} // namespace

std::optional<double> demoWidth(const std::optional<QString> &environment, const QVariant &setting)
{
    QString text;
    if (environment) {
        text = *environment;
    } else {
        switch (setting.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            text = setting.toString();
            break;
        case QMetaType::QString:
        case QMetaType::QByteArray:
            text = setting.toString();
            break;
        default:
            return std::nullopt;
        }
    }

    // The whole text must be the number: no white space before or after.
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const double value = std::strtod(bytes.constData(), &end);
    if (end != bytes.constData() + bytes.size() || errno == ERANGE)
        return std::nullopt;
    return value;
}

void configureWindow(QWidget *window)
{
    WindowBridge &bridge = WindowBridge::shared();
    if (!window || bridge.window == window)
        return;
    bridge.window = window;

    // The window manager keeps its frame and title; the background moves
    // the window too.
    window->setWindowTitle(QStringLiteral("Vantrel"));
    new BackgroundDrag(window);

    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, Theme::bg);
    window->setPalette(pal);
    window->setAutoFillBackground(true);

    contentOf(window)->setMinimumSize(kMinimumWidth, kMinimumHeight);

    // A demonstration width: content that wide and 620 high, centred.
    const std::optional<QString> env = qEnvironmentVariableIsSet("VTL_DEMO_W")
        ? std::optional<QString>(qEnvironmentVariable("VTL_DEMO_W"))
        : std::nullopt;
    if (const std::optional<double> width = demoWidth(env, Settings::demoWidth());
        width && std::isfinite(*width)) {
        const int w = static_cast<int>(std::lround(std::clamp(*width, 0.0, 100000.0)));
        window->resize(windowSizeFor(window, QSize(w, kDemoHeight)));
        centreOnScreen(window);
    }

    // Zoom and full screen. Changing the flags of a shown window re-creates
    // it, so this is done only when the flags are missing.
    if ((window->windowFlags() & kWindowFlags) != kWindowFlags) {
        const bool shown = window->isVisible();
        window->setWindowFlags(window->windowFlags() | kWindowFlags);
        if (shown)
            window->show();
    }
}

QMainWindow *createMainWindow()
{
    auto *window = new QMainWindow(nullptr, kWindowFlags);
    window->setObjectName(QStringLiteral("mainWindow"));

    // One menu command: rebuild the index, in the application's own menu
    // (titled with the program's name, the same in every language). There
    // is deliberately no command that opens another window.
    QMenu *appMenu = window->menuBar()->addMenu(QStringLiteral("Vantrel"));
    QAction *rebuild = appMenu->addAction(L10n::t(QStringLiteral("rebuild")));
    rebuild->setObjectName(QStringLiteral("rebuildAction"));
    rebuild->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_R));
    // Sheets are windows of their own; the command works from them too.
    // (In the search window itself the key monitor gives the key to the
    // key bus first: there it reveals the current hit.)
    rebuild->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(rebuild, &QAction::triggered, [] { IndexStore::shared().rebuild(); });
    // Closing the window hides it; this ends the program.
    QAction *quit = appMenu->addAction(L10n::t(QStringLiteral("quit")));
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QAction::triggered, [] { QCoreApplication::quit(); });
    new SheetCommands(window);
    new CloseHides(window);

    QPalette menuPalette = window->menuBar()->palette();
    menuPalette.setColor(QPalette::Window, Theme::panel2);
    menuPalette.setColor(QPalette::Button, Theme::panel2);
    menuPalette.setColor(QPalette::ButtonText, Theme::textDim);
    menuPalette.setColor(QPalette::WindowText, Theme::textDim);
    window->menuBar()->setPalette(menuPalette);

    auto *root = new RootView(window);
    root->setObjectName(QStringLiteral("rootView"));
    window->setCentralWidget(root);
    new WindowAccessor(root, [](QWidget *w) { configureWindow(w); });

    window->resize(windowSizeFor(window, QSize(kDefaultWidth, kDefaultHeight)));
    return window;
}

// ---- VantrelApp -----------------------------------------------------------------------------------

namespace {

// The dark palette every control of the program is drawn with.
QPalette darkPalette()
{
    QPalette pal;
    pal.setColor(QPalette::Window, Theme::bg);
    pal.setColor(QPalette::WindowText, Theme::text);
    pal.setColor(QPalette::Base, Theme::bg);
    pal.setColor(QPalette::AlternateBase, Theme::panel);
    pal.setColor(QPalette::ToolTipBase, Theme::panel);
    pal.setColor(QPalette::ToolTipText, Theme::text);
    pal.setColor(QPalette::PlaceholderText, Theme::textDim);
    pal.setColor(QPalette::Text, Theme::text);
    pal.setColor(QPalette::Button, Theme::panel);
    pal.setColor(QPalette::ButtonText, Theme::text);
    pal.setColor(QPalette::BrightText, Theme::text);
    pal.setColor(QPalette::Light, Theme::stroke);
    pal.setColor(QPalette::Midlight, Theme::stroke);
    pal.setColor(QPalette::Mid, Theme::stroke);
    pal.setColor(QPalette::Dark, Theme::bgDeep);
    pal.setColor(QPalette::Shadow, Theme::bgDeep);
    pal.setColor(QPalette::Highlight, Theme::alpha(Theme::cyan, 0.35));
    pal.setColor(QPalette::HighlightedText, Theme::text);
    pal.setColor(QPalette::Link, Theme::cyan);
    pal.setColor(QPalette::LinkVisited, Theme::violet);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, Theme::textDim);
    return pal;
}

// How long a shown window may stay undrawn before the index service starts
// without it. The first paint comes within a few hundred milliseconds; a
// window that is never drawn (its map request lost to a window manager
// starting at the same moment, say) must not leave the index unread and
// unfollowed until the user happens to bring the window up.
constexpr int kUndrawnStartMs = 1000;

// Starts the index service unless the window's first appearance already
// did; `how` tells the trace why it started here.
void bootstrapWithoutWindow(const QString &how)
{
    IndexStore &store = IndexStore::shared();
    if (store.bootstrapped())
        return;
    store.bootstrap();
    Trace::mark("bootstrapped", QStringLiteral("records=%1 %2").arg(store.totalCount()).arg(how));
}

} // namespace

VantrelApp::VantrelApp(int &argc, char **argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Vantrel"));
    setApplicationName(QStringLiteral("Vantrel"));
    // The installed desktop entry's name (its icon and the window's
    // application id on Wayland).
    setDesktopFileName(QStringLiteral("org.vantrel.Vantrel"));
    // Only Quit ends the program: a hidden window is not a closed one, and
    // a sheet closing over it must not end the program either.
    setQuitOnLastWindowClosed(false);
    // The same look on every desktop: a style that draws with our palette.
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    setPalette(darkPalette());
    ensureIconTheme();
    applyLanguageDirection();
    Trace::markPaints(this);
}

int VantrelApp::run(bool hidden)
{
    // The single-instance socket, the status item, the global hot key and
    // the key monitor come first; the window after them.
    AppDelegate delegate;
    if (!delegate.applicationDidFinishLaunching())
        return 0; // another instance started at the same moment took over
    std::unique_ptr<QMainWindow> window(createMainWindow());
    // Started hidden (at login), the window is built but not shown: the
    // first show (the hot key, the tray menu, a later launch) only maps it.
    // The index service starts at once all the same, so that first show
    // finds the index loaded and kept current; otherwise it starts when the
    // window's content first appears, or after kUndrawnStartMs if it never
    // does.
    if (hidden) {
        QTimer::singleShot(0, window.get(), [] { bootstrapWithoutWindow(QStringLiteral("hidden")); });
    } else {
        window->show();
        QTimer::singleShot(kUndrawnStartMs, window.get(),
                           [] { bootstrapWithoutWindow(QStringLiteral("undrawn")); });
    }
    return exec();
}
