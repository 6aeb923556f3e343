// The localisation table: its shape and fixed rows, the choice of the
// language in use, text lookup, flags and text direction.

#include "l10n/L10n.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The languages in display order, with the texts that must appear exactly so.
struct LanguageCase {
    // The key into L10n::rows() and the value stored under "vtl.lang". Lookups match it exactly,
    // including case and hyphen.
    const char *code;
    const char *label;
    // Expected from L10n::flag(). It cannot be derived from the code: "uk" goes with UA, "sv" with
    // SE and "ar" with SA.
    const char *region;
    // Expected when the region letters above are passed through L10n::flagEmoji().
    const char *flag;
    bool rightToLeft;
    const char *language; // text of key "language"
    const char *searchPh; // text of key "search_ph"
};

// Rows are compared with L10n::langs() by position, so a new language needs its row here at the
// same place as in the table under test.
const LanguageCase kLanguages[] = {
    {"en", "English", "US", "🇺🇸", false, "Language", "Search files…  space = AND"},
    {"zh-CN", "简体中文", "CN", "🇨🇳", false, "语言", "搜索文件…  空格分隔多关键词"},
    {"zh-TW", "繁體中文", "TW", "🇹🇼", false, "語言", "搜尋檔案…  空白分隔多關鍵字"},
    {"es", "Español", "ES", "🇪🇸", false, "Idioma", "Buscar archivos…  espacio = Y"},
    {"pt-BR", "Português", "BR", "🇧🇷", false, "Idioma", "Buscar arquivos…  espaço = E"},
    {"fr", "Français", "FR", "🇫🇷", false, "Langue", "Rechercher…  espace = ET"},
    {"de", "Deutsch", "DE", "🇩🇪", false, "Sprache", "Dateien suchen…  Leerzeichen = UND"},
    {"it", "Italiano", "IT", "🇮🇹", false, "Lingua", "Cerca file…  spazio = E"},
    {"nl", "Nederlands", "NL", "🇳🇱", false, "Taal", "Bestanden zoeken…  spatie = EN"},
    {"pl", "Polski", "PL", "🇵🇱", false, "Język", "Szukaj plików…  spacja = ORAZ"},
    {"ru", "Русский", "RU", "🇷🇺", false, "Язык", "Поиск файлов…  пробел = И"},
    {"uk", "Українська", "UA", "🇺🇦", false, "Мова", "Пошук файлів…  пробіл = І"},
    {"tr", "Türkçe", "TR", "🇹🇷", false, "Dil", "Dosya ara…  boşluk = VE"},
    {"ar", "العربية", "SA", "🇸🇦", true, "اللغة", "ابحث عن ملفات…  مسافة = و"},
    {"fa", "فارسی", "IR", "🇮🇷", true, "زبان", "جستجوی فایل…  فاصله = و"},
    {"he", "עברית", "IL", "🇮🇱", true, "שפה", "חיפוש קבצים…  רווח = וגם"},
    {"hi", "हिन्दी", "IN", "🇮🇳", false, "भाषा", "फ़ाइलें खोजें…  स्पेस = और"},
    {"id", "Bahasa Indonesia", "ID", "🇮🇩", false, "Bahasa", "Cari file…  spasi = DAN"},
    {"ms", "Bahasa Melayu", "MY", "🇲🇾", false, "Bahasa", "Cari fail…  ruang = DAN"},
    {"vi", "Tiếng Việt", "VN", "🇻🇳", false, "Ngôn ngữ", "Tìm tệp…  dấu cách = VÀ"},
    {"th", "ไทย", "TH", "🇹🇭", false, "ภาษา", "ค้นหาไฟล์…  เว้นวรรค = และ"},
    {"ja", "日本語", "JP", "🇯🇵", false, "言語", "ファイルを検索…  空白で AND"},
    {"ko", "한국어", "KR", "🇰🇷", false, "언어", "파일 검색…  공백은 AND"},
    {"sv", "Svenska", "SE", "🇸🇪", false, "Språk", "Sök filer…  mellanslag = OCH"},
};

