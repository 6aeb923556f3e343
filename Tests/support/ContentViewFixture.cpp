/*
 * Sets up and tears down the view under test and its private store. The view refers to the store,
 * so it is made after it and destroyed before it. show() waits just for exposure, while appear()
 * also waits for the start-up signal.
 */
#include "ContentViewFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace widgettest {

// The size the window opens at.
constexpr int kViewWidth = 1060;
constexpr int kViewHeight = 700;
// How long a start-up step may take before the test gives up on it.
constexpr int kAppearTimeoutMs = 5000;

void ContentViewFixture::SetUp()
{
    store = IndexStoreTesting::make();
    view = std::make_unique<ContentView>(*store);
    view->resize(kViewWidth, kViewHeight);
    QObject::connect(view.get(), &ContentView::searchRequested,
                     [this](const SearchOptions &o, int ms) { requests.push_back({o, ms}); });
}

void ContentViewFixture::TearDown()
{
    view.reset();
    IndexStoreTesting::destroy(store);
    store = nullptr;
}

void ContentViewFixture::show()
{
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
}

void ContentViewFixture::appear()
{
    // The spy is connected before show(), since the signal may arrive while waiting for exposure;
    // a later wait() alone would miss it.
    QSignalSpy appeared(view.get(), &ContentView::appeared);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(!appeared.isEmpty() || appeared.wait(kAppearTimeoutMs));
}

bool ContentViewFixture::shown(const char *name) const
{
    QWidget *w = find<QWidget>(name);
    return w && w->isVisibleTo(view.get());
}

} // namespace widgettest
