#include "Platform/Gui/DesktopLauncher.h"

#include <algorithm>
#include <memory>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

namespace tesmar {

void DesktopLauncher::log(const QString &line) { QTextStream(stdout) << "[Desktop] " << line << Qt::endl; }

void DesktopLauncher::open(const QUrl &url, Done done, Options options) { open(url, std::move(done), nullptr, std::move(options)); }

void DesktopLauncher::open(const QUrl &url, Done done, QObject *context, Options options)
{
    // `done` runs at most once, and only while the caller's context lives (when it gave one).
    const bool guarded = context != nullptr;
    QPointer<QObject> caller(context);
    const auto reported = std::make_shared<bool>(false);
    auto report = [reported, done = std::move(done), guarded, caller](bool opened) {
        if (*reported)
            return;
        *reported = true;
        if (done && (!guarded || caller))
            done(opened);
    };

    const QString program = options.program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : options.program;
    if (program.isEmpty()) {
        const bool opened = options.fallback ? options.fallback(url) : QDesktopServices::openUrl(url);
        // From the event loop, as when the opener answers.
        QTimer::singleShot(0, QCoreApplication::instance(), [report, opened] { report(opened); });
        return;
    }

    // The application object owns the opener while it runs: a window closing meanwhile does not
    // stop it.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const QString shown = url.toDisplayString();
    QObject::connect(process, &QProcess::finished, process, [process, report, reported, shown](int code, QProcess::ExitStatus status) {
        const bool opened = status == QProcess::NormalExit && code == 0;
        // An application that kept the opener waiting was taken as opened; its end says nothing.
        if (!opened && !*reported)
            log(QStringLiteral("No application opened %1 (the desktop's opener ended with %2)")
                    .arg(shown, status == QProcess::NormalExit ? QString::number(code) : QStringLiteral("a crash")));
        report(opened);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report, shown](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        log(QStringLiteral("%1 could not be handed to the desktop: its opener did not start").arg(shown));
        report(false);
        process->deleteLater();
    });
    QTimer::singleShot(std::max(0, options.settleMs), process, [report] { report(true); });
    process->start();
}

} // namespace tesmar