// Every key with its English text, in table order.
const std::pair<const char *, const char *> kEnglish[] = {
    {"search_ph", "Search files…  space = AND"},
    {"index", "INDEX"},
    {"memory", "MEM"},
    {"latency", "LAT"},
    {"hero_a", "One search box, "},
    {"hero_b", "everything "},
    {"hero_c", "on this computer."},
    {"hero_sub", "Works offline, instant results — files, apps, settings, clipboard, bookmarks and code in one shot."},
    {"settings", "Settings"},
    {"substring", "Substring"},
    {"wildcard", "Wildcard"},
    {"fuzzy", "Fuzzy"},
    {"empty_typing", "Start typing to search"},
    {"empty_none", "No matches"},
    {"empty_tip", "Supports substring / wildcard * ? / fuzzy initials / space = AND"},
    {"ready", "Ready"},
    {"indexing", "Indexing"},
    {"scan_waiting", "Paused — a folder or mounted disk is not answering. Waiting for it."},
    {"perm_suspect", "Disk access was lost — check which folders this account can read"},
    {"open_system", "Open settings"},
    {"all", "All"},
    {"files", "Files"},
    {"dirs", "Folders"},
    {"time_any", "Any time"},
    {"time_day", "Last 24h"},
    {"time_week", "Last 7 days"},
    {"time_month", "Last 30 days"},
    {"time_year", "Last year"},
    {"time_days", "%dd"},
    {"format", "Format"},
    {"format_clear", "Clear"},
    {"format_custom", "Custom extension"},
    {"format_selected", "%d selected"},
    {"docs", "Docs"},
    {"images", "Images"},
    {"media", "Audio/Video"},
    {"code", "Code"},
    {"archives", "Archives"},
    {"apps", "Apps"},
    {"kb_hint", "↑↓ move · ⏎ open · Shift+Ctrl+C copy path · Shift+Ctrl+R reveal"},
    {"open", "Open"},
    {"name", "Name"},
    {"path", "Path"},
    {"size", "Size"},
    {"mtime", "Modified"},
    {"reveal", "Show in folder"},
    {"copy_path", "Copy path"},
    {"trash", "Move to Trash"},
    {"scanned", "Scanned"},
    {"index_done", "Index ready · %.1fs"},
    {"scan_incomplete", "Only %llu files (last time %llu) — kept the old index. Disk access is probably revoked."},
    {"format_add", "Add"},
    {"save_failed", "The index file could not be saved — the next rebuild tries again."},
    {"root_missing", "not found"},
    {"open_failed", "No application opens this file"},
    {"rebuild", "Rebuild index"},
    {"menu_show", "Show search window"},
    {"quit", "Quit"},
    {"language", "Language"},
    {"search_lang", "Search language…"},
    {"lang_hint", "The interface switches immediately. Change it later via the globe icon."},
    {"roots_hint", "Indexed locations"},
    {"all_disks", "Index every disk"},
    {"add_folder", "Add a folder"},
    {"all_volumes", "Disks & volumes"},
    {"vol_indexed", "indexed"},
    {"vol_skipped", "skipped"},
    {"fda_warn", "Folders this account cannot read stay out of the index"},
    {"denied_warn", "%d folders were blocked by system permissions"},
    {"records", "Records"},
    {"mem_use", "Memory"},
    {"index_file", "Index file"},
    {"state", "State"},
    {"close", "Close"},
    {"fda_title", "Folders out of reach"},
    {"fda_sub", "Folders this account cannot read, mounts that do not answer"},
    {"fda_body", "Vantrel reads the file system directly, with the rights of this user account. A folder the account cannot read stays out of the index, and so does a mounted disk or network share that does not answer. To include them, give the account read access to those folders (their owner or permissions), or mount the disk again."},
    {"fda_restart", "After changing access or remounting, rebuild the index."},
    {"recheck", "Re-check"},
    {"denied_short", "blocked"},
    {"later", "Later"},
    {"hotkey", "Hot key"},
    {"hotkey_none", "no hot key"},
    {"hotkey_record", "Record"},
    {"hotkey_press", "Press the new key…"},
    {"login_start", "Start at login"},
};

