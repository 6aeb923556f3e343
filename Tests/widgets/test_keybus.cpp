// The keyboard commands: which key press is which command, and the key
// monitor that feeds the bus only with presses in the main window.

#include "ui/ContentView.h"
#include "ui/KeyBus.h"
#include "ui/KeyMonitor.h"
#include "ui/SheetParts.h"
#include "ui/VantrelApp.h"
#include "ContentViewFixture.h"
#include "support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A bus whose actions write down what ran.
struct RecordingBus {
    KeyBus bus;
    // Each action adds one word and a blank, so a single string comparison checks which actions
    // ran, how often and in what order.
    std::string ran;

    RecordingBus()
    {
        // The actions hold this object's address, so it has to stay where it was built; a copy
        // would write into the original. Only the direction of a step is recorded, not its size.
        bus.move = [this](int step) { ran += step > 0 ? "move+1 " : "move-1 "; };
        bus.open = [this] { ran += "open "; };
        bus.reveal = [this] { ran += "reveal "; };
        bus.copy = [this] { ran += "copy "; };
        bus.clear = [this] { ran += "clear "; };
    }
};

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kMeta = Qt::MetaModifier;
constexpr Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;

} // namespace

// The table follows two rules. With Ctrl and Shift both down only C and R are commands, whatever
// Alt and Meta do. Without Ctrl and Alt the commands are Return, Escape, Up and Down, and Shift,
// Meta or the keypad flag make no difference; Ctrl alone or Alt alone lets the key pass. The
// keypad's Enter is refused for being another key, not for its flag, since Down with the same flag
// is used.
TEST(KeyBus, HandleAnswersByKeyAndModifiers)
{
    const struct {
        const char *what;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *ran; // the action run, "" for none
        // The answer decides whether the press goes on to the focused widget, so it is checked
        // apart from the action that ran.
        bool used;
    } cases[] = {
        {"Return opens", Qt::Key_Return, kNone, "open ", true},
        {"Shift-Return opens", Qt::Key_Return, kShift, "open ", true},
        {"Meta (the Mac's Control)-Return opens", Qt::Key_Return, kMeta, "open ", true},
        {"the keypad's Enter passes", Qt::Key_Enter, kKeypad, "", false},
        {"Escape clears", Qt::Key_Escape, kNone, "clear ", true},
        {"Down moves +1", Qt::Key_Down, kNone, "move+1 ", true},
        {"Shift-Down moves like Down", Qt::Key_Down, kShift, "move+1 ", true},
        {"Up moves -1", Qt::Key_Up, kNone, "move-1 ", true},
        {"the keypad's Down arrow is Down", Qt::Key_Down, kKeypad, "move+1 ", true},
        {"Alt-Down passes", Qt::Key_Down, kAlt, "", false},
        {"Alt-Return passes", Qt::Key_Return, kAlt, "", false},
        {"Alt-Shift-C passes", Qt::Key_C, kAlt | kShift, "", false},
        {"Ctrl-C passes (the box copies its text)", Qt::Key_C, kCtrl, "", false},
        {"Ctrl-R passes", Qt::Key_R, kCtrl, "", false},
        {"Ctrl-Down passes", Qt::Key_Down, kCtrl, "", false},
        {"Ctrl-Return passes", Qt::Key_Return, kCtrl, "", false},
        {"Shift-Ctrl-C copies the path", Qt::Key_C, kCtrl | kShift, "copy ", true},
        {"Shift-Ctrl-R reveals", Qt::Key_R, kCtrl | kShift, "reveal ", true},
        {"Alt does not matter once Ctrl and Shift are down", Qt::Key_C, kCtrl | kShift | kAlt, "copy ", true},
        {"nor does Meta", Qt::Key_R, kCtrl | kShift | kMeta, "reveal ", true},
        {"Shift-Ctrl-X passes", Qt::Key_X, kCtrl | kShift, "", false},
        {"Shift-Ctrl-Down passes", Qt::Key_Down, kCtrl | kShift, "", false},
        {"Shift-C without Ctrl types", Qt::Key_C, kShift, "", false},
        {"Left edits the text", Qt::Key_Left, kNone, "", false},
        {"Right edits the text", Qt::Key_Right, kNone, "", false},
        {"Home edits the text", Qt::Key_Home, kNone, "", false},
        {"End edits the text", Qt::Key_End, kNone, "", false},
        {"a letter types", Qt::Key_A, kNone, "", false},
        {"Tab passes", Qt::Key_Tab, kNone, "", false},
    };
    for (const auto &c : cases) {
        // A new recorder for each case, so nothing that ran earlier shows in the string.
        RecordingBus r;
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(r.bus.handle(event), c.used) << c.what;
        EXPECT_EQ(r.ran, c.ran) << c.what;
    }
}

