#pragma once

// One running Vantrel per user: a later launch hands its command to the
// running instance over a local socket and exits.
//
//   vantrel            show the search window (not re-centred)
//   vantrel --show     the same
//   vantrel --toggle   what Alt+Space does: hide the window when it is
//                      visible and active, else bring it forward, centred
//   vantrel --quit     end the running instance
//   vantrel --hidden   start without showing the window (the autostart
//                      entry's launch at login); nothing when one runs
//
// --toggle lets desktops without X11 (a Wayland session) bind the hot key's
// job to a key of their own. When nothing runs yet, every command but
// --quit starts the program.
//
// The socket is "vantrel.socket" in $XDG_RUNTIME_DIR (private to the user),
// or, when that is unset, in "<tmp>/vantrel-<uid>", a folder used only while
// it is the user's own with mode 0700 (see query_socket.h); without such a
// folder there is no hand-over. The client speaks one line, the command's
// name; the instance answers "ok" once it has carried the command out.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Command { show, toggle, quit, hidden };
    Q_ENUM(Command)

    // The socket's path for this user; empty when there is no private
    // folder for it.
    static QString socketPath();

    // The command of a launch: the last of --show, --toggle, --quit and
    // --hidden among the arguments (the program name first), show when there is
    // none. Other arguments are left to Qt.
    static Command commandFromArguments(int argc, char **argv);

    static QByteArray name(Command command);
    static std::optional<Command> fromName(const QByteArray &name);

    // Hands `command` to the instance listening at `path` and waits (a
    // moment at most) for its answer. True when an instance took it; false
    // when none listens there. Needs no application object.
    static bool handOff(const QString &path, Command command);

    explicit SingleInstance(const QString &path = socketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Listens for later launches. A socket left behind by an instance that
    // is gone is replaced. False when another instance listens already, or
    // the socket cannot be made.
    bool listen();
    const QString &path() const { return path_; }

signals:
    // A later launch's command; the answer goes back once the connected
    // slots have returned.
    void commandReceived(SingleInstance::Command command);

private:
    QString path_;
    QLocalServer *server_ = nullptr;
};