// Turns the UTF-8 literals of the tables into QString at run time. QStringLiteral cannot do this
// because it takes only a literal, not a pointer from a table row.
QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// The printf placeholders of a text, in order ("%d", "%.1f", "%llu").
QStringList placeholders(const QString &text)
{
    // Accepts an optional precision, an optional l or ll, and one of d, u, f or s. Widths, flags
    // and "%%" are not recognised, so a text that uses them fails the percent count in
    // EveryTextIsPresentAndKeepsTheEnglishPlaceholders. In "%.1fs" the match is "%.1f" and the
    // last s is plain text.
    static const QRegularExpression placeholder(QStringLiteral(R"(%(?:\.\d+)?(?:ll|l)?[dufs])"));
    QStringList found;
    // Matches come from left to right, so comparing two of these lists also catches swapped
    // placeholders, not just missing ones.
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    return found;
}

// The test program's entry point gives it a private configuration folder,
// so the stored choice here is never the user's own. Each test starts
// without one.
class L10nTest : public testing::Test {
protected:
    // Removed both before and after: the first gives the test a known start even if an earlier run
    // left a value behind, the second keeps this test's choice from reaching tests outside the
    // fixture.
    void SetUp() override { settings().remove(QStringLiteral("vtl.lang")); }
    void TearDown() override { settings().remove(QStringLiteral("vtl.lang")); }

    static QSettings &settings()
    {
        // A function-local static is built on first use, which is after the entry point has set
        // the private configuration folder. At namespace scope it would be built before main() and
        // could bind to the user's own folder.
        static QSettings store(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
        return store;
    }

    // Stores the code without checking it, so tests can also plant values that L10n::current() has
    // to reject.
    static void storeLanguage(const QString &code)
    {
        settings().setValue(QStringLiteral("vtl.lang"), code);
    }
};

// --- Table shape and fixed rows -----------------------------------------------------------------

TEST_F(L10nTest, LanguagesComeInDisplayOrderWithLabelsAndFlags)
{
    const QStringList &langs = L10n::langs();
    // Fatal on purpose: the loop below uses the same index for langs() and kLanguages, and a
    // longer langs() would read past the end of the array.
    ASSERT_EQ(langs.size(), qsizetype(std::size(kLanguages)));
    EXPECT_EQ(L10n::labels().size(), langs.size());
    EXPECT_EQ(L10n::flags().size(), langs.size());
    EXPECT_EQ(L10n::rows().size(), langs.size());
    for (qsizetype i = 0; i < langs.size(); ++i) {
        const LanguageCase &want = kLanguages[i];
        SCOPED_TRACE(want.code);
        EXPECT_EQ(langs[i], u(want.code));
        EXPECT_EQ(L10n::label(langs[i]), u(want.label));
        EXPECT_EQ(L10n::flag(langs[i]), u(want.region));
        // Chains the two calls, so the region that flag() returns is shown to be one that
        // flagEmoji() can turn into a flag and not into the globe it gives for unusable input.
        EXPECT_EQ(L10n::flagEmoji(L10n::flag(langs[i])), u(want.flag));
        EXPECT_TRUE(L10n::rows().contains(langs[i]));
    }
    // A code outside the table gives an empty text, not the code itself. This differs from
    // L10n::t(), which returns an unknown key unchanged.
    EXPECT_EQ(L10n::label(QStringLiteral("xx")), QString());
    EXPECT_EQ(L10n::flag(QStringLiteral("xx")), QString());
}

TEST_F(L10nTest, KeysAndEnglishRowAreTheReferenceTexts)
{
    const QStringList &keys = L10n::keys();
    // The sizes are asserted first because keys, the English row and kEnglish are read with one
    // index. The order matters as much as the texts: a row holds no keys, so a key inserted in one
    // place only would shift every text after it.
    ASSERT_EQ(keys.size(), qsizetype(std::size(kEnglish)));
    const QStringList &english = L10n::rows().value(QStringLiteral("en"));
    ASSERT_EQ(english.size(), keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], u(kEnglish[i].first));
        EXPECT_EQ(english[i], u(kEnglish[i].second)) << "key " << kEnglish[i].first;
    }
}