TEST(KeyBus, UsedKeysAreUsedEvenWithoutActions)
{
    // No action is installed. The keys still belong to the bus and must be answered with true, or
    // a Return would slip through to the text box just because nobody was listening; and the
    // missing action must not be called.
    KeyBus empty;
    for (int key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Down, Qt::Key_Up})
        EXPECT_TRUE(empty.handle(QKeyEvent(QEvent::KeyPress, key, kNone))) << key;
    EXPECT_TRUE(empty.handle(QKeyEvent(QEvent::KeyPress, Qt::Key_C, kCtrl | kShift)));
    EXPECT_FALSE(empty.handle(QKeyEvent(QEvent::KeyPress, Qt::Key_Left, kNone)));
}

// ---- The key monitor ------------------------------------------------------------------------------

namespace {

// A main window with a text box and a command on Shift-Ctrl-R for the
// whole application (like "Rebuild index"), and a dialog with a text box
// of its own.
class KeyMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = std::make_unique<QMainWindow>();
        auto *central = new QWidget(main.get());
        mainEdit = new QLineEdit(central);
        (new QVBoxLayout(central))->addWidget(mainEdit);
        main->setCentralWidget(central);
        rebuild = new QAction(main.get());
        rebuild->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_R));
        // Reaches beyond the main window, so the same press can also fire from the dialog; that
        // makes it a real rival to the bus's reveal command.
        rebuild->setShortcutContext(Qt::ApplicationShortcut);
        main->addAction(rebuild);
        // The monitor is given a function that names the main window, and compares presses against
        // whatever window that returns.
        monitor = std::make_unique<KeyMonitor>(r.bus, [this] { return static_cast<QWidget *>(main.get()); });

        main->show();
        main->activateWindow();
        // Focus only takes effect in the active window, so the test cannot go on before the window
        // has become it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
        mainEdit->setFocus();
    }

    void TearDown() override
    {
        // First of all, because the monitor refers to both the bus and the main window.
        monitor.reset();
        // Before the main window, which is the dialog's Qt parent: deleted first, it would take
        // the dialog with it and the pointer here would delete it a second time.
        dialog.reset();
        main.reset();
    }

    void openDialog(bool modal = true)
    {
        dialog = std::make_unique<QDialog>(main.get());
        dialogEdit = new QLineEdit(dialog.get());
        (new QVBoxLayout(dialog.get()))->addWidget(dialogEdit);
        // Has to come before show(), as Qt applies a changed modality only when the window is next
        // shown.
        dialog->setModal(modal);
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        dialogEdit->setFocus();
    }

    // Declared first and so destroyed last, after the monitor that holds a reference to its bus.
    RecordingBus r;
    std::unique_ptr<QMainWindow> main;
    // The plain pointers are owned by their Qt parents and are not deleted here.
    QLineEdit *mainEdit = nullptr;
    QAction *rebuild = nullptr;
    std::unique_ptr<QDialog> dialog;
    QLineEdit *dialogEdit = nullptr;
    std::unique_ptr<KeyMonitor> monitor;
};

} // namespace

