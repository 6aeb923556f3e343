// File-type icons: one cache entry per key, keys made from the name.

#include "ui/IconCache.h"
#include "support.h"

#include <gtest/gtest.h>

using widgettest::hit;

TEST(IconCache, KeysComeFromTheNameNotThePath)
{
    const struct {
        const char *name;
        bool isDir;
        const char *key;
    } cases[] = {
        {"A.PDF", false, ".pdf"},
        {"b.pdf", false, ".pdf"},
        {"archive.tar.gz", false, ".gz"},
        {"Makefile", false, "."},
        {"trailing.", false, "."},      // a name ending in a dot has no extension
        {".profile", false, "."},       // the leading dot of a hidden file is not one
        {".config.json", false, ".json"},
        {"photo.HeIc", false, ".heic"},
        {"Reports.v2", true, "/dir"},   // folders share one icon, whatever their name
        {"Vantrel.app", true, "/dir"},
        {"plain", true, "/dir"},
    };
    for (const auto &c : cases) {
        // The path has an extension of its own that must not count.
        const SearchHit h = hit(1, QString::fromUtf8(c.name), QStringLiteral("/x.y/") + QString::fromUtf8(c.name), c.isDir);
        EXPECT_EQ(IconCache::key(h).toStdString(), c.key) << c.name;
    }
}

TEST(IconCache, SameExtensionInAnyCaseSharesOneEntry)
{
    IconCache &cache = IconCache::shared();
    const QIcon upper = cache.icon(hit(1, QStringLiteral("A.PDF")));
    const qsizetype entries = cache.keys().size();
    const QIcon lower = cache.icon(hit(2, QStringLiteral("b.pdf")));
    EXPECT_EQ(cache.keys().size(), entries);
    EXPECT_TRUE(cache.keys().contains(QStringLiteral(".pdf")));
    EXPECT_EQ(upper.cacheKey(), lower.cacheKey());
}

TEST(IconCache, NamesWithoutExtensionGetTheGenericIconUnderDot)
{
    IconCache &cache = IconCache::shared();
    const QIcon makefile = cache.icon(hit(1, QStringLiteral("Makefile")));
    const QIcon dotted = cache.icon(hit(2, QStringLiteral("notes.")));
    EXPECT_TRUE(cache.keys().contains(QStringLiteral(".")));
    EXPECT_EQ(makefile.cacheKey(), dotted.cacheKey());
    EXPECT_EQ(makefile.name(), IconCache::genericIconName());
}

TEST(IconCache, UnknownExtensionGetsTheGenericIconUnderItsOwnKey)
{
    IconCache &cache = IconCache::shared();
    const QIcon icon = cache.icon(hit(1, QStringLiteral("thing.zzqvx")));
    EXPECT_TRUE(cache.keys().contains(QStringLiteral(".zzqvx")));
    EXPECT_EQ(icon.name(), IconCache::genericIconName());
}

TEST(IconCache, DirectoriesGetTheFolderIconEvenWithAnExtension)
{
    IconCache &cache = IconCache::shared();
    const QIcon icon = cache.icon(hit(1, QStringLiteral("Photos.pdf"), {}, true));
    EXPECT_TRUE(cache.keys().contains(QStringLiteral("/dir")));
    EXPECT_EQ(icon.name(), IconCache::folderIconName());
    EXPECT_NE(icon.cacheKey(), cache.icon(hit(2, QStringLiteral("x.pdf"))).cacheKey());
}

TEST(IconCache, KnownTypesComeFromTheMimeDatabaseAndTheTheme)
{
    // The theme has an icon for images; the generic one is not used for them.
    const QIcon png = IconCache::shared().icon(hit(1, QStringLiteral("beach.png")));
    EXPECT_FALSE(png.isNull());
    EXPECT_NE(png.name(), IconCache::genericIconName());
}