TEST_F(L10nTest, EveryLanguageHasItsFixedLanguageWordAndPlaceholder)
{
    const qsizetype language = L10n::keys().indexOf(QStringLiteral("language"));
    const qsizetype searchPh = L10n::keys().indexOf(QStringLiteral("search_ph"));
    // indexOf() gives -1 for a missing key, which would then be used as an index into each row.
    ASSERT_GE(language, 0);
    ASSERT_GE(searchPh, 0);
    for (const LanguageCase &want : kLanguages) {
        SCOPED_TRACE(want.code);
        const QStringList row = L10n::rows().value(u(want.code));
        // value() returns an empty list for a code without a row, so this also stops the test
        // before it indexes into nothing.
        ASSERT_EQ(row.size(), L10n::keys().size());
        EXPECT_EQ(row[language], u(want.language));
        EXPECT_EQ(row[searchPh], u(want.searchPh));
    }
}

// A row's texts are formats for the callers' printf-style formatting: a
// missing, extra or reordered placeholder, or a stray percent sign, would
// print garbage or read the wrong argument.
TEST_F(L10nTest, EveryTextIsPresentAndKeepsTheEnglishPlaceholders)
{
    const QStringList &keys = L10n::keys();
    const QStringList &english = L10n::rows().value(QStringLiteral("en"));
    for (const QString &code : L10n::langs()) {
        const QStringList row = L10n::rows().value(code);
        ASSERT_EQ(row.size(), keys.size()) << qPrintable(code);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(qPrintable(code + QLatin1Char(' ') + keys[i]));
            EXPECT_FALSE(row[i].trimmed().isEmpty());
            // English sets the pattern: if it has "%llu … %llu", each translation must have two
            // "%llu" as well, even where its word order differs.
            const QStringList found = placeholders(row[i]);
            EXPECT_EQ(found, placeholders(english[i]));
            // Each recognised placeholder holds exactly one percent sign, so the two counts agree
            // only when no other sign is left. "50% of %d" would count two signs against one
            // match.
            EXPECT_EQ(row[i].count(QLatin1Char('%')), found.size()) << "stray percent sign";
        }
    }
}

TEST_F(L10nTest, TranslatedRowsAreTranslations)
{
    // Short words ("Format", "Code") may rightly stay the same in some
    // languages, but a row that is mostly English was never translated.
    const QStringList &english = L10n::rows().value(QStringLiteral("en"));
    for (const QString &code : L10n::langs()) {
        if (code == QLatin1String("en"))
            continue;
        const QStringList row = L10n::rows().value(code);
        qsizetype same = 0;
        // The comparison adds 1 for a text identical to the English one and 0 otherwise.
        for (qsizetype i = 0; i < row.size(); ++i)
            same += row[i] == english[i];
        // The division is an integer one: with 86 keys the limit is 17, so at most 16 texts may
        // equal the English ones.
        EXPECT_LT(same, row.size() / 5) << qPrintable(code);
    }
}

TEST_F(L10nTest, NoTextNamesAnotherSystemsThings)
{
    // The program runs on the Linux desktop: no text in any language names
    // the keys, the file manager, the settings or the computer of another
    // system, in any case and inflected ("Macu", "Finderze").
    const char *const forbidden[] = {
        "Mac",       // also "macOS" below, in any case
        "macOS",
        "Finder",
        "访达",      // the file manager's Chinese name
        "⌘", "⌥", "⇧", // Command, Option and Shift as that system draws them
        "System Settings",
        "Systemeinstellungen",
        "Spotlight",
        "Full Disk Access",
    };
    for (const QString &code : L10n::langs()) {
        const QStringList row = L10n::rows().value(code);
        for (qsizetype i = 0; i < row.size(); ++i) {
            for (const char *word : forbidden) {
                // This is a plain substring test without word boundaries, so it catches inflected
                // forms but also unrelated words: the Polish "informacja" contains "mac" and would
                // fail. The English row is checked too.
                EXPECT_FALSE(row[i].contains(u(word), Qt::CaseInsensitive))
                    << qPrintable(code) << " " << qPrintable(L10n::keys()[i]) << ": " << qPrintable(row[i]);
            }
        }
    }
}

