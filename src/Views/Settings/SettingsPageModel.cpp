#include "Views/Settings/SettingsPageModel.h"

#include <cmath>

#include "Views/Components/ThemeColors.h"

namespace tesmar {

int SettingControlModel::sliderPosition() const
{
    const qint64 stops = range.stops();
    if (stops <= 1 || !std::isfinite(value) || range.step <= 0)
        return 0;
    const double index = std::round((value - static_cast<double>(range.minimum)) / static_cast<double>(range.step));
    if (index <= 0)
        return 0;
    if (index >= static_cast<double>(stops - 1))
        return static_cast<int>(stops - 1);
    return static_cast<int>(index);
}

const SettingsItemModel *SettingsPageModel::item(const QString &key) const
{
    for (const SettingsItemModel &i : items) {
        if (i.key == key)
            return &i;
    }
    return nullptr;
}

QStringList SettingsPageModel::visibleKeys() const
{
    QStringList keys;
    for (const SettingsItemModel &i : items) {
        if (i.visible)
            keys << i.key;
    }
    return keys;
}

namespace SettingsItems {

QString valueText(qint64 value, const QString &suffix) { return QString::number(value) + suffix; }

SettingsItemModel sectionHeader(const QString &title, const QString &icon)
{
    SettingsItemModel item;
    item.kind = SettingsItemModel::Kind::sectionHeader;
    item.key = QStringLiteral("header-") + title;
    item.title = title;
    item.icon = icon;
    item.color = ThemeColors::primaryPurple();
    return item;
}

SettingsItemModel divider(const QString &key)
{
    SettingsItemModel item;
    item.kind = SettingsItemModel::Kind::divider;
    item.key = key;
    return item;
}

SettingsItemModel caption(const QString &key, const QString &text)
{
    SettingsItemModel item;
    item.kind = SettingsItemModel::Kind::caption;
    item.key = key;
    item.description = text;
    item.color = ThemeColors::textSecondary();
    return item;
}

SettingsItemModel notActedOnNote(const QString &key, const QString &text)
{
    SettingsItemModel item;
    item.kind = SettingsItemModel::Kind::note;
    item.key = key;
    item.icon = QStringLiteral("info.circle");
    item.color = ThemeColors::textSecondary();
    item.description = text;
    return item;
}

SettingsItemModel row(const QString &key, const QString &title, const QString &description, SettingControlModel control)
{
    SettingsItemModel item;
    item.kind = SettingsItemModel::Kind::row;
    item.key = key;
    item.title = title;
    item.description = description;
    item.control = std::move(control);
    return item;
}

SettingControlModel toggle(bool AppSettings::*field, const AppSettings &settings)
{
    SettingControlModel control;
    control.kind = SettingControlModel::Kind::toggle;
    control.binding = field;
    control.checked = settings.*field;
    return control;
}

namespace {

SettingControlModel integerControl(SettingControlModel::Kind kind, qint64 AppSettings::*field, const AppSettings &settings,
    const QString &suffix)
{
    SettingControlModel control;
    control.kind = kind;
    control.binding = field;
    control.range = SettingValidation::rangeOf(field).value_or(SettingValidation::Range{});
    const qint64 value = settings.*field;
    control.value = static_cast<double>(value);
    control.valueText = valueText(value, suffix);
    control.suffix = suffix;
    control.canIncrement = value < control.range.maximum;
    control.canDecrement = value > control.range.minimum;
    return control;
}

} // namespace

SettingControlModel slider(qint64 AppSettings::*field, const AppSettings &settings, const QString &suffix,
    int sliderWidth, int labelWidth)
{
    SettingControlModel control = integerControl(SettingControlModel::Kind::slider, field, settings, suffix);
    control.controlWidth = sliderWidth;
    control.labelWidth = labelWidth;
    return control;
}

SettingControlModel stepper(qint64 AppSettings::*field, const AppSettings &settings, const QString &suffix)
{
    return integerControl(SettingControlModel::Kind::stepper, field, settings, suffix);
}

SettingControlModel textField(QString AppSettings::*field, const QString &key, const AppSettings &settings,
    const TextDrafts &drafts, const QString &placeholder, SettingValidation::TextKind kind, int width)
{
    SettingControlModel control;
    control.kind = SettingControlModel::Kind::textField;
    control.binding = field;
    control.textKind = kind;
    control.placeholder = placeholder;
    control.controlWidth = width;
    control.fitText = AppSettings().*field;
    const auto draft = drafts.find(key);
    if (draft != drafts.end()) {
        control.text = draft->second.text;
        control.invalid = true;
        control.error = draft->second.error;
    } else {
        control.text = settings.*field;
    }
    return control;
}

} // namespace SettingsItems

} // namespace tesmar
