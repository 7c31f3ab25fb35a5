#include "State/StoredSettings.h"

#include <cmath>
#include <ctime>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Models/RetentionInForce.h"
#include "Platform/BackgroundTask.h"
#include "Platform/IniDocument.h"
#include "Platform/UserDefaults.h"
#include "Utilities/SteadyClock.h"

namespace tesmar {

namespace {

void log(const QString &line) { QTextStream(stdout) << "[Settings] " << line << Qt::endl; }

// What a save came to: whether it was stored, and if not why; and, when what the file held could
// not be read, where the file as it was is kept and what of it is there alone.
struct Stored {
    bool saved = false;
    QString problem;
    StoredSettings::Kept kept;
};

// What a reading of the entry found. `withFileProblem`: a file that cannot be used is said with
// why (else it was said where the file was looked at). A document that cannot be parsed is said
// with where in the file its reader stopped.
AppSettingsInspection inspect(const UserDefaults::Entry &stored, bool withFileProblem)
{
    if (stored.bytes) {
        AppSettingsInspection found = AppSettingsInspection::ofDocument(*stored.bytes);
        if (found.problemAt >= 0) {
            if (const auto spot = IniDocument(stored.fileText).spotOf(QLatin1String(StoredSettings::key), found.problemAt)) {
                // The line as the user sees it in an editor, cut around the place.
                constexpr qsizetype shownBefore = 24;
                constexpr qsizetype shownAfter = 8;
                QString near = spot->before.size() > shownBefore ? QStringLiteral("\u2026") + spot->before.right(shownBefore)
                                                                  : spot->before;
                near += spot->after.size() > shownAfter ? spot->after.left(shownAfter) + QStringLiteral("\u2026") : spot->after;
                found.problem = QStringLiteral("line %1, near \u201c%2\u201d: %3").arg(spot->line).arg(near, found.problem);
            }
        }
        return found;
    }
    // An entry that holds no bytes at all: as unreadable as a broken document.
    if (stored.present)
        return AppSettingsInspection::unreadable(QStringLiteral("not a document"));
    // Whatever a file that cannot be used holds may be the user's settings: as unreadable as a
    // broken document.
    if (stored.fileState == UserDefaults::FileState::unusable)
        return AppSettingsInspection::unreadable(withFileProblem ? stored.problem : QString());
    return AppSettingsInspection::nothingStored();
}

// The members a document that cannot be parsed (a hand edit left a comma, a quote) still shows one
// by one: each written "name": value with a value of its own (a number, true, false or a text); of
// a name written twice, the last. Only the settings' own members.
QJsonObject membersStillShown(const QByteArray &broken)
{
    static const QRegularExpression member(QStringLiteral(
        R"re("([A-Za-z][A-Za-z0-9]*)"\s*:\s*(-?[0-9]+(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?|true|false|"(?:[^"\\]|\\.)*"))re"));
    const QStringList names = AppSettings::memberNames();
    QJsonObject shown;
    for (const QRegularExpressionMatch &m : member.globalMatch(QString::fromUtf8(broken))) {
        if (!names.contains(m.captured(1)))
            continue;
        const QJsonArray value = QJsonDocument::fromJson(QByteArray("[") + m.captured(2).toUtf8() + "]").array();
        if (value.size() == 1)
            shown.insert(m.captured(1), value.at(0));
    }
    return shown;
}

// What the kept copy holds that the document written does not ("dataRetentionDays 365"), but for
// the members the save changed (`changed`: the user's choice now).
QStringList onlyInKeptCopy(const QJsonObject &kept, const QJsonObject &written, const QStringList &changed)
{
    QStringList only;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (written.value(it.key()) == it.value() || changed.contains(it.key()))
            continue;
        const QByteArray value = QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact);
        only << it.key() + QLatin1Char(' ') + QString::fromUtf8(value.sliced(1).chopped(1));
    }
    return only;
}

// Writes `members` of `settings` onto the document stored when the write has its turn, and the
// first run's mark when there is one (see StoredSettings::save). Waits for the turn until `giveUp`.
Stored storeMembers(UserDefaults &file, const AppSettings &settings, const QStringList &members,
    std::optional<qint64> firstRunHistory, const std::function<bool()> &giveUp = {})
{
    Stored outcome;
    if (!settings.isFinite()) {
        log(QStringLiteral("Not saved: a number is not finite"));
        outcome.problem = QStringLiteral("a number is not finite");
        return outcome;
    }
    const QLatin1String retention("dataRetentionDays");
    const QLatin1String mark(AppSettings::firstRunHistoryMember);
    const QJsonObject values = settings.toJson();
    StoredSettings::Kept kept;
    const auto onto = [&](const UserDefaults::Entry &stored) {
        UserDefaults::Update update;
        const AppSettingsInspection found = inspect(stored, true);
        QJsonObject document;
        if (found.readable) {
            document = QJsonDocument::fromJson(*stored.bytes).object();
        } else {
            // Nothing that can be read is stored: the save builds on the settings in force, those
            // given (what the window shows), never on the defaults. No retention is in force
            // then, so one is stored only when it is named. What could not be read is kept
            // beside the new file, not lost.
            document = values;
            document.remove(retention);
            if (found.stored) {
                update.keepFormer = true;
                update.why = kept.why = found.problem;
            }
        }
        for (const QString &name : members) {
            if (values.contains(name))
                document.insert(name, values.value(name));
        }
        if (firstRunHistory)
            document.insert(mark, *firstRunHistory);
        else if (members.contains(retention))
            document.remove(mark);
        if (update.keepFormer) {
            kept.retentionSaved = document.contains(retention);
            kept.onlyThere = stored.bytes ? onlyInKeptCopy(membersStillShown(*stored.bytes), document, members) : QStringList();
        }
        update.bytes = QJsonDocument(document).toJson(QJsonDocument::Compact);
        return update;
    };
    // Saved over a file that is no settings file at all only when the user changed a setting (it is
    // kept beside the new one), never by a first run. Onto the document as stored at the write,
    // also when another session's Tesmar saves at once.
    const UserDefaults::IfUnusable ifUnusable = firstRunHistory ? UserDefaults::IfUnusable::keep : UserDefaults::IfUnusable::replace;
    const UserDefaults::Written written = file.update(QLatin1String(StoredSettings::key), onto, ifUnusable, giveUp);
    outcome.saved = written.stored;
    outcome.problem = written.problem;
    if (!written.keptAs.isEmpty()) {
        outcome.kept = std::move(kept);
        outcome.kept.keptAs = written.keptAs;
    }
    return outcome;
}

// Whether it was stored; why not in `problem`, when given.
bool said(const Stored &outcome, QString *problem)
{
    if (!outcome.saved && problem)
        *problem = outcome.problem;
    return outcome.saved;
}

double seconds(const timespec &t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }

} // namespace

bool StoredSettings::Look::Entry::operator==(const Entry &o) const
{
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size
        && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
        && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

StoredSettings::Look StoredSettings::look(const QString &path)
{
    const auto entryOf = [](const struct stat &st) {
        Look::Entry e;
        e.exists = true;
        e.device = st.st_dev;
        e.inode = st.st_ino;
        e.size = st.st_size;
        e.modified = st.st_mtim;
        e.changed = st.st_ctim;
        return e;
    };
    Look found;
    struct stat st {};
    const QByteArray file = QFile::encodeName(path);
    if (::stat(file.constData(), &st) == 0)
        found.file = entryOf(st);
    if (::lstat(file.constData(), &st) == 0)
        found.entry = entryOf(st);
    if (::lstat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st) == 0)
        found.folder = entryOf(st);
    return found;
}

bool StoredSettings::settled(const Look &look) const
{
    // A change made from now on stamps the file with the time now: only a stamp that is (about) now
    // could be left as it is. One further away, either way, is not: a stamp dated ahead (written
    // while the clock ran ahead, or before it was set back) is as settled as an old one.
    const double now = secondsSince1970(clock_.now());
    const auto apart = [&](const timespec &stamp) { return std::abs(now - seconds(stamp)) >= 2.0; };
    const auto old = [&](const Look::Entry &e) { return !e.exists || (apart(e.modified) && apart(e.changed)); };
    return old(look.file) && old(look.entry) && old(look.folder);
}

StoredSettings::StoredSettings(QObject *parent) : StoredSettings(Options{}, parent) {}

StoredSettings::StoredSettings(Options options, QObject *parent)
    : QObject(parent), path_(options.filePath.isEmpty() ? UserDefaults::standardFilePath() : options.filePath),
      clock_(options.clock ? *options.clock : SystemTimeProvider::shared())
{
    saves_.setMaxThreadCount(1);
    // Looked at before it is read: a change made while it is read is seen at the next look.
    looked_ = look(path_);
    lookSettled_ = settled(looked_);
    current_ = readAndSay();
    if (options.checkIntervalMs <= 0)
        return;
    // Seconds are soon enough: the timer may be merged with the system's other wake-ups.
    timer_.setTimerType(Qt::VeryCoarseTimer);
    timer_.setInterval(options.checkIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    timer_.start();
}

StoredSettings::~StoredSettings()
{
    // A save still waiting for its turn then (held by another program) waits at most as long again.
    giveUpAt_->store(steadyMs() + UserDefaults::turnWaitMs);
    saves_.waitForDone();
}

bool StoredSettings::check(bool force)
{
    const Look now = look(path_);
    // Settled now too: a stamp dated ahead that the clock has caught up with could be given again.
    const bool nowSettled = settled(now);
    if (!force && lookSettled_ && nowSettled && now == looked_)
        return false;
    looked_ = now;
    lookSettled_ = nowSettled;
    AppSettingsInspection read = readAndSay();
    if (read == current_)
        return false;
    current_ = std::move(read);
    emit changed();
    return true;
}

AppSettingsInspection StoredSettings::readAndSay()
{
    AppSettingsInspection found = read(UserDefaults(path_));
    QStringList lines;
    if (found.stored && !found.readable && !found.problem.isEmpty())
        lines << QStringLiteral("The settings stored in ") + path_ + QStringLiteral(" cannot be read (") + found.problem
                + QLatin1Char(')');
    // The retention never takes its default: one that is not stored, or cannot be used, deletes
    // nothing (RetentionInForce), and is said as that rather than among the defaults.
    const QLatin1String retention("dataRetentionDays");
    QStringList parts;
    for (const QString &f : found.fallbacks) {
        if (!f.startsWith(retention + QStringLiteral(" (")))
            parts << f;
    }
    if (!parts.isEmpty())
        lines << QStringLiteral("These stored settings cannot be used and take their defaults: ") + parts.join(QStringLiteral("; "));
    // A document may hold only some settings (written by hand, or without a retention that was
    // never chosen): the others are not wrong, only not there.
    QStringList names;
    for (const QString &name : found.absentMembers) {
        if (name != retention)
            names << name;
    }
    if (!names.isEmpty())
        lines << QStringLiteral("Not stored, so at their defaults: ") + names.join(QStringLiteral(", "));
    if (found.readable) {
        const RetentionInForce kept = RetentionInForce::of(found, std::nullopt);
        if (kept.reason == RetentionInForce::Reason::notStored || kept.reason == RetentionInForce::Reason::notValid)
            lines << QStringLiteral("No history is deleted until a data retention is chosen: ") + kept.whyKept();
    }
    const QString said = lines.join(QLatin1Char('\n'));
    if (said != said_) {
        for (const QString &line : std::as_const(lines))
            log(line);
        said_ = said;
    }
    return found;
}

void StoredSettings::save(const AppSettings &settings, const QStringList &members, Saved done)
{
    runSave(settings, members, std::nullopt, std::move(done));
}

void StoredSettings::saveForNewHistory(const AppSettings &settings, qint64 historyMark, Saved done)
{
    runSave(settings, AppSettings::memberNames(), historyMark, std::move(done));
}

void StoredSettings::runSave(const AppSettings &settings, const QStringList &members, std::optional<qint64> historyMark, Saved done)
{
    ++savesUnderWay_;
    for (const QString &member : members)
        ++membersBeingSaved_[member];
    const QString path = path_;
    const std::shared_ptr<std::atomic<qint64>> giveUpAt = giveUpAt_;
    BackgroundTask::run(
        this,
        [path, settings, members, historyMark, giveUpAt] {
            UserDefaults file(path);
            return storeMembers(file, settings, members, historyMark, [giveUpAt] {
                return steadyMs() >= giveUpAt->load();
            });
        },
        [this, members, done = std::move(done)](const Stored &outcome) {
            --savesUnderWay_;
            for (const QString &member : members) {
                if (--membersBeingSaved_[member] == 0)
                    membersBeingSaved_.remove(member);
            }
            // What was just stored is in force before the one who saved hears of it.
            check(true);
            if (!outcome.kept.keptAs.isEmpty())
                emit unreadableKept(outcome.kept);
            if (done)
                done(outcome.saved, outcome.problem);
        },
        &saves_);
}

QStringList StoredSettings::membersBeingSaved() const { return membersBeingSaved_.keys(); }

std::optional<QString> StoredSettings::writeProblem() const
{
    return UserDefaults(path_).writeProblem(UserDefaults::IfUnusable::replace);
}

std::optional<QString> StoredSettings::fileProblem() const { return UserDefaults(path_).unusableBecause(); }

AppSettingsInspection StoredSettings::read() { return read(UserDefaults()); }

AppSettingsInspection StoredSettings::read(const UserDefaults &file)
{
    // Why a file cannot be used is said where it was looked at.
    return inspect(file.entry(QLatin1String(key)), false);
}

AppSettings StoredSettings::load(const UserDefaults &file) { return read(file).settings; }

bool StoredSettings::store(const AppSettings &settings, const QStringList &members, QString *problem)
{
    UserDefaults file;
    return store(settings, members, file, problem);
}

bool StoredSettings::store(const AppSettings &settings, const QStringList &members, UserDefaults &file, QString *problem)
{
    return said(storeMembers(file, settings, members, std::nullopt), problem);
}

bool StoredSettings::storeAll(const AppSettings &settings, QString *problem)
{
    UserDefaults file;
    return storeAll(settings, file, problem);
}

bool StoredSettings::storeAll(const AppSettings &settings, UserDefaults &file, QString *problem)
{
    return said(storeMembers(file, settings, AppSettings::memberNames(), std::nullopt), problem);
}

bool StoredSettings::storeForNewHistory(const AppSettings &settings, qint64 historyMark, UserDefaults &file, QString *problem)
{
    return said(storeMembers(file, settings, AppSettings::memberNames(), historyMark), problem);
}

void StoredSettings::remove()
{
    UserDefaults file;
    remove(file);
}

void StoredSettings::remove(UserDefaults &file) { file.remove(QLatin1String(key)); }

} // namespace tesmar