TEST_F(L10nTest, KeysAreWrittenTheLinuxWayInTheKeyboardHint)
{
    // The hint's position is the same in each row, so it is looked up once. The key names must
    // stay in Latin letters and in this order, even in right-to-left languages.
    const int hint = L10n::keys().indexOf(QStringLiteral("kb_hint"));
    ASSERT_GE(hint, 0);
    for (const QString &code : L10n::langs()) {
        SCOPED_TRACE(qPrintable(code));
        const QString text = L10n::rows().value(code)[hint];
        EXPECT_TRUE(text.contains(QStringLiteral("Shift+Ctrl+C")));
        EXPECT_TRUE(text.contains(QStringLiteral("Shift+Ctrl+R")));
    }
}

// --- Choosing the language ------------------------------------------------------------------------

TEST_F(L10nTest, ResolveFollowsStoredChoiceThenPreferredLanguages)
{
    // An empty stored text stands for no choice made. The preferred list is in order of
    // preference, as QLocale::uiLanguages() gives it.
    struct Case {
        const char *stored;
        QStringList preferred;
        const char *expected;
    };
    // A stored value counts only if it is exactly a code. Otherwise the preferred entries are
    // tried in order, and the first usable one wins even by a loose match: zh-Hant-TW gives zh-CN
    // although en-US follows. With {"nb-NO", "de-DE"}, nb has no row, so de-DE is tried and its
    // first part gives de. When nothing fits, the answer is en.
    const Case cases[] = {
        {"", {"zh-Hant-TW", "en-US"}, "zh-CN"}, // not exactly zh-TW: any other zh is zh-CN
        {"", {"zh-TW"}, "zh-TW"},
        {"", {"zh-CN"}, "zh-CN"},
        {"", {"zh-Hant-HK"}, "zh-CN"},
        {"", {"zh-HK"}, "zh-CN"},
        {"", {"zh"}, "zh-CN"},
        {"", {"pt-PT"}, "pt-BR"},
        {"", {"pt"}, "pt-BR"},
        {"", {"pt-BR"}, "pt-BR"},
        {"", {"de-DE"}, "de"},
        {"", {"de-CH"}, "de"},
        {"", {"en-GB"}, "en"},
        {"", {"es-419"}, "es"},
        {"", {"sv-Latn-SE"}, "sv"},
        {"", {"nb-NO", "de-DE"}, "de"}, // a language outside the table is passed over
        {"", {"C", "he-IL"}, "he"},
        {"", {"nb-NO", "C"}, "en"},
        {"", {}, "en"},
        {"", {"", "fr"}, "fr"},
        {"", {"DE-de"}, "en"}, // codes are matched as written
        {"fr", {"de-DE"}, "fr"},
        {"ar", {}, "ar"},
        {"zh-TW", {"zh-CN"}, "zh-TW"},
        {"xx", {"de-DE"}, "de"}, // a stored value outside the table is ignored
        {"zh", {"ja-JP"}, "ja"}, // the stored value is taken only when it is a code itself
        {"pt", {}, "en"},
        {"de-DE", {}, "en"},
    };
    for (const Case &c : cases) {
        // The inner parentheses are needed: they join " / " to a std::string first. Without them
        // the expression would begin by adding two char pointers, which does not compile.
        SCOPED_TRACE(c.stored + (" / " + c.preferred.join(QLatin1Char(',')).toStdString()));
        EXPECT_EQ(L10n::resolve(u(c.stored), c.preferred), u(c.expected));
    }
}

TEST_F(L10nTest, CurrentUsesAValidStoredChoice)
{
    for (const QString &code : L10n::langs()) {
        storeLanguage(code);
        // Each round changes the stored value within one process, so an answer remembered from an
        // earlier call would fail from the second language on.
        EXPECT_EQ(L10n::current(), code);
    }
}

TEST_F(L10nTest, CurrentIgnoresAnInvalidStoredChoiceAndKeepsIt)
{
    // Computed from the languages of the machine running the test, so the expectation holds under
    // any locale. SetUp() has removed the stored choice, so current() must arrive at the same
    // answer.
    const QString fallback = L10n::resolve(QString(), QLocale::system().uiLanguages());
    EXPECT_EQ(L10n::current(), fallback);
    ASSERT_TRUE(L10n::langs().contains(fallback));

    for (const char *stored : {"xx", "", "EN", "zh", "de-DE"}) {
        SCOPED_TRACE(stored);
        storeLanguage(u(stored));
        EXPECT_EQ(L10n::current(), fallback);
        // Reading must neither delete nor replace the value it could not use. "EN", "zh" and
        // "de-DE" resemble real codes but, being stored values, are not normalised.
        EXPECT_EQ(settings().value(QStringLiteral("vtl.lang")).toString(), u(stored));
    }
}

