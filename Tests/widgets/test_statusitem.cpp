// The application shell around the window: the status item's menu, the
// global hot key's failure line, and the toggle and show rules.

#include "ui/AppDelegate.h"
#include "l10n/L10n.h"
#include "ui/StatusItem.h"
#include "ui/VantrelApp.h"
#include "shell/GlobalHotKey.h"
#include "shell/HotKeyX11.h"
#include "platform/SystemLog.h"
#include "support.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using widgettest::SettingGuard;

namespace {

// Records the menu's callbacks in one string, a word and a space for each call, so a single
// comparison checks both their order and their number. The callbacks capture this object's
// address, so it has to outlive the StatusItem; the tests declare it first for that reason.
struct Calls {
    std::string log;
    StatusItem::Actions actions()
    {
        // Filled by position: show, rebuild, quit.
        return {[this] { log += "show "; }, [this] { log += "rebuild "; }, [this] { log += "quit "; }};
    }
};

// Separators come out as "---", so comparing the list also checks where they stand.
QStringList titles(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

} // namespace

TEST(StatusItem, MenuHasShowRebuildSeparatorQuit)
{
    Calls calls;
    StatusItem item(calls.actions());
    // Until the hot key is bound, the first entry names no key.
    EXPECT_EQ(titles(item.menu()), (QStringList{QStringLiteral("Show search window"), QStringLiteral("Rebuild index"),
                                                QStringLiteral("---"), QStringLiteral("Quit")}));
    EXPECT_EQ(item.toolTip(), QStringLiteral("Vantrel"));

    const QList<QAction *> actions = item.menu()->actions();
    EXPECT_TRUE(actions[0]->shortcut().isEmpty());
    EXPECT_TRUE(actions[1]->shortcut().isEmpty());
    EXPECT_EQ(actions[3]->shortcut(), QKeySequence(Qt::Key_Q));
    // Index 2 is the separator, which has nothing to trigger.
    for (int i : {0, 1, 3})
        actions[i]->trigger();
    EXPECT_EQ(calls.log, "show rebuild quit ");
    EXPECT_FALSE(StatusItem::icon().isNull());
}

TEST(StatusItem, KeepsTheLaunchLanguageUntilTheNextStart)
{
    // The language is set before the item is built, since the item takes its titles from the
    // language in force at that point.
    SettingGuard language(QStringLiteral("vtl.lang"), QStringLiteral("de"));
    Calls calls;
    StatusItem item(calls.actions());
    item.setHotKeyText(QStringLiteral("Alt+Space"));
    const QStringList german = titles(item.menu());
    EXPECT_EQ(german[0], L10n::t(QStringLiteral("menu_show")) + QStringLiteral("  Alt+Space"));
    // If the German text were missing and English came back instead, the check above could still
    // pass; this one would not.
    EXPECT_NE(german[0], QStringLiteral("Show search window  Alt+Space"));

    SettingGuard later(QStringLiteral("vtl.lang"), QStringLiteral("fr"));
    EXPECT_EQ(titles(item.menu()), german);
}

TEST(StatusItem, ShowsTheKeyReallyBound)
{
    Calls calls;
    StatusItem item(calls.actions());
    // One item goes through all the cases in order, so the last one also proves that an empty key
    // removes the key shown before it. The title puts two spaces before the key, the tool tip a
    // middle dot.
    const struct {
        const char *key;
        const char *title;
        const char *toolTip;
    } cases[] = {
        {"Alt+Space", "Show search window  Alt+Space", "Vantrel · Alt+Space"},
        {"Ctrl+Alt+Space", "Show search window  Ctrl+Alt+Space", "Vantrel · Ctrl+Alt+Space"},
        {"", "Show search window", "Vantrel"}, // no hot key bound
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        item.setHotKeyText(QString::fromUtf8(c.key));
        EXPECT_EQ(titles(item.menu())[0], QString::fromUtf8(c.title));
        EXPECT_EQ(item.toolTip(), QString::fromUtf8(c.toolTip));
    }
}

TEST(StatusItem, NoTrayNoIcon)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a tray";
    Calls calls;
    StatusItem item(calls.actions());
    // A failed install must leave no trace: no icon object, and no item registered in the shared
    // bridge.
    EXPECT_FALSE(item.install());
    EXPECT_EQ(item.trayIcon(), nullptr);
    EXPECT_EQ(WindowBridge::shared().statusItem, nullptr);
}

// ---- Global hot key ------------------------------------------------------------------------------------

namespace {
std::vector<std::string> gLogLines;
// The callback has no context argument, so the lines go to a global, which the test clears first.
// Each line is copied, so the pointer need only be valid during the call.
void captureLine(const char *line)
{
    gLogLines.emplace_back(line);
}
} // namespace

