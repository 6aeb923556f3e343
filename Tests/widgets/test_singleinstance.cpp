// One instance per user: the launch commands, and the hand-over from a
// later launch to the running instance over the local socket.

#include "shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using Command = SingleInstance::Command;

// For several switches the last one wins, so "--toggle --show" gives show. A switch must match as
// a whole: "--toggled" is not "--toggle" and falls back to show, as does an empty command line.
TEST(SingleInstance, LaunchCommandIsTheLastSwitchOrShow)
{
    const struct {
        std::vector<const char *> args;
        Command command;
    } cases[] = {
        {{"vantrel"}, Command::show},
        {{"vantrel", "--show"}, Command::show},
        {{"vantrel", "--toggle"}, Command::toggle},
        {{"vantrel", "--quit"}, Command::quit},
        {{"vantrel", "--hidden"}, Command::hidden}, // the start at login
        {{"vantrel", "--toggle", "--show"}, Command::show},
        // Qt's own arguments are left alone.
        {{"vantrel", "-platform", "offscreen", "--toggle"}, Command::toggle},
        {{"vantrel", "--toggled"}, Command::show},
    };
    for (const auto &c : cases) {
        // Rebuilt for each case in the shape main() gets, but without a null after the last entry,
        // so the count alone marks the end.
        std::vector<char *> argv;
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        EXPECT_EQ(SingleInstance::commandFromArguments(int(argv.size()), argv.data()), c.command) << c.args.back();
    }
    // Names are what a command can be turned into and back, so each must survive the round trip.
    // An unknown name gives no command, unlike an unknown switch, which means show.
    for (Command c : {Command::show, Command::toggle, Command::quit, Command::hidden})
        EXPECT_EQ(SingleInstance::fromName(SingleInstance::name(c)), c);
    EXPECT_EQ(SingleInstance::fromName("bogus"), std::nullopt);
}

TEST(SingleInstance, SocketLivesInTheRuntimeFolder)
{
    EXPECT_EQ(SingleInstance::socketPath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/vantrel.socket"));
}

namespace {

class HandOffTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("vantrel.socket")); }

    // Hands `command` over from another thread (a later launch blocks
    // until the instance answers) while this thread runs the instance.
    bool handOff(SingleInstance &instance, Command command, Command *received)
    {
        // The spy is connected before the other thread starts, so it can't miss the signal.
        QSignalSpy spy(&instance, &SingleInstance::commandReceived);
        // The capture calls path() on this thread, so the worker holds its own copy and never
        // touches the fixture.
        std::future<bool> later = std::async(std::launch::async, [p = path(), command] {
            return SingleInstance::handOff(p, command);
        });
        // Waiting runs this thread's event loop, which lets the instance answer. Calling get()
        // first would block this thread while the other one waits for that answer.
        const bool arrived = spy.wait(5000);
        const bool took = later.get();
        // Without a signal, *received keeps the caller's value, so callers must check the result
        // before they trust it.
        if (arrived)
            *received = spy.first().first().value<Command>();
        return took && arrived;
    }

    // A fresh folder for each test, removed with the fixture, keeps these sockets apart from an
    // instance the user is running.
    QTemporaryDir dir;
};

} // namespace

TEST_F(HandOffTest, ALaterLaunchHandsItsCommandToTheRunningInstance)
{
    SingleInstance running(path());
    ASSERT_TRUE(running.listen());
    for (Command command : {Command::show, Command::toggle, Command::quit}) {
        Command received = Command::show;
        ASSERT_TRUE(handOff(running, command, &received)) << SingleInstance::name(command).constData();
        EXPECT_EQ(received, command);
    }
}

TEST_F(HandOffTest, NothingListensNothingIsHandedOver)
{
    EXPECT_FALSE(SingleInstance::handOff(path(), Command::show));
    // A failed hand-over must not create the socket file itself.
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(HandOffTest, ASecondInstanceDoesNotTakeTheSocket)
{
    SingleInstance first(path());
    ASSERT_TRUE(first.listen());
    SingleInstance second(path());
    EXPECT_FALSE(second.listen());

    // The first still answers.
    Command received = Command::show;
    EXPECT_TRUE(handOff(first, Command::toggle, &received));
    EXPECT_EQ(received, Command::toggle);
}

TEST_F(HandOffTest, ASocketLeftBehindIsReplaced)
{
    // A socket file nobody listens on, as a crashed instance leaves it.
    const QByteArray bytes = QFile::encodeName(path());
    // Zeroed first, because the copy below leaves out the path's terminating null.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding creates the file, and close() doesn't remove it. With no listen() in between,
    // connections to it are refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path()));

    // The file exists, yet the hand-over must fail, and listen() must then succeed at the same
    // path.
    EXPECT_FALSE(SingleInstance::handOff(path(), Command::show));
    SingleInstance instance(path());
    ASSERT_TRUE(instance.listen());
    Command received = Command::show;
    EXPECT_TRUE(handOff(instance, Command::toggle, &received));
    EXPECT_EQ(received, Command::toggle);
}
