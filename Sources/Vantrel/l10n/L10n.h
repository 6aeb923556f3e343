#pragma once

// The interface texts of Vantrel in its 24 languages, and the choice of the
// language in use.
//
// Every table is built once, on first use, and never changes afterwards, so
// every function here may be called from any thread without a lock. Nothing
// is loaded from files at run time.
//
// Texts that hold placeholders ("%d", "%.1f", "%llu") are printf-style
// formats: the caller formats them (QString::asprintf) with its arguments;
// t() itself never formats. Every language holds the same placeholders in
// the same order.

#include <QHash>
#include <QString>
#include <QStringList>

namespace L10n {

// The 24 language codes, in display order ("en", "zh-CN", ... "sv").
const QStringList &langs();

// Code to the language's own name ("de" -> "Deutsch"), 24 entries.
const QHash<QString, QString> &labels();

// Code to the two-letter region whose flag stands for the language
// ("en" -> "US"), 24 entries.
const QHash<QString, QString> &flags();

// The text keys, in table order.
const QStringList &keys();

// Code to that language's texts, one per key, in the order of keys().
const QHash<QString, QStringList> &rows();

// The labels() entry of a code; empty for a code outside the table.
QString label(const QString &code);

// The flags() entry of a code; empty for a code outside the table.
QString flag(const QString &code);

// The code of the language in use, always one of langs(): the stored choice
// when it is one of the codes, else the first of the system's preferred UI
// languages (QLocale::system().uiLanguages()) that resolves, else "en".
// Evaluated afresh on every call; nothing is cached.
QString current();

// The rule behind current(), given the stored choice (empty when there is
// none) and the preferred languages, most preferred first, as tags such as
// "de-CH" or "zh-Hant-TW". A tag matches when it is a code itself, when its
// part before the first '-' is a code, or when it begins with "zh" (gives
// "zh-CN") or "pt" (gives "pt-BR"); tags of other languages are passed over.
QString resolve(const QString &stored, const QStringList &preferred);

// The text of `key` in the language current(); the key itself when the
// table does not hold it. Never fails.
QString t(const QString &key);

// The flag emoji of a two-letter region code, case-insensitive
// ("us" -> "🇺🇸"); the globe "🌐" for an empty code or one with anything but
// the letters A to Z.
QString flagEmoji(const QString &region);

// Whether the interface is laid out right to left in the language `code`
// (Arabic, Persian, Hebrew).
bool isRTL(const QString &code);

} // namespace L10n
