// "Start at login": the XDG autostart entry written and removed.

#include "shell/Autostart.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Points XDG_CONFIG_HOME at a temporary folder for one test.
class ConfigHome {
public:
    ConfigHome()
    {
        // The text has to be copied before qputenv() below, since changing the environment can
        // make the pointer from getenv() invalid.
        const char *old = std::getenv("XDG_CONFIG_HOME");
        if (old)
            old_ = old;
        // Kept apart from old_, which is empty both for an unset variable and for one set to
        // nothing; the destructor treats the two differently.
        had_ = old != nullptr;
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    }
    // This body runs before dir_ is destroyed, so the variable no longer names the folder when the
    // folder is deleted.
    ~ConfigHome()
    {
        if (had_)
            qputenv("XDG_CONFIG_HOME", old_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
    bool had_ = false;
};

// The value of `key` in the entry file, as written.
QString entryValue(const QString &key)
{
    QFile file(Autostart::entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (lines.value(0) != QStringLiteral("[Desktop Entry]"))
        return {};
    for (const QString &line : lines) {
        // The '=' is part of the match, so a longer key with the same beginning is passed over. In
        // "Type=Application" the value starts at 4 + 1 = 5.
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

} // namespace

TEST(Autostart, OnWritesAHiddenStartEntryAndOffRemovesIt)
{
    ConfigHome home;
    EXPECT_EQ(Autostart::entryPath(), home.path() + QStringLiteral("/autostart/org.vantrel.Vantrel.desktop"));
    EXPECT_FALSE(Autostart::enabled());

    ASSERT_TRUE(Autostart::setEnabled(true, QStringLiteral("/usr/bin/vantrel")));
    EXPECT_TRUE(Autostart::enabled());
    EXPECT_EQ(entryValue(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(entryValue(QStringLiteral("Exec")), QStringLiteral("\"/usr/bin/vantrel\" --hidden"));
    // Written twice: still one entry, same text.
    ASSERT_TRUE(Autostart::setEnabled(true, QStringLiteral("/usr/bin/vantrel")));

    ASSERT_TRUE(Autostart::setEnabled(false, QString()));
    EXPECT_FALSE(Autostart::enabled());
    // Off when already off is no failure.
    EXPECT_TRUE(Autostart::setEnabled(false, QString()));
}

TEST(Autostart, ProgramPathsAreQuotedAsTheEntryFormatWants)
{
    // Two layers of escaping add up here. Quoting puts a backslash before a quote, dollar sign or
    // backslash, and the entry file then doubles each backslash: one in the path becomes two, then
    // four. A percent sign is doubled because a single one starts a field code in Exec.
    const struct {
        const char *program;
        const char *exec; // the Exec line as written in the file
    } cases[] = {
        {"/opt/my apps/vantrel", "Exec=\"/opt/my apps/vantrel\" --hidden"},
        {"/tmp/a\"b", "Exec=\"/tmp/a\\\\\"b\" --hidden"},
        {"/tmp/$HOME/x", "Exec=\"/tmp/\\\\$HOME/x\" --hidden"},
        {"/tmp/back\\slash", "Exec=\"/tmp/back\\\\\\\\slash\" --hidden"},
        {"/tmp/100%", "Exec=\"/tmp/100%%\" --hidden"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_TRUE(Autostart::entryText(QString::fromUtf8(c.program)).contains(QString::fromUtf8(c.exec)));
    }
}

TEST(Autostart, APathWithALineBreakIsNotWritten)
{
    ConfigHome home;
    // Written as it stands, the part after the break would become an Exec line of its own.
    EXPECT_FALSE(Autostart::setEnabled(true, QStringLiteral("/tmp/x\nExec=/bin/evil")));
    EXPECT_FALSE(Autostart::enabled());
}
