#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "Models/EventType.h"
#include "Models/LinkWording.h"
#include "Views/Components/StatusBadgeAppearance.h"
#include "Views/Components/StatusIconAppearance.h"
#include "Views/Components/Symbols.h"

namespace tesmar {
namespace {

TEST(Symbols, EveryTableEntryIsAGlyphOfTheInstalledFont)
{
    ASSERT_TRUE(Symbols::ensureFontLoaded()) << "Material Icons font missing (scripts/deps installs it)";
    for (const Symbols::Entry &entry : Symbols::table())
        EXPECT_TRUE(Symbols::fontHasGlyph(entry.codepoint)) << entry.name << " -> " << entry.glyphName;
}

TEST(Symbols, TableIsSortedWithoutDuplicatesSoLookupsFindEveryName)
{
    const auto table = Symbols::table();
    ASSERT_FALSE(table.empty());
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(qstrcmp(table[i - 1].name, table[i].name), 0) << table[i - 1].name << " / " << table[i].name;
    for (const Symbols::Entry &entry : table) {
        const QString name = QString::fromLatin1(entry.name);
        EXPECT_TRUE(Symbols::has(name)) << entry.name;
        EXPECT_EQ(Symbols::codepoint(name), entry.codepoint) << entry.name;
    }
    EXPECT_FALSE(Symbols::has(QStringLiteral("no.such.symbol")));
    EXPECT_FALSE(Symbols::has(QString()));
    EXPECT_EQ(Symbols::codepoint(QStringLiteral("wifi.slash.extra")), std::nullopt);
}

// The font package ships the ligature-to-code-point map: each entry's code point must be the one
// of the glyph it names, so an icon never silently shows a different picture.
TEST(Symbols, CodePointsMatchTheFontsOwnGlyphNames)
{
    QFile map(QStringLiteral("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"));
    if (!map.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "glyph name map not installed";
    QHash<QString, char32_t> codepoints;
    const QRegularExpression line(QStringLiteral("^\\s*\"([a-z0-9_]+)\":\\s*([0-9a-f]+)"));
    while (!map.atEnd()) {
        const auto match = line.match(QString::fromUtf8(map.readLine()));
        if (match.hasMatch())
            codepoints.insert(match.captured(1), match.captured(2).toUInt(nullptr, 16));
    }
    ASSERT_GT(codepoints.size(), 1000);
    for (const Symbols::Entry &entry : Symbols::table()) {
        const QString glyph = QString::fromLatin1(entry.glyphName);
        ASSERT_TRUE(codepoints.contains(glyph)) << entry.glyphName;
        EXPECT_EQ(codepoints.value(glyph), entry.codepoint) << entry.name;
    }
}

TEST(Symbols, NamesOfEventsAndStatusIndicatorsResolve)
{
    for (const EventType type : EnumCases<EventType>::values) {
        EXPECT_TRUE(Symbols::has(icon(type))) << icon(type).toStdString();
        for (const ConnectionType link : EnumCases<ConnectionType>::values)
            EXPECT_TRUE(Symbols::has(LinkWording::eventIcon(type, link))) << LinkWording::eventIcon(type, link).toStdString();
    }
    for (const auto status : EnumCases<AppState::NetworkStatus>::values) {
        EXPECT_TRUE(Symbols::has(StatusBadgeAppearance::iconFor(status)));
        EXPECT_TRUE(Symbols::has(StatusIconAppearance::forStatus(status, true).glyph));
    }
    // The menu-bar item's three symbols.
    for (const char *name : {"waveform.path", "waveform.path.badge.minus", "waveform.badge.exclamationmark"})
        EXPECT_TRUE(Symbols::has(QString::fromLatin1(name))) << name;
}

// Every dotted symbol name written in the interface sources is in the table. A name counts as a
// symbol when its first word is one the table uses ("wifi.", "chart.", "arrow.", ...), which
// leaves out file names and D-Bus names.
TEST(Symbols, EveryDottedSymbolNameInTheInterfaceSourcesResolves)
{
    QSet<QString> firstWords;
    for (const Symbols::Entry &entry : Symbols::table()) {
        const QString name = QString::fromLatin1(entry.name);
        if (name.contains(QLatin1Char('.')))
            firstWords.insert(name.section(QLatin1Char('.'), 0, 0));
    }
    const QRegularExpression literal(QStringLiteral("\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)+)\""));
    int checked = 0;
    for (const char *folder : {"/src/Views", "/src/Models", "/src/App"}) {
        QDirIterator it(QStringLiteral(TESMAR_SOURCE_DIR) + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
            QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString source = QString::fromUtf8(file.readAll());
            auto matches = literal.globalMatch(source);
            while (matches.hasNext()) {
                const QString name = matches.next().captured(1);
                if (!firstWords.contains(name.section(QLatin1Char('.'), 0, 0)))
                    continue;
                ++checked;
                EXPECT_TRUE(Symbols::has(name)) << name.toStdString() << " in " << path.toStdString();
            }
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(Symbols, PixmapsAreRenderedForTheDevicePixelRatio)
{
    const QPixmap pixmap = Symbols::pixmap(QStringLiteral("wifi"), 16, Qt::black, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
    const QImage image = pixmap.toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_GT(inked, 50); // the glyph is drawn, not a blank square

    const QIcon icon = Symbols::icon(QStringLiteral("wifi"), 16, Qt::black);
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(QSize(24, 24), 2.0).isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(22, 22)));
    // Absurd sizes are clamped, never a huge allocation or a crash.
    EXPECT_EQ(Symbols::pixmap(QStringLiteral("wifi"), -5, Qt::black, 1.0).size(), QSize(1, 1));
}

} // namespace
} // namespace tesmar
