#include "l10n/L10n.h"

#include "l10n/L10nTable.h"
#include "platform/Settings.h"

#include <QLocale>

#include <string>

// Every table below is a function-local static: built on first use, at most
// once even when several threads ask at the same time, and only read after
// that. Copies handed out share the immutable data.

namespace L10n {

namespace {

using table::kLanguages;

// Regional indicator symbol of the letter "A"; the other letters follow it.
constexpr char32_t kRegionalIndicatorA = 0x1F1E6;
// Shown for a region code that has no flag.
constexpr char32_t kGlobe = 0x1F310;

QString fromUtf8(const char *s) { return QString::fromUtf8(s); }

// Key to its position in keys().
const QHash<QString, qsizetype> &keyIndex()
{
    static const QHash<QString, qsizetype> index = [] {
        QHash<QString, qsizetype> built;
        const QStringList &all = keys();
        built.reserve(all.size());
        for (qsizetype i = 0; i < all.size(); ++i)
            built.insert(all[i], i);
        return built;
    }();
    return index;
}

// The fallback rule for one preferred-language tag: the code it stands for,
// or an empty string when it names a language outside the table.
QString codeForTag(const QString &tag)
{
    const auto &table = rows();
    if (table.contains(tag))
        return tag;
    const QString base = tag.section(QLatin1Char('-'), 0, 0);
    if (table.contains(base))
        return base;
    // Any other Chinese tag (zh-Hant-TW, zh-HK, ...) falls back to
    // Simplified Chinese, any other Portuguese one (pt-PT) to Brazilian.
    if (tag.startsWith(QLatin1String("zh")))
        return QStringLiteral("zh-CN");
    if (tag.startsWith(QLatin1String("pt")))
        return QStringLiteral("pt-BR");
    return {};
}

} // namespace

const QStringList &langs()
{
    static const QStringList codes = [] {
        QStringList built;
        built.reserve(qsizetype(table::kLanguageCount));
        for (const auto &lang : kLanguages)
            built.append(fromUtf8(lang.code));
        return built;
    }();
    return codes;
}

const QHash<QString, QString> &labels()
{
    static const QHash<QString, QString> byCode = [] {
        QHash<QString, QString> built;
        for (const auto &lang : kLanguages)
            built.insert(fromUtf8(lang.code), fromUtf8(lang.label));
        return built;
    }();
    return byCode;
}

const QHash<QString, QString> &flags()
{
    static const QHash<QString, QString> byCode = [] {
        QHash<QString, QString> built;
        for (const auto &lang : kLanguages)
            built.insert(fromUtf8(lang.code), fromUtf8(lang.region));
        return built;
    }();
    return byCode;
}

const QStringList &keys()
{
    static const QStringList names = {
#define VTL_L10N_NAME(key) QStringLiteral(#key),
        VTL_L10N_KEYS(VTL_L10N_NAME)
#undef VTL_L10N_NAME
    };
    return names;
}

const QHash<QString, QStringList> &rows()
{
    static const QHash<QString, QStringList> byCode = [] {
        QHash<QString, QStringList> built;
        for (const auto &lang : kLanguages) {
            const table::Texts &texts = lang.texts;
            built.insert(fromUtf8(lang.code), QStringList{
#define VTL_L10N_TEXT(key) fromUtf8(texts.key.utf8),
                VTL_L10N_KEYS(VTL_L10N_TEXT)
#undef VTL_L10N_TEXT
            });
        }
        return built;
    }();
    return byCode;
}

QString label(const QString &code) { return labels().value(code); }

QString flag(const QString &code) { return flags().value(code); }

QString resolve(const QString &stored, const QStringList &preferred)
{
    if (rows().contains(stored))
        return stored;
    for (const QString &tag : preferred) {
        const QString code = codeForTag(tag);
        if (!code.isEmpty())
            return code;
    }
    return QStringLiteral("en");
}

QString current()
{
    // Read afresh on every call, so a choice written by the picker holds for
    // the very next lookup.
    const QString stored = Settings::language();
    if (rows().contains(stored))
        return stored; // no need to ask the system for its languages
    return resolve(stored, QLocale::system().uiLanguages());
}

QString t(const QString &key)
{
    const auto position = keyIndex().constFind(key);
    if (position == keyIndex().cend())
        return key;
    const auto &table = rows();
    auto row = table.constFind(current());
    if (row == table.cend())
        row = table.constFind(QStringLiteral("en"));
    if (row == table.cend() || *position >= row->size())
        return key;
    return row->at(*position);
}

QString flagEmoji(const QString &region)
{
    const QString globe = QString::fromUcs4(&kGlobe, 1);
    const QString upper = region.toUpper();
    if (upper.isEmpty())
        return globe;
    // Walk Unicode scalars, not UTF-16 units, so a character outside the
    // basic plane counts once (and turns the whole result into the globe).
    const QList<uint> scalars = upper.toUcs4();
    std::u32string indicators;
    indicators.reserve(std::size_t(scalars.size()));
    for (const uint scalar : scalars) {
        if (scalar < U'A' || scalar > U'Z')
            return globe;
        indicators.push_back(char32_t(kRegionalIndicatorA + (scalar - U'A')));
    }
    return QString::fromUcs4(indicators.data(), qsizetype(indicators.size()));
}

bool isRTL(const QString &code)
{
    return code == QLatin1String("ar") || code == QLatin1String("fa") ||
           code == QLatin1String("he");
}

} // namespace L10n
