#pragma once

// PermissionView: the disk-access guide. It explains why some folders may
// be invisible to the index, lists which of the usual protected places the
// program can read right now (the probe), lets the user open the place
// where access is granted and check again. It changes and stores nothing.
//
// On this system access is a matter of folder permissions, so "Open
// settings" shows the first folder the probe could not read (or the home
// folder) in the file manager, where its permissions can be changed.

#include "service/IndexStore.h"

#include <QList>
#include <QWidget>

#include <functional>

class RowBox;

class PermissionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 470;

    // A probe run on the calling thread, for tests.
    using Probe = std::function<QList<FolderAccess>()>;

    // The guide of the program: it shows the store's newest probe result
    // at once, asks the store for a fresh one, and redraws when it comes.
    PermissionView(IndexStore &store, std::function<void()> onClose, QWidget *parent = nullptr);
    // A guide over a probe of the test's own.
    PermissionView(std::function<void()> onClose, Probe probe, QWidget *parent = nullptr);

    // The result shown, in display order.
    const QList<FolderAccess> &probes() const { return probes_; }

    // Probes again and shows the result ("Re-check").
    void recheck();

    // Opens the place where disk access is granted: has the store probe
    // the folders and shows the first unreadable one in the file manager,
    // or the home folder when all are readable. Shared with the settings
    // sheet.
    static void openPrivacy(IndexStore &store);

    // The folder openPrivacy() shows for a probe result.
    static QString privacyFolder(const QList<FolderAccess> &probes);

private:
    // The content, below the probe rows' box.
    void build();
    void showProbes();
    // The guide's height follows its content at its fixed width.
    void fitHeight();

    std::function<void()> onClose_;
    IndexStore *store_ = nullptr; // the program's source of probes
    Probe probe_;                 // or the test's
    QList<FolderAccess> probes_;
    RowBox *box_ = nullptr;
};
