#pragma once

// Settings: the user's settings file ("Vantrel"/"Vantrel" QSettings) and
// every key in it, each with its type and default. The rest of the program
// asks this unit and never opens the file itself.
//
// Any thread may read and write: every call uses settings objects of its
// own, and objects of one process share their data, so a value written on
// one thread is seen on every other at once. Writes reach the disk before
// they return.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class Settings {
public:
    // "indexRoots": the folders to index. A non-empty list of strings as
    // stored; absent, empty or anything else gives {"/"}. Each folder comes
    // back absolute (relative ones from the home folder), without doubled
    // slashes, "." or ".." parts or a trailing slash.
    static QStringList indexRoots();
    // Stores the folders, always as a list (none or one folder included:
    // an empty list means the whole system), each made absolute and
    // stripped as indexRoots() gives them.
    static void setIndexRoots(const QStringList &roots);

    // "vtl.lang": the language the user chose, one of the table's codes;
    // empty when none was stored. Written by the language picker and the
    // globe menu, never removed.
    static QString language();
    static void setLanguage(const QString &code);

    // "vtl.langPicked": the first-start language picker was answered.
    static bool languagePicked();
    static void setLanguagePicked(bool picked);

    // "vtl.fdaAsked": the disk-access guide was opened once by itself.
    static bool fdaAsked();
    static void setFdaAsked(bool asked);

    // "vtl.hotkey": the global hot key as the portable text of a key
    // sequence ("Ctrl+Alt+Space"); empty when none was recorded (the
    // program then binds Alt+Space). Written by the settings sheet's
    // "Record".
    static QString hotKey();
    static void setHotKey(const QString &sequence);

    // "vtl.demoW": the demonstration window width as stored (a number or a
    // text); invalid when absent.
    static QVariant demoWidth();

    // "vtl.demoQuery": the demonstration search text, when one is stored
    // as a string.
    static std::optional<QString> demoQuery();
};