TEST(HotKey, WithoutX11OrPortalNoKeyIsBoundAndTheSystemLogSaysSo)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "running on X11";
    gLogLines.clear();
    // Set before the setup calls, because the failure may be logged while setupHotKey() is still
    // running.
    SystemLog::setObserverForTesting(&captureLine);
    AppDelegate delegate;
    delegate.setupStatusItem();
    delegate.setupHotKey();
    GlobalHotKey *hotKey = delegate.hotKey();
    ASSERT_NE(hotKey, nullptr);
    // The portal is asked first, asynchronously where a session bus runs.
    if (hotKey->route() == GlobalHotKey::Route::pending) {
        QSignalSpy changed(hotKey, &GlobalHotKey::changed);
        ASSERT_TRUE(changed.wait(30000));
    }
    // Taken off ahead of the assertions below, as a failing ASSERT returns from the test at once.
    SystemLog::setObserverForTesting(nullptr);

    EXPECT_EQ(hotKey->route(), GlobalHotKey::Route::none);
    EXPECT_EQ(hotKey->boundText(), QString());
    EXPECT_EQ(hotKey->wantedStatus(), HotKeyX11::kNoX11);
    // Exactly one line: the failure is reported once, however many routes were tried. The size is
    // asserted first so that reading entry 0 is valid.
    ASSERT_EQ(gLogLines.size(), 1u);
    EXPECT_EQ(gLogLines[0], "Vantrel: 全局热键注册失败 (-1)");
    EXPECT_EQ(WindowBridge::shared().hotKey, hotKey);
    // With no key bound, the title stays bare, with no key text after it.
    EXPECT_EQ(titles(delegate.statusItem()->menu())[0], L10n::t(QStringLiteral("menu_show")));
}

// ---- Toggle and show ------------------------------------------------------------------------------------

namespace {

// A plain top-level window registered as the main window, and another
// window to take the activation away from it.
class ToggleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        other = std::make_unique<QWidget>();
        other->resize(100, 100);
        previous = WindowBridge::shared().window;
        WindowBridge::shared().window = window.get();
    }
    // Runs before the fixture's members are destroyed, so the bridge stops pointing at the test
    // window while that window still exists.
    void TearDown() override { WindowBridge::shared().window = previous; }

    // Activation comes from the window system and may arrive late, so this waits for it. A failed
    // ASSERT here only leaves this helper, not the calling test.
    void activate(QWidget *w)
    {
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    bool centred() const
    {
        const QPoint screen = window->screen()->availableGeometry().center();
        const QPoint centre = window->frameGeometry().center();
        // Allows two pixels in total over both axes for integer rounding: off by (1, 1) passes,
        // off by (2, 1) doesn't.
        return (screen - centre).manhattanLength() <= 2;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<QWidget> other;
    // A QPointer turns null if the earlier window is deleted meanwhile, so TearDown never restores
    // a dangling pointer.
    QPointer<QWidget> previous;
};

} // namespace

TEST_F(ToggleTest, HidesTheVisibleActiveWindow)
{
    activate(window.get());
    AppDelegate::toggleWindow();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ToggleTest, ShowsActivatesAndCentresAHiddenWindow)
{
    // Starts well off centre, so that centred() can hold only if the toggle moved the window.
    // Without a frame, 400 by 300 at (5, 5) has its centre at (204, 154).
    window->move(5, 5);
    AppDelegate::toggleWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(centred()) << window->frameGeometry().center().x() << "," << window->frameGeometry().center().y();

    // And hides it again.
    AppDelegate::toggleWindow();
    // This toggle hides because the wait above made sure the window is active; a visible but
    // inactive window would be brought forward instead.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ToggleTest, AVisibleWindowBehindAnotherComesForwardInsteadOfHiding)
{
    activate(window.get());
    window->move(5, 5);
    activate(other.get());
    // Checks the starting point: visible but not active is the case that separates coming forward
    // from hiding.
    ASSERT_FALSE(window->isActiveWindow());

    AppDelegate::toggleWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(centred());
}

TEST_F(ToggleTest, ShowBringsTheWindowForwardWithoutMovingIt)
{
    activate(window.get());
    window->move(7, 9);
    // Read back instead of assuming (7, 9), as the window system may place the window elsewhere.
    const QPoint where = window->pos();
    window->hide();

    AppDelegate::showWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(window->pos(), where);

    // A later launch's plain command is the same.
    window->hide();
    AppDelegate::perform(SingleInstance::Command::show);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), where);
}

TEST_F(ToggleTest, WithoutAWindowNothingHappens)
{
    // The window still exists but is no longer registered, so both calls must cope with a null
    // pointer and leave it hidden.
    WindowBridge::shared().window = nullptr;
    AppDelegate::toggleWindow();
    AppDelegate::showWindow();
    EXPECT_FALSE(window->isVisible());
}
