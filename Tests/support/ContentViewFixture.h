#pragma once

// The widget tests' search window: a ContentView over a private index
// service whose published state a test sets (IndexStoreTesting), recording
// the search requests the view makes. A test suite derives from it, adds
// what it looks at, and shows the view as it needs (show() or appear()).

#include "IndexStoreTesting.h"
#include "service/IndexStore.h"
#include "service/SearchTypes.h"
#include "ui/ContentView.h"

#include <QLabel>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace widgettest {

class ContentViewFixture : public ::testing::Test {
protected:
    // One search the view asked for, with its debounce.
    struct Request {
        SearchOptions options;
        int debounceMs;
    };

    // A fresh store and a view of the window's default size, not shown.
    void SetUp() override;
    void TearDown() override;

    // Shows the view and waits until it is exposed.
    void show();
    // Shows the view and waits for its start-up steps (appeared).
    void appear();

    // The child named `name`; a missing one fails the test where it is asked for.
    template <typename T> T *find(const char *name) const
    {
        T *w = view->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Whether the child named `name` shows (its own and its parents' visibility).
    bool shown(const char *name) const;
    QString labelText(const char *name) const { return find<QLabel>(name)->text(); }

    // Publishes `hits` as the service's results.
    void setHits(const QList<SearchHit> &hits) { IndexStoreTesting::setHits(*store, hits); }

    IndexStore *store = nullptr;
    std::unique_ptr<ContentView> view;
    std::vector<Request> requests;
};

} // namespace widgettest
