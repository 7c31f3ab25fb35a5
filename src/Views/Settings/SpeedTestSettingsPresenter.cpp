#include "Views/Settings/SpeedTestSettingsPresenter.h"

#include "Views/Components/ThemeColors.h"

namespace tesmar {

using namespace SettingsItems;
using SettingValidation::TextKind;

QString SpeedTestSettingsPresenter::intervalText(qint64 minutes)
{
    if (minutes > 59)
        return QString::number(minutes / 60) + QStringLiteral(" hr");
    return QString::number(minutes) + QStringLiteral(" min");
}

SettingsPageModel SpeedTestSettingsPresenter::present(const AppSettings &s, const TextDrafts &drafts)
{
    SettingsPageModel page;
    auto &items = page.items;
    items.push_back(sectionHeader(QStringLiteral("Speed Test"), QStringLiteral("speedometer")));
    items.push_back(row(QStringLiteral("speedTestScheduleEnabled"), QStringLiteral("Scheduled Tests"),
        QStringLiteral("Automatically run speed tests at regular intervals"), toggle(&AppSettings::speedTestScheduleEnabled, s)));
    SettingControlModel interval = slider(&AppSettings::speedTestIntervalMinutes, s, QString(), 120, sliderLabelWidth);
    interval.valueText = intervalText(s.speedTestIntervalMinutes);
    SettingsItemModel intervalRow = row(QStringLiteral("speedTestIntervalMinutes"), QStringLiteral("Test Interval"),
        QStringLiteral("How often to run scheduled speed tests"), interval);
    intervalRow.visible = s.speedTestScheduleEnabled;
    items.push_back(intervalRow);
    items.push_back(row(QStringLiteral("speedTestAfterDegradation"), QStringLiteral("Test After Degradation"),
        QStringLiteral("Automatically run speed test when a dip is detected"), toggle(&AppSettings::speedTestAfterDegradation, s)));
    items.push_back(notActedOnNote(QStringLiteral("notActedOnNote"),
        QStringLiteral("Scheduled Tests and Test After Degradation are recorded but not acted on: every speed test is one "
                       "you start.")));
    SettingsItemModel note;
    note.kind = SettingsItemModel::Kind::note;
    note.key = QStringLiteral("dataNote");
    note.icon = QStringLiteral("exclamationmark.triangle");
    note.color = ThemeColors::textSecondary();
    note.description = QStringLiteral("Each speed test uses approximately 25 MB (download) + 1 MB (upload) of data.");
    items.push_back(note);
    items.push_back(divider(QStringLiteral("divider-schedule")));

    items.push_back(sectionHeader(QStringLiteral("Endpoints"), QStringLiteral("link")));
    items.push_back(caption(QStringLiteral("endpointsCaption"),
        QStringLiteral("Speed tests use Cloudflare's speed test infrastructure by default.")));
    items.push_back(row(QStringLiteral("speedTestDownloadURL"), QStringLiteral("Download URL"),
        QStringLiteral("URL for download speed measurement"),
        textField(&AppSettings::speedTestDownloadURL, QStringLiteral("speedTestDownloadURL"), s, drafts, QStringLiteral("URL"),
            TextKind::webAddress, 250)));
    items.push_back(row(QStringLiteral("speedTestUploadURL"), QStringLiteral("Upload URL"),
        QStringLiteral("URL for upload speed measurement"),
        textField(&AppSettings::speedTestUploadURL, QStringLiteral("speedTestUploadURL"), s, drafts, QStringLiteral("URL"),
            TextKind::webAddress, 250)));
    return page;
}

} // namespace tesmar
