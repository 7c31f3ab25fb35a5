// The settings file's text read and changed without QSettings: what it reads is what QSettings
// reads, and a change leaves the file as QSettings itself would have written it. QSettings is the
// reference here, each time on a file name it has never seen (so it holds no copy of it).

#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QRandomGenerator>
#include <QSettings>

#include "Platform/IniDocument.h"
#include "support/TestEnvironment.h"

namespace tesmar {
namespace {

class IniDocumentTest : public testing::Test {
protected:
    // A file name QSettings has not seen in this process.
    QString freshFile() { return scratch.file(QStringLiteral("settings-%1.conf").arg(++files)); }

    QByteArray written(const QString &file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    QString withText(const QByteArray &text)
    {
        const QString file = freshFile();
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return file;
    }

    // What QSettings reads under `key` from `text`.
    QVariant qtValue(const QByteArray &text, const QString &key)
    {
        QSettings settings(withText(text), QSettings::IniFormat);
        return settings.value(key);
    }
    // What QSettings makes of `text` after `change`.
    QByteArray qtChanged(const QByteArray &text, const std::function<void(QSettings &)> &change)
    {
        const QString file = withText(text);
        {
            QSettings settings(file, QSettings::IniFormat);
            change(settings);
        }
        return written(file);
    }

    test::ScratchDir scratch;
    int files = 0;
};

// Every byte value, and the runs of them QSettings escapes in its own ways (a digit after "\0" or
// after a "\x" escape, quotes for a comma, a semicolon or an equals sign).
std::vector<QByteArray> awkwardValues()
{
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.append(static_cast<char>(i));
    std::vector<QByteArray> values = {
        QByteArray(),
        QByteArray("{\"dataRetentionDays\":30,\"pingTarget\":\"10.0.0.1\",\"note\":\"a=b; c\"}"),
        everyByte,
        QByteArray("\x00" "1a" "\x7f" "f" "\x80" "9", 7),
        QByteArray(" leading and trailing "),
        QByteArray("back\\slash \"quoted\" tab\there\nnew line"),
        QByteArray("@ByteArray(nested)"),
        QByteArray("caf\xc3\xa9 \xe4\xb8\xad"),
    };
    QRandomGenerator random(38);
    for (int i = 0; i < 50; ++i) {
        QByteArray bytes(random.bounded(1, 80), '\0');
        for (char &c : bytes)
            c = static_cast<char>(random.bounded(256));
        values.push_back(bytes);
    }
    return values;
}

TEST_F(IniDocumentTest, ReadsWhatQSettingsWritesAndWritesItAsQSettingsDoes)
{
    for (const QByteArray &value : awkwardValues()) {
        SCOPED_TRACE(value.toHex().toStdString());
        // QSettings writes it: read here as it was written.
        const QByteArray byQt = qtChanged(QByteArray(), [&](QSettings &s) {
            s.setValue(QStringLiteral("AppSettings"), value);
            s.setValue(QStringLiteral("Other"), QByteArray("x"));
        });
        EXPECT_EQ(IniDocument(byQt).bytes(QStringLiteral("AppSettings")), value);

        // Written here onto the same text: the very bytes QSettings writes.
        IniDocument mine(qtChanged(QByteArray(), [](QSettings &s) { s.setValue(QStringLiteral("Other"), QByteArray("x")); }));
        mine.setBytes(QStringLiteral("AppSettings"), value);
        EXPECT_EQ(mine.text(), byQt);
        EXPECT_EQ(qtValue(mine.text(), QStringLiteral("AppSettings")).toByteArray(), value);
    }
}

// Files as QSettings writes them and as people edit them: each change made here gives the text
// QSettings gives (for files QSettings wrote) and is read back by QSettings as meant; the other
// lines stay as they were.
TEST_F(IniDocumentTest, AChangeTouchesItsOwnLinesAloneInTheOrderQSettingsKeeps)
{
    const struct {
        const char *what;
        QByteArray text;
        bool byQSettings; // written by QSettings itself: the result is byte for byte the same
    } files[] = {
        {"nothing", "", true},
        {"another section only", "[grp]\nk=v\n", true},
        {"the key between two others", "[General]\nA=1\nZ=2\n", true},
        {"the key there already", "[General]\nAppSettings=@ByteArray(old)\nBandwidthDailyUsage=@ByteArray([])\n", true},
        {"groups after the general keys", "[General]\nA=1\n\n[grp]\nk=v\n", true},
        {"a hand-edited file", "; my settings\n[general]\n  AppSettings = \"@ByteArray(old)\" ; was\nZ=2", false},
        {"keys before any section, no last line break", "B=1", false},
        {"the key twice", "[General]\nAppSettings=@ByteArray(first)\nAppSettings=@ByteArray(second)\n", false},
        {"Windows line breaks", "[General]\r\nA=1\r\n", false},
    };
    const QByteArray value("{\"a\":1,\"b\":\"x y\"}");
    for (const auto &f : files) {
        SCOPED_TRACE(f.what);
        IniDocument set(f.text);
        set.setBytes(QStringLiteral("AppSettings"), value);
        const QByteArray qtSet = qtChanged(f.text, [&](QSettings &s) { s.setValue(QStringLiteral("AppSettings"), value); });
        if (f.byQSettings) {
            EXPECT_EQ(set.text(), qtSet);
        }
        EXPECT_EQ(qtValue(set.text(), QStringLiteral("AppSettings")).toByteArray(), value);
        EXPECT_EQ(set.bytes(QStringLiteral("AppSettings")), value);
        // Every other key reads as before.
        QSettings before(withText(f.text), QSettings::IniFormat);
        QSettings after(withText(set.text()), QSettings::IniFormat);
        for (const QString &key : before.allKeys()) {
            if (key != QStringLiteral("AppSettings")) {
                EXPECT_EQ(after.value(key), before.value(key)) << key.toStdString();
            }
        }
        EXPECT_EQ(set.text().count(QByteArray("AppSettings=")), 1) << "one line of it";

        IniDocument removed(f.text);
        removed.remove(QStringLiteral("AppSettings"));
        EXPECT_FALSE(removed.contains(QStringLiteral("AppSettings")));
        EXPECT_FALSE(qtValue(removed.text(), QStringLiteral("AppSettings")).isValid());
        if (f.byQSettings) {
            EXPECT_EQ(removed.text(), qtChanged(f.text, [](QSettings &s) { s.remove(QStringLiteral("AppSettings")); }));
        }
    }
    // A comment stays where it was.
    IniDocument edited("; my settings\n[General]\nAppSettings=@ByteArray(old)\n");
    edited.setBytes(QStringLiteral("AppSettings"), "new");
    EXPECT_EQ(edited.text(), QByteArray("; my settings\n[General]\nAppSettings=@ByteArray(new)\n"));
}

// Read as QSettings reads: blanks, quotes, comments, escapes, continued lines, the last of two
// lines of a key; a value that holds no bytes (a text, a list, a number) is none.
TEST_F(IniDocumentTest, ReadsHandWrittenValuesAsQSettingsDoes)
{
    const QByteArray texts[] = {
        "[General]\nAppSettings=  @ByteArray(x)  \n",
        "[General]\nAppSettings=\"@ByteArray( x )\" ; a comment\n",
        "[General]\nAppSettings=@ByteArray(a\\\nb)\n",
        "[General]\nAppSettings=\"@ByteArray(a\nb)\"\n",
        "[General]\nAppSettings=@ByteArray(\\101\\x41g\\x4142\\q)\n",
        "[General]\nAppSettings=@ByteArray(caf\xc3\xa9 \xe4\xb8\xad)\n",
        "[General]\nAppSettings=@ByteArray(a,b)\n",
        "[General]\nAppSettings=\"@ByteArray(a,b)\"\n",
        "[General]\nAppSettings=42\n",
        "[General]\nAppSettings=@String(text)\n",
        "AppSettings=@ByteArray(first)\n[grp]\nAppSettings=@ByteArray(grouped)\n[General]\nAppSettings=@ByteArray(last)\n",
        "\xef\xbb\xbf[General]\nAppSettings=@ByteArray(after a byte order mark)\n",
        "[%General]\nAppSettings=@ByteArray(a group named General)\n",
    };
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QVariant qt = qtValue(text, QStringLiteral("AppSettings"));
        const std::optional<QByteArray> mine = IniDocument(text).bytes(QStringLiteral("AppSettings"));
        if (qt.typeId() == QMetaType::QByteArray) {
            ASSERT_TRUE(mine);
            EXPECT_EQ(*mine, qt.toByteArray());
        } else {
            EXPECT_FALSE(mine) << "QSettings reads " << qt.typeName();
        }
        EXPECT_EQ(IniDocument(text).contains(QStringLiteral("AppSettings")), qt.isValid());
    }
}

// Where a byte of a key's value was written: the line of the file (each kind of line break counted
// once), and the line's text on either side of it, escapes and quotes as the file has them.
TEST_F(IniDocumentTest, TellsOnWhichLineAndNearWhatAByteOfAValueWasWritten)
{
    const QByteArray document("{\"a\":1,}");
    const QByteArray line = IniDocument::escapedKey(QStringLiteral("AppSettings")) + '=' + IniDocument::escapedBytes(document);
    const struct {
        const char *what;
        QByteArray text;
        qsizetype offset;
        int line;
        const char *before;
        const char *after;
    } cases[] = {
        {"as QSettings writes it", "[General]\n" + line + "\nConnectionHistory=@ByteArray([])\n", 7, 2,
         R"-(AppSettings="@ByteArray({\"a\":1,)-", R"-(})")-"},
        {"after comments and Windows line breaks", "; mine\r\n\r\n[General]\r\n" + line + "\r\n", 1, 4,
         R"-(AppSettings="@ByteArray({)-", R"-(\"a\":1,})")-"},
        {"past the end: where the bytes end", "[General]\n" + line + "\n", 99, 2, R"-(AppSettings="@ByteArray({\"a\":1,})-",
         R"-()")-"},
        {"a value continued on the next line", R"-([General]
AppSettings="@ByteArray({\"a\":\
1,})"
)-", 5, 3, "", R"-(1,})")-"},
        {"a value over lines within quotes", R"-([General]
AppSettings="@ByteArray({
\"a\":1,
})"
)-", 9, 4, "", R"-(})")-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<IniDocument::Spot> spot = IniDocument(c.text).spotOf(QStringLiteral("AppSettings"), c.offset);
        ASSERT_TRUE(spot);
        EXPECT_EQ(spot->line, c.line);
        EXPECT_EQ(spot->before, QLatin1String(c.before));
        EXPECT_EQ(spot->after, QLatin1String(c.after));
    }
    EXPECT_FALSE(IniDocument("[General]\nAppSettings=42\n").spotOf(QStringLiteral("AppSettings"), 0)) << "no bytes";
    EXPECT_FALSE(IniDocument("[General]\n" + line).spotOf(QStringLiteral("BandwidthDailyUsage"), 0)) << "no such key";
}

// A text that holds nothing but blank lines, comments (";" or "#") and the general section's header
// holds no settings of anyone's; any other line, even one QSettings passes over, is something.
TEST_F(IniDocumentTest, HoldsNothingOnlyWithBlankLinesCommentsAndAnEmptyGeneralSection)
{
    for (const QByteArray &nothing : {QByteArray(), QByteArray("\n\r\n \t\n"), QByteArray("; one\n  ;two\r\n\n"),
             QByteArray("\xef\xbb\xbf; after a byte order mark\n"), QByteArray("# a comment of another kind\n"),
             QByteArray("# Tesmar's settings\n#theme=dark\n\n  # the lab's targets go here\r\n"), QByteArray("[General]\n"),
             QByteArray("[general]"), QByteArray(" [ General ] \r\n"), QByteArray("; written by hand\n[General]\n# nothing yet\n\n")}) {
        SCOPED_TRACE(nothing.toStdString());
        EXPECT_TRUE(IniDocument(nothing).holdsNothing());
    }
    for (const QByteArray &something : {QByteArray("root:x:0:0:root:/root:/bin/bash\n"), QByteArray("; a comment\ntheme=dark"),
             QByteArray("[General]\ntheme=dark\n"), QByteArray("[Window]\n"), QByteArray("[General]\n[Window]\n"),
             QByteArray("[General] ; a comment after it\n"), QByteArray("[Generals]\n"), QByteArray("[%General]\n"),
             QByteArray("# a comment\nsize=3\n")}) {
        SCOPED_TRACE(something.toStdString());
        EXPECT_FALSE(IniDocument(something).holdsNothing());
    }
}

} // namespace
} // namespace tesmar