TEST_F(KeyMonitorTest, UsedKeysReachTheBusAndNotTheTextBox)
{
    QTest::keyClicks(mainEdit, QStringLiteral("abc"));
    EXPECT_EQ(mainEdit->text(), QStringLiteral("abc"));
    // Letters are no commands, so they go to the box and leave the record empty.
    EXPECT_EQ(r.ran, "");

    // QLineEdit sends this signal when Return reaches it, which makes the spy a witness that the
    // press was held back.
    QSignalSpy returned(mainEdit, &QLineEdit::returnPressed);
    QTest::keyClick(mainEdit, Qt::Key_Down);
    QTest::keyClick(mainEdit, Qt::Key_Up);
    QTest::keyClick(mainEdit, Qt::Key_Return);
    QTest::keyClick(mainEdit, Qt::Key_Escape);
    EXPECT_EQ(r.ran, "move+1 move-1 open clear ");
    EXPECT_EQ(returned.count(), 0) << "Return was used by the bus";

    // Unused keys edit the text as usual.
    QTest::keyClick(mainEdit, Qt::Key_Left);
    // Left puts the cursor between b and c, so the x lands there and "abc" becomes "abxc".
    QTest::keyClick(mainEdit, Qt::Key_X);
    EXPECT_EQ(mainEdit->text(), QStringLiteral("abxc"));
    QTest::keyClick(mainEdit, Qt::Key_Down, kAlt);
    // The record is the same as before: neither the editing keys nor Alt-Down added to it.
    EXPECT_EQ(r.ran, "move+1 move-1 open clear ");
}

TEST_F(KeyMonitorTest, ALayerThatOwnsItsKeysKeepsThemFromTheBus)
{
    // A layer over the results (the language picker) keeps Return and the
    // arrows for itself: nothing hidden underneath is opened or moved.
    auto *layer = new QWidget(main->centralWidget());
    // Set on the layer and not on the field inside it, so the monitor has to look at the parents
    // of the widget that gets the key.
    layer->setProperty(KeyMonitor::kOwnsKeys, true);
    auto *field = new QLineEdit(layer);
    // A child added to a window that is already visible stays hidden until shown, and a hidden
    // field could not take the focus.
    layer->show();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QSignalSpy returned(field, &QLineEdit::returnPressed);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(r.ran, "");
    // The press was not just kept from the bus but did arrive at the field, exactly once.
    EXPECT_EQ(returned.count(), 1);

    // Outside the layer the commands work as before.
    mainEdit->setFocus();
    QTRY_VERIFY(mainEdit->hasFocus());
    QTest::keyClick(mainEdit, Qt::Key_Return);
    EXPECT_EQ(r.ran, "open ");
}

TEST_F(KeyMonitorTest, CtrlCopiesTheBoxTextAndShiftCtrlCTheHit)
{
    mainEdit->setText(QStringLiteral("query"));
    mainEdit->selectAll();
    // The bus lets plain Ctrl-C pass, and the box does its own copying of the selected text.
    QTest::keyClick(mainEdit, Qt::Key_C, kCtrl);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("query"));
    EXPECT_EQ(r.ran, "");
    QTest::keyClick(mainEdit, Qt::Key_C, kCtrl | kShift);
    EXPECT_EQ(r.ran, "copy ");
}

TEST_F(KeyMonitorTest, ShiftCtrlRRevealsInTheMainWindowAndRebuildsElsewhere)
{
    QSignalSpy rebuilds(rebuild, &QAction::triggered);
    // Both the bus and the application-wide shortcut claim this press. In the main window the bus
    // must win and use it up, or one press would do both.
    QTest::keyClick(mainEdit, Qt::Key_R, kCtrl | kShift);
    EXPECT_EQ(r.ran, "reveal ");
    EXPECT_EQ(rebuilds.count(), 0);

    // (A modal dialog would block the application's shortcuts itself.)
    openDialog(false);
    // The monitor leaves a press in another window alone, so here the shortcut gets it.
    QTest::keyClick(dialogEdit, Qt::Key_R, kCtrl | kShift);
    EXPECT_EQ(r.ran, "reveal ") << "the dialog's press is not the bus's";
    EXPECT_EQ(rebuilds.count(), 1);
}

