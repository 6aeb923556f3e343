// The application shell: the main window's size, styling and menu, the
// demonstration width, and the root view.

#include "ui/ContentView.h"
#include "ui/VantrelApp.h"
#include "support.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using widgettest::EnvGuard;
using widgettest::SettingGuard;

// Calls demoWidth() directly, without a window. A variable that is set decides alone, even when it
// is malformed; the setting counts just when the variable is absent.
TEST(DemoWidth, EnvironmentFirstThenANumberInTheSettings)
{
    // Exponents are accepted, so "1e3" is 1000. The row with true matters because QVariant by
    // itself would convert it to 1, yet no width is expected.
    const struct {
        std::optional<QString> env;
        QVariant setting;
        std::optional<double> width;
    } cases[] = {
        {QStringLiteral("1280"), {}, 1280},
        {QStringLiteral("1280.5"), {}, 1280.5},
        {QStringLiteral("1e3"), {}, 1000},
        {QStringLiteral("abc"), {}, std::nullopt},
        {QStringLiteral(" 1280"), {}, std::nullopt},   // leading white space fails
        {QStringLiteral("1280 "), {}, std::nullopt},   // so does anything after the number
        {QStringLiteral("1280px"), {}, std::nullopt},
        {QStringLiteral(""), QVariant(900), std::nullopt}, // set but empty: the variable still wins
        {QStringLiteral("1280"), QVariant(900), 1280},
        {std::nullopt, QVariant(1280), 1280},
        {std::nullopt, QVariant(1280.0), 1280},
        {std::nullopt, QVariant(QStringLiteral("1280")), 1280}, // how the settings file gives a number back
        {std::nullopt, QVariant(QStringLiteral("abc")), std::nullopt},
        {std::nullopt, QVariant(true), std::nullopt},
        {std::nullopt, QVariant(QStringList{QStringLiteral("1280")}), std::nullopt},
        {std::nullopt, QVariant(), std::nullopt},
    };
    for (const auto &c : cases) {
        // Optionals are compared, so a width of 0 would not pass for "no width".
        const std::optional<double> got = demoWidth(c.env, c.setting);
        EXPECT_EQ(got, c.width) << (c.env ? c.env->toStdString() : "<unset>") << " / "
                                << c.setting.toString().toStdString();
    }
}

namespace {

// The window is not made in SetUp: a test first places its guards, then calls showWindow(), so the
// environment and settings are ready when the window is created. The guards are locals and have
// already restored the old values when TearDown destroys the window.
class MainWindowTest : public ::testing::Test {
protected:
    void showWindow()
    {
        // createMainWindow() returns a raw pointer; the fixture takes ownership here.
        window.reset(createMainWindow());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(0); // the accessor's posted delivery
    }
    void TearDown() override { window.reset(); }

    QWidget *content() const { return window->centralWidget(); }

    std::unique_ptr<QMainWindow> window;
};

} // namespace

TEST_F(MainWindowTest, OpensAt1060By700WithMinimum880By560)
{
    // Both sources of a demonstration width are cleared, so a value in the shell or left in the
    // settings cannot change the default size.
    EnvGuard width("VTL_DEMO_W", std::nullopt);
    SettingGuard stored(QStringLiteral("vtl.demoW"), std::nullopt);
    showWindow();
    EXPECT_EQ(content()->size(), QSize(1060, 700));
    EXPECT_EQ(content()->minimumSize(), QSize(880, 560));
    EXPECT_EQ(WindowBridge::shared().window, window.get());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowFullscreenButtonHint));

    // Smaller than the minimum is not possible.
    window->resize(600, 400);
    QTest::qWait(0);
    // The request of 600 by 400 lies below the minimum in both directions, so the content must
    // stop at 880 by 560 or above.
    EXPECT_GE(content()->width(), 880);
    EXPECT_GE(content()->height(), 560);
}

TEST_F(MainWindowTest, DemoWidthSetsTheContentTo1280By620)
{
    EnvGuard width("VTL_DEMO_W", QByteArray("1280"));
    showWindow();
    // A demonstration width brings its own height, 620 instead of the usual 700.
    EXPECT_EQ(content()->size(), QSize(1280, 620));
}

TEST_F(MainWindowTest, DemoWidthFromTheSettingsWhenTheEnvironmentHasNone)
{
    // The variable must be absent, not empty: an empty one would still win over the setting and
    // give no width.
    EnvGuard width("VTL_DEMO_W", std::nullopt);
    SettingGuard stored(QStringLiteral("vtl.demoW"), QVariant(1200));
    showWindow();
    EXPECT_EQ(content()->size(), QSize(1200, 620));
}

