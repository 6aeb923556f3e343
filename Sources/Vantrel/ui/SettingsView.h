#pragma once

// SettingsView: the settings sheet. The user edits the list of folders to
// index (a private copy of the saved "indexRoots"), switches mounted local
// volumes on and off, and saves the list with "Rebuild index", which also
// starts a rebuild. It also shows how many folders the last scan was
// refused and the current index's statistics, following the service's
// published state while it is open, and the desktop's rows: the global hot
// key bound now with "Record" to take another ("vtl.hotkey"), and "Start at
// login" (the XDG autostart entry).

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class IndexStore;
class QCheckBox;
class QLabel;
class QVBoxLayout;
class RowBox;
class SelectableText;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetSize = 560;

    // The mounted volumes: Volumes::mountedVolumes() in the program; tests
    // give their own.
    using VolumeSource = std::function<QStringList()>;
    // The folder chooser: the chosen folders in the chooser's order, or
    // nothing when it was cancelled. A modal folder dialog in the program.
    using FolderChooser = std::function<std::optional<QStringList>(QWidget *parent)>;

    // `dismiss` closes the sheet. The roots start as the saved list.
    SettingsView(IndexStore &store, std::function<void()> dismiss, VolumeSource volumes = {},
                 FolderChooser chooser = {}, QWidget *parent = nullptr);

    // The edited root list.
    const QStringList &roots() const { return roots_; }

    // The volume rows: "/" first, then the real local volumes (no paths
    // below "/System/Volumes").
    QStringList mountedVolumes() const;

    // A volume row is covered when the roots hold "/" or exactly its path.
    bool covers(const QString &volume) const;

    // Root row's remove button: removes that entry. Nothing is saved.
    void removeRoot(int index);
    // "Index every disk": the roots become ["/"]. Nothing is saved.
    void indexEveryDisk();
    // "Add a folder": runs the folder chooser and appends the chosen
    // folders that are not listed yet. Nothing is saved.
    void pickFolders();
    // The part of pickFolders() after the chooser.
    void addFolders(const QStringList &paths);
    // A tap on a volume row. With "/" among the roots the roots become
    // [volume] and apply() runs; otherwise the volume's path is removed
    // (its first occurrence) or appended, and nothing is saved.
    void toggleVolume(const QString &volume);
    // "Rebuild index": saves the roots as they are under "indexRoots",
    // asks the service to rebuild, closes the sheet.
    void apply();

    // The statistics as shown (label key to value), for tests.
    QString statValue(const char *key) const;

    // "Record": the next key pressed becomes the hot key (Escape leaves
    // it as it was).
    void recordHotKey();
    bool isRecording() const { return recording_; }
    // A key press while recording: stores a key that can be global and
    // binds it; waits on for a lone modifier. False when not recording.
    bool recordKey(Qt::KeyboardModifiers modifiers, int key);
    // "Start at login": writes or removes the autostart entry.
    void setStartAtLogin(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showRoots();
    void showVolumes();
    void showDenied();
    void showStats();
    void showHotKey();
    void stopRecording();

    IndexStore &store_;
    std::function<void()> dismiss_;
    VolumeSource volumes_;
    FolderChooser chooser_;
    QStringList roots_;

    RowBox *rootsBox_ = nullptr;
    RowBox *volumesBox_ = nullptr;
    QWidget *denied_ = nullptr;
    QLabel *deniedText_ = nullptr;
    SelectableText *deniedPath_ = nullptr;
    SelectableText *records_ = nullptr;
    SelectableText *memory_ = nullptr;
    SelectableText *indexFile_ = nullptr;
    SelectableText *state_ = nullptr;
    QLabel *hotKeyText_ = nullptr;
    QCheckBox *loginStart_ = nullptr;
    bool recording_ = false;
};