TEST_F(KeyMonitorTest, ADialogsKeyPressesNeverReachTheBus)
{
    // Modal this time, so the test covers the other kind of dialog.
    openDialog();
    QSignalSpy returned(dialogEdit, &QLineEdit::returnPressed);
    QTest::keyClicks(dialogEdit, QStringLiteral("ab"));
    QTest::keyClick(dialogEdit, Qt::Key_Down);
    QTest::keyClick(dialogEdit, Qt::Key_Up);
    QTest::keyClick(dialogEdit, Qt::Key_Return);
    QTest::keyClick(dialogEdit, Qt::Key_C, kCtrl | kShift);
    // Even the keys the bus would use in the main window left no trace.
    EXPECT_EQ(r.ran, "");
    // The dialog's own field got its Return as usual, so the monitor did not swallow the press
    // either.
    EXPECT_EQ(returned.count(), 1);
    EXPECT_EQ(dialogEdit->text(), QStringLiteral("ab"));

    // Closed again, the main window's presses reach the bus.
    dialog->close();
    // Closing only hides the dialog, and the main window has to be active again before its box can
    // take the focus.
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    mainEdit->setFocus();
    QTest::keyClick(mainEdit, Qt::Key_Down);
    EXPECT_EQ(r.ran, "move+1 ");
}

// ---- With the program's own window and sheets --------------------------------------------------------

TEST(KeyMonitorWithTheProgramsWindow, ShiftCtrlRRevealsInTheWindowAndRebuildsFromASheet)
{
    std::unique_ptr<QMainWindow> window(createMainWindow());
    QAction *rebuild = window->findChild<QAction *>(QStringLiteral("rebuildAction"));
    ASSERT_NE(rebuild, nullptr);
    // The command is watched here instead of rebuilding the shared index.
    QObject::disconnect(rebuild, &QAction::triggered, nullptr, nullptr);
    // Attached after the disconnect above, which drops every receiver of the signal and would have
    // silenced the spy as well.
    QSignalSpy rebuilds(rebuild, &QAction::triggered);
    RecordingBus r;
    // Declared after the window and the recorder, so it goes before both when the test ends.
    KeyMonitor monitor(r.bus, [&window] { return static_cast<QWidget *>(window.get()); });

    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *box = window->findChild<QLineEdit *>(QStringLiteral("searchField"));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_R, kCtrl | kShift);
    EXPECT_EQ(r.ran, "reveal ");
    EXPECT_EQ(rebuilds.count(), 0);

    // A sheet: window-modal over the search window.
    auto *field = new QLineEdit;
    auto *sheet = new Sheet(field, window.get());
    sheet->show();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_R, kCtrl | kShift);
    // Still the one entry from the press in the window; the sheet's press added nothing.
    EXPECT_EQ(r.ran, "reveal ");
    // Although the sheet is window-modal, the rebuild command must get through from it, and just
    // once.
    EXPECT_EQ(rebuilds.count(), 1);
    delete sheet;
}

// ---- The search window's commands on the bus -----------------------------------------------------------

// A search window over a private index service, shown.
class KeyCommands : public widgettest::ContentViewFixture {};

TEST_F(KeyCommands, TheSearchWindowInstallsItsCommandsOnTheSharedBus)
{
    appear();
    KeyBus &bus = KeyBus::shared();
    // The window fills in these five itself when it appears; the test installs none.
    ASSERT_TRUE(bus.move && bus.open && bus.reveal && bus.copy && bus.clear);

    setHits({widgettest::hit(7, QStringLiteral("a.txt")), widgettest::hit(8, QStringLiteral("b.txt"))});
    // Copy with no selection: the first hit.
    bus.copy();
    // Compared with the store's own path, so the test need not know what path hit() makes up for a
    // bare name.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), store->hits()[0].path);
    // From no selection the first step lands on the first row, id 7, and the second on id 8.
    bus.move(+1);
    bus.move(+1);
    EXPECT_EQ(view->selected(), 8u);
    bus.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), store->hits()[1].path);

    // Clear empties the text, keeps the selection and the focus.
    view->setText(QStringLiteral("abc"));
    // Set so that the check below can tell emptying the text from resetting all the options.
    view->setSort(SortColumn::size);
    bus.clear();
    EXPECT_TRUE(view->options().text.isEmpty());
    EXPECT_EQ(view->options().sort, SortColumn::size);
    EXPECT_EQ(view->selected(), 8u);

    // The window is gone: its commands do nothing.
    view.reset();
    // The shared bus outlives the view, so actions left on it could reach a deleted object. There
    // is no value to compare: the test holds if both calls simply return.
    KeyBus::shared().move(+1);
    KeyBus::shared().copy();
}
