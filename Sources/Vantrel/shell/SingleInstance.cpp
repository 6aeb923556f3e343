/*
 * Passes a one-word command from a later launch to the running instance over a local socket. The
 * sending side, handOff(), uses blocking system calls and needs no event loop; the receiving side,
 * listen(), uses QLocalServer and does need one. Both agree on a line made by name() and read by
 * fromName(), answered with "ok" and a closed connection. connectTo() serves both, as the way to
 * send and as the test for a live instance.
 */
#include "shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <query_socket.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long a later launch waits for the running instance's answer.
constexpr int kAnswerTimeoutMs = 3000;
// The longest command line a client may send.
constexpr qsizetype kMaxLine = 64;

// A connected stream socket to `path`, or -1.
int connectTo(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero, which the zeroed structure supplies. With Linux's
    // 108-byte sun_path, 107 bytes still fit.
    if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send() may take only part of the data, so the loop goes on from `done`. MSG_NOSIGNAL turns a
// vanished peer into an error return instead of a SIGPIPE that would end the process.
bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + done, static_cast<size_t>(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Reads until the peer closes or the time is up.
void awaitAnswer(int fd)
{
    // The bytes are thrown away; what counts is the end of the stream. For "ok\n" the first read
    // gives 3, and the next gives 0 once the server disconnects.
    char buffer[64];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kAnswerTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
    }
}

} // namespace

QString SingleInstance::socketPath()
{
    return QFile::decodeName(vtlq::handover_socket_path().c_str());
}

// The last option recognised wins, so "--toggle --quit" gives quit. Other arguments are skipped,
// and without an option the command is show.
SingleInstance::Command SingleInstance::commandFromArguments(int argc, char **argv)
{
    Command command = Command::show;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--show")
            command = Command::show;
        else if (arg == "--toggle")
            command = Command::toggle;
        else if (arg == "--quit")
            command = Command::quit;
        else if (arg == "--hidden")
            command = Command::hidden;
    }
    return command;
}

// These words are what travels on the socket. A new Command needs a case here and an entry in the
// list in fromName(), or the receiver will not know it.
QByteArray SingleInstance::name(Command command)
{
    switch (command) {
    case Command::show:
        return "show";
    case Command::toggle:
        return "toggle";
    case Command::quit:
        return "quit";
    case Command::hidden:
        return "hidden";
    }
    return "show";
}

std::optional<SingleInstance::Command> SingleInstance::fromName(const QByteArray &name)
{
    for (Command c : {Command::show, Command::toggle, Command::quit, Command::hidden}) {
        if (SingleInstance::name(c) == name)
            return c;
    }
    return std::nullopt;
}

// True means the command was written, not that it was answered: a timeout in awaitAnswer() does
// not change the result.
bool SingleInstance::handOff(const QString &path, Command command)
{
    const int fd = connectTo(path);
    if (fd < 0)
        return false;
    // The line end is required, since the server acts only once canReadLine() is true.
    const bool sent = writeAll(fd, name(command) + '\n');
    if (sent) {
        ::shutdown(fd, SHUT_WR);
        awaitAnswer(fd);
    }
    ::close(fd);
    return sent;
}

SingleInstance::SingleInstance(const QString &path, QObject *parent) : QObject(parent), path_(path) {}

SingleInstance::~SingleInstance() = default;

// May be called again after a failure; the server object and its connections are made only once.
// False means another instance answers on the path or the socket could not be opened.
bool SingleInstance::listen()
{
    if (server_ && server_->isListening())
        return true;
    if (!server_) {
        server_ = new QLocalServer(this);
        // Has to be set before listen(), which creates the socket file with access for this user
        // only.
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting clients, so the queue is
            // emptied.
            while (QLocalSocket *client = server_->nextPendingConnection()) {
                connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
                connect(client, &QLocalSocket::readyRead, this, [this, client] {
                    // A slot of commandReceived() may run the event loop, in which the client can
                    // disconnect and be deleted; the guard is then null.
                    QPointer<QLocalSocket> guard(client);
                    if (!client->canReadLine()) {
                        // A client that never ends its line is dropped.
                        if (client->bytesAvailable() > kMaxLine)
                            client->abort();
                        return;
                    }
                    // A longer line is cut at kMaxLine and so matches no command. trimmed()
                    // removes the line end before the comparison.
                    const std::optional<Command> command = fromName(client->readLine(kMaxLine).trimmed());
                    if (command)
                        emit commandReceived(*command);
                    // An unknown word is answered too, so its sender need not wait out the
                    // timeout.
                    if (guard) {
                        guard->write("ok\n");
                        guard->flush();
                        guard->disconnectFromServer();
                    }
                });
            }
        });
    }
    // A socket file may be there already. An instance answering on it
    // keeps it (QLocalServer would put its own in its place); one left
    // behind by an instance that ended is replaced.
    if (QFile::exists(path_)) {
        // This probe connects and closes without sending a line, so the other instance receives no
        // command from it.
        if (const int fd = connectTo(path_); fd >= 0) {
            ::close(fd);
            return false;
        }
        QLocalServer::removeServer(path_);
    }
    return server_->listen(path_);
}
