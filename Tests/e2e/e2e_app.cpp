// vantrel_e2e: the program with a test switch for the states a screenshot
// run cannot bring about on its own (a stalled or refused scan, a rebuild
// that lasts long enough to be seen).
//
//   VTL_E2E_STATE=indexing,permission,suspect   (any subset)
//
// The named flags of the index service are set once its start-up is done;
// everything else is the real program.

#include "IndexStoreTesting.h"
#include "ui/ContentView.h"
#include "service/IndexStore.h"
#include "l10n/L10n.h"
#include "ui/VantrelApp.h"

#include <QMainWindow>
#include <QTimer>

namespace {

// Puts the service in the states the screenshots ask for.
void apply(IndexStore &store, const QStringList &states)
{
    if (states.contains(QStringLiteral("indexing"))) {
        IndexStoreTesting::setIsIndexing(store, true);
        IndexStoreTesting::setProgressText(
            store, L10n::t(QStringLiteral("scanned")) + QStringLiteral(" 48213 · Documents"));
    }
    if (states.contains(QStringLiteral("permission")))
        IndexStoreTesting::setWaitingPermission(store, true);
    if (states.contains(QStringLiteral("suspect")))
        IndexStoreTesting::setPermissionSuspect(store, true);
}

} // namespace

int main(int argc, char **argv)
{
    VantrelApp app(argc, argv);
    const QStringList states = qEnvironmentVariable("VTL_E2E_STATE").split(u',', Qt::SkipEmptyParts);

    std::unique_ptr<QMainWindow> window(createMainWindow());
    window->show();
    auto *root = qobject_cast<RootView *>(window->centralWidget());
    if (root && root->content()) {
        QObject::connect(root->content(), &ContentView::appeared, [states] {
            apply(IndexStore::shared(), states);
        });
    }
    return app.exec();
}