TEST_F(L10nTest, CurrentSeesAChoiceWrittenThroughAnotherSettingsObject)
{
    {
        // The inner scope destroys the writer before the lookup, and its destructor writes pending
        // changes out. The language is then changed a second time, to show that a text already
        // looked up is not kept from the first.
        QSettings writer(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
        writer.setValue(QStringLiteral("vtl.lang"), QStringLiteral("ko"));
    }
    EXPECT_EQ(L10n::current(), QStringLiteral("ko"));
    EXPECT_EQ(L10n::t(QStringLiteral("language")), u("언어"));
    {
        QSettings writer(QStringLiteral("Vantrel"), QStringLiteral("Vantrel"));
        writer.setValue(QStringLiteral("vtl.lang"), QStringLiteral("sv"));
    }
    EXPECT_EQ(L10n::t(QStringLiteral("language")), u("Språk"));
}

// Also run as a child process by CurrentFallsBackToTheSystemLanguages, which
// reads the answer from the line this prints.
TEST_F(L10nTest, CurrentIsAlwaysOneOfTheCodes)
{
    const QString code = L10n::current();
    EXPECT_TRUE(L10n::langs().contains(code)) << qPrintable(code);
    // The semicolon marks the end of the code for the parent's pattern, which has to find it among
    // the test framework's own output. No code contains one.
    std::printf("current=%s;\n", qPrintable(code));
}

// The system's preferred languages come from the environment (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG), which Qt reads once per process; each case
// therefore asks a fresh copy of this program, with no stored choice.
TEST_F(L10nTest, CurrentFallsBackToTheSystemLanguages)
{
    // LANGUAGE holds a colon-separated list of preferences, while LC_ALL names a single locale.
    // Each row sets one of them and leaves the other empty.
    struct Case {
        const char *language;
        const char *lcAll;
        const char *expected;
    };
    const Case cases[] = {
        {"zh_TW:en_US", "", "zh-TW"},
        {"", "zh_HK.UTF-8", "zh-CN"},
        {"", "pt_PT.UTF-8", "pt-BR"},
        {"nb_NO:de_DE", "", "de"},
        {"", "es_MX.UTF-8", "es"},
        {"", "C", "en"},
    };
    static const QRegularExpression answer(QStringLiteral("current=([^;]*);"));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " / " + c.lcAll);
        // The child starts from the full environment so that it keeps whatever it needs to run,
        // such as library paths. All four language variables are then overwritten, so the
        // machine's own locale cannot decide a case.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANGUAGE"), u(c.language));
        env.insert(QStringLiteral("LC_ALL"), u(c.lcAll));
        env.insert(QStringLiteral("LC_MESSAGES"), QString());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        QProcess child;
        child.setProcessEnvironment(env);
        // /proc/self/exe leads to the running test program whatever its path or working folder.
        // The filter limits the child to one test; without it the child would run this test too
        // and start children of its own without end.
        child.start(QStringLiteral("/proc/self/exe"),
                    {QStringLiteral("--gtest_filter=L10nTest.CurrentIsAlwaysOneOfTheCodes")});
        // The wait has no time limit, so a slow machine does not fail the test. It also returns
        // false if the child could not be started.
        ASSERT_TRUE(child.waitForFinished(-1));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << qPrintable(out);
        // The exit code alone is not enough: if the filtered test were renamed, the child could
        // run nothing and still succeed. The pattern would then find no answer, and the empty
        // capture fails here.
        EXPECT_EQ(answer.match(out).captured(1), u(c.expected)) << qPrintable(out);
    }
}

// --- Lookup ------------------------------------------------------------------------------------------

