// vantrel_e2e_where: the program, answering questions on standard input so
// a script can click its controls with xdotool and check what it shows.
// One command a line, one answer a line on standard output:
//
//   where NAME [N]    ->  where NAME X Y     the screen centre of the N-th
//                                            (from 0) shown widget named
//                                            NAME, or "where NAME none"
//   hits              ->  hits COUNT NAME|NAME|...   the published results
//   options           ->  options kind=K ext=E,E since=D text=T
//   denied N PATH     ->  denied           sets the blocked-folder count
//                                          and path the service publishes
//   text NAME         ->  text NAME TEXT   the "text" of the first shown
//                                          widget named NAME (a label, a
//                                          button), or "text NAME none"
//
// Everything else is the real program; with --shell also its shell (the
// single-instance socket, the tray icon, the global hot key, the key
// monitor), as `vantrel` starts it.

#include "IndexStoreTesting.h"
#include "ui/AppDelegate.h"
#include "ui/ContentView.h"
#include "service/IndexStore.h"
#include "ui/VantrelApp.h"

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTextStream>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

void answer(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QWidget *shownWidget(const QString &name, int index)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->objectName() == name && w->isVisible() && w->window()->isVisible())
            found.append(w);
    }
    // In reading order, so "the second chip" means what it says.
    std::sort(found.begin(), found.end(), [](QWidget *a, QWidget *b) {
        const QPoint pa = a->mapToGlobal(QPoint(0, 0)), pb = b->mapToGlobal(QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return found.value(index);
}

ContentView *content()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *view = qobject_cast<ContentView *>(w))
            return view;
    }
    return nullptr;
}

void run(const QString &line)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    if (words[0] == QLatin1String("where") && words.size() >= 2) {
        QWidget *w = shownWidget(words[1], words.size() > 2 ? words[2].toInt() : 0);
        if (!w) {
            answer(QStringLiteral("where %1 none").arg(words[1]));
            return;
        }
        const QPoint c = w->mapToGlobal(w->rect().center());
        answer(QStringLiteral("where %1 %2 %3").arg(words[1]).arg(c.x()).arg(c.y()));
    } else if (words[0] == QLatin1String("hits")) {
        QStringList names;
        for (const SearchHit &hit : IndexStore::shared().hits())
            names.append(hit.name);
        answer(QStringLiteral("hits %1 %2").arg(names.size()).arg(names.join(u'|')));
    } else if (words[0] == QLatin1String("options")) {
        const ContentView *view = content();
        if (!view) {
            answer(QStringLiteral("options none"));
            return;
        }
        const SearchOptions &o = view->options();
        QStringList ext(o.extFilter.cbegin(), o.extFilter.cend());
        ext.sort();
        answer(QStringLiteral("options kind=%1 ext=%2 since=%3 text=%4")
                   .arg(rawValue(o.kind))
                   .arg(ext.join(u','))
                   .arg(o.sinceDays)
                   .arg(o.text));
    } else if (words[0] == QLatin1String("text") && words.size() >= 2) {
        QWidget *w = shownWidget(words[1], 0);
        const QVariant text = w ? w->property("text") : QVariant();
        answer(QStringLiteral("text %1 %2").arg(words[1], text.isValid() ? text.toString() : QStringLiteral("none")));
    } else if (words[0] == QLatin1String("denied") && words.size() >= 2) {
        IndexStoreTesting::setDeniedCount(IndexStore::shared(), words[1].toUInt());
        IndexStoreTesting::setDeniedPath(IndexStore::shared(), words.mid(2).join(u' '));
        answer(QStringLiteral("denied"));
    } else {
        answer(QStringLiteral("unknown %1").arg(words[0]));
    }
}

} // namespace

int main(int argc, char **argv)
{
    VantrelApp app(argc, argv);
    AppDelegate delegate;
    if (app.arguments().contains(QStringLiteral("--shell")) && !delegate.applicationDidFinishLaunching())
        return 0;
    std::unique_ptr<QMainWindow> window(createMainWindow());
    window->show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buf, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            run(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
    return app.exec();
}
