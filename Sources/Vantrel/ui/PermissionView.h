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

    // The probe: IndexStore::probeAccess() in the program; tests give
    // their own.
    using Probe = std::function<QList<FolderAccess>()>;

    explicit PermissionView(std::function<void()> onClose, Probe probe = &IndexStore::probeAccess,
                            QWidget *parent = nullptr);

    // The result of the last probe, in display order.
    const QList<FolderAccess> &probes() const { return probes_; }

    // Probes again and shows the result ("Re-check").
    void recheck();

    // Opens the place where disk access is granted: probes the folders and
    // shows the first unreadable one in the file manager, or the home
    // folder when all are readable. Shared with the settings sheet.
    static void openPrivacy();

    // The folder openPrivacy() shows for a probe result.
    static QString privacyFolder(const QList<FolderAccess> &probes);

private:
    void showProbes();
    // The guide's height follows its content at its fixed width.
    void fitHeight();

    std::function<void()> onClose_;
    Probe probe_;
    QList<FolderAccess> probes_;
    RowBox *box_ = nullptr;
};