TEST_F(MainWindowTest, MalformedDemoWidthIsIgnored)
{
    // The leading space makes the value malformed. The valid 1200 in the settings shows that there
    // is no falling back: the window opens at 1060 by 700, not at 1200 by 620.
    EnvGuard width("VTL_DEMO_W", QByteArray(" 1280"));
    SettingGuard stored(QStringLiteral("vtl.demoW"), QVariant(1200));
    showWindow();
    EXPECT_EQ(content()->size(), QSize(1060, 700));
}

TEST_F(MainWindowTest, MenuHasRebuildIndexAndNoNewWindowCommand)
{
    showWindow();
    // findChildren searches the whole tree below the window, so actions owned by its menus are
    // included.
    const QList<QAction *> actions = window->findChildren<QAction *>();
    QAction *rebuild = window->findChild<QAction *>(QStringLiteral("rebuildAction"));
    ASSERT_NE(rebuild, nullptr);
    EXPECT_EQ(rebuild->text(), QStringLiteral("Rebuild index"));
    EXPECT_EQ(rebuild->shortcut(), QKeySequence(QStringLiteral("Shift+Ctrl+R")));
    EXPECT_EQ(rebuild->shortcutContext(), Qt::ApplicationShortcut);
    for (QAction *a : actions) {
        // An action without a shortcut passes both checks, as its sequence is empty.
        EXPECT_NE(a->shortcut(), QKeySequence(QKeySequence::New)) << a->text().toStdString();
        EXPECT_FALSE(a->shortcut().toString().contains(QStringLiteral("Meta"))) << a->text().toStdString();
    }
}

TEST_F(MainWindowTest, RootViewShowsTheSearchWindowOnceShown)
{
    // showWindow() is not used here because the state before the first show is checked too:
    // content() is null until then.
    window.reset(createMainWindow());
    auto *root = qobject_cast<RootView *>(window->centralWidget());
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->ready());
    EXPECT_EQ(root->content(), nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(root->ready());
    ASSERT_NE(root->content(), nullptr);
    EXPECT_TRUE(root->content()->isVisible());
}

TEST_F(MainWindowTest, ConfigurationRunsOncePerWindow)
{
    EnvGuard width("VTL_DEMO_W", QByteArray("1280"));
    showWindow();
    ASSERT_EQ(content()->size(), QSize(1280, 620));
    // The user resizes; a later configuration call must not undo it.
    window->resize(window->width() + 100, window->height());
    // Lets the resize be handled before the size is measured.
    QTest::qWait(0);
    const QSize resized = content()->size();
    // Configuration is asked for twice more, directly and by hiding and showing the central
    // widget. Had either run in full, the content would be back at 1280 by 620 instead of about
    // 100 wider.
    configureWindow(window.get());
    window->centralWidget()->hide();
    window->centralWidget()->show(); // the accessor delivers again
    QTest::qWait(0);
    EXPECT_EQ(content()->size(), resized);
}

namespace {

// Counts the mouse presses that reach a widget.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    // Returns false so that the event goes on to the widget; the filter just counts.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

} // namespace

TEST_F(MainWindowTest, PressesOnTheBackgroundReachTheWindowControlsKeepTheirs)
{
    showWindow();
    auto *root = qobject_cast<RootView *>(window->centralWidget());
    ASSERT_NE(root->content(), nullptr);
    PressCounter counter;
    // The filter sits on the window alone. Qt passes a mouse press that a widget ignores on to its
    // parent, so a press is counted when nothing between the target and the window accepts it.
    window->installEventFilter(&counter);

    // Window background (moves the window): the title block, the status bar.
    // Controls and the results: not.
    const struct {
        const char *name;
        bool reachesWindow;
    } cases[] = {
        {"productName", true}, {"heroLine", true}, {"statusBar", true}, {"header", true},
        {"searchField", false}, {"modeChip_fuzzy", false}, {"settingsButton", false}, {"results", false},
    };
    for (const auto &c : cases) {
        QWidget *target = root->content()->findChild<QWidget *>(QLatin1String(c.name));
        ASSERT_NE(target, nullptr) << c.name;
        // Reset for each row, or a press from an earlier row would count for this one.
        counter.presses = 0;
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(2, target->height() / 2));
        // The release ends the press, so no button is left held down for the next target.
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(2, target->height() / 2));
        EXPECT_EQ(counter.presses > 0, c.reachesWindow) << c.name;
    }
    // The counter is a local and dies before TearDown destroys the window, so it is detached here.
    window->removeEventFilter(&counter);
}