TEST_F(L10nTest, LookupFollowsTheCurrentLanguage)
{
    for (const LanguageCase &lang : kLanguages) {
        SCOPED_TRACE(lang.code);
        storeLanguage(u(lang.code));
        EXPECT_EQ(L10n::t(QStringLiteral("language")), u(lang.language));
        EXPECT_EQ(L10n::t(QStringLiteral("search_ph")), u(lang.searchPh));
        const QStringList row = L10n::rows().value(u(lang.code));
        // Goes through the whole row and not just the two fixed texts, so a key mapped to its
        // neighbour's text is noticed in each language.
        for (qsizetype i = 0; i < L10n::keys().size(); ++i)
            EXPECT_EQ(L10n::t(L10n::keys()[i]), row[i]);
    }
}

TEST_F(L10nTest, UnknownKeyIsShownAsItselfInEveryLanguage)
{
    for (const QString &code : L10n::langs()) {
        storeLanguage(code);
        // The last two are near misses: "Language" differs from a real key in case, and "search_ph
        // " by a trailing space. Both must come back unchanged, so keys are neither folded nor
        // trimmed.
        for (const char *key : {"no_such_key", "", "Language", "search_ph "}) {
            SCOPED_TRACE(qPrintable(code + QStringLiteral(" '") + u(key) + QLatin1Char('\'')));
            EXPECT_EQ(L10n::t(u(key)), u(key));
        }
    }
}

TEST_F(L10nTest, LookupsFromManyThreadsAgree)
{
    // The choice is stored before any thread starts and stays untouched while they run, so each
    // lookup has one right answer.
    storeLanguage(QStringLiteral("ja"));
    const QStringList expected = L10n::rows().value(QStringLiteral("ja"));
    constexpr int kThreads = 8;
    // One counter per thread, each written by its own thread alone, so no lock is needed. A
    // std::vector<bool> would not do here, as it packs neighbouring elements into shared bytes.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        // n is copied because the loop changes it while the threads run. The rest is captured by
        // reference and must outlive the threads, which the joins below ensure.
        threads.emplace_back([&, n] {
            for (int round = 0; round < 20; ++round)
                for (qsizetype i = 0; i < L10n::keys().size(); ++i)
                    mismatches[n] += L10n::t(L10n::keys()[i]) != expected[i];
        });
    }
    // Joining comes before the counters are read. It makes the threads' writes visible here, and
    // destroying a std::thread that is still joinable would end the program.
    for (auto &thread : threads)
        thread.join();
    for (int n = 0; n < kThreads; ++n)
        EXPECT_EQ(mismatches[n], 0) << "thread " << n;
}

// --- Flags and direction -------------------------------------------------------------------------

TEST(L10nFlagEmoji, TurnsRegionLettersIntoRegionalIndicators)
{
    struct Case {
        const char *region;
        const char *expected;
    };
    // Each letter A to Z, in either case, moves to the same place in the block starting at
    // U+1F1E6: U is 20 letters after A and gives U+1F1FA, S is 18 after and gives U+1F1F8. One
    // unusable character anywhere, or an empty text, turns the whole result into the globe, so
    // "U1" does not yield half a flag.
    const Case cases[] = {
        {"US", "🇺🇸"},
        {"us", "🇺🇸"},
        {"uS", "🇺🇸"},
        {"AZ", "🇦🇿"},
        {"E", "🇪"},         // no length rule: one letter, one indicator
        {"EUR", "🇪🇺🇷"},     // three letters, three indicators
        {"", "🌐"},
        {"U1", "🌐"},
        {"1U", "🌐"},
        {"U ", "🌐"},
        {"U-S", "🌐"},
        {"ÜS", "🌐"},
        {"U\xF0\x9D\x90\x80", "🌐"}, // U+1D400, a letter outside the basic plane
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.region);
        EXPECT_EQ(L10n::flagEmoji(u(c.region)), u(c.expected));
    }
}

TEST(L10nDirection, ArabicPersianAndHebrewAreRightToLeft)
{
    for (const LanguageCase &lang : kLanguages)
        EXPECT_EQ(L10n::isRTL(u(lang.code)), lang.rightToLeft) << lang.code;
    // The code must match exactly: "AR" and "he-IL" count as left to right although their
    // languages are not. Callers therefore need to pass a code from the table, such as the one
    // L10n::current() returns, and not a system locale name.
    for (const char *code : {"", "xx", "AR", "he-IL"})
        EXPECT_FALSE(L10n::isRTL(u(code))) << code;
}

} // namespace
