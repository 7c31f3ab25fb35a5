#pragma once

#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <QString>

#include "Models/AppSettings.h"
#include "Models/SettingValidation.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// The field of the working copy a control edits.
using SettingBinding = std::variant<std::monostate, bool AppSettings::*, qint64 AppSettings::*,
    double AppSettings::*, QString AppSettings::*>;

// The control at the trailing side of a setting row.
struct SettingControlModel {
    enum class Kind { toggle, slider, stepper, textField };

    Kind kind = Kind::toggle;
    SettingBinding binding;
    bool enabled = true;

    // Toggle.
    bool checked = false;

    // Slider and stepper: the stops, the stored value and its caption ("120 ms"). The caption
    // always shows the stored value, also one outside the range or between two stops; the slider
    // then sits at the nearest stop until the user moves it.
    SettingValidation::Range range;
    double value = 0;
    QString valueText;
    int controlWidth = 0; // slider or text field, px
    int labelWidth = 0;   // the caption's fixed width, px
    // Integer slider and stepper: the caption's unit after the number (" days").
    QString suffix;
    // A slider whose value is taken when the drag ends (keys and clicks still take it at once);
    // while it is dragged the caption shows where it is.
    bool commitsOnRelease = false;
    // Slider: false while no value is in force (the caption says so): no knob and no filled track
    // are shown, and the first move chooses one.
    bool showsValue = true;
    // Stepper: whether its buttons can move the value.
    bool canIncrement = false;
    bool canDecrement = false;

    // Text field: the text shown (the stored value, or what was typed and refused), the hint shown
    // when it is empty, and why the typed text was refused.
    QString text;
    QString placeholder;
    SettingValidation::TextKind textKind = SettingValidation::TextKind::webAddress;
    bool invalid = false;
    QString error;
    // What the field is at least wide enough to show whole: its built-in default.
    QString fitText;

    // The slider's stop for the stored value (the nearest one within the range).
    int sliderPosition() const;

    bool operator==(const SettingControlModel &) const = default;
};

// One item of an editing tab's vertical stack, or of the sidebar of the window.
struct SettingsItemModel {
    enum class Kind {
        sectionHeader,    // icon and title
        row,              // title, description and a control
        divider,
        caption,          // an explanatory line
        note,             // an icon and a caption, as one row
        shortcuts,        // the box of keyboard shortcuts
        dataLocation,     // the card that says where the history lives
        clearData,        // the "Clear All Data" button with its warning
        testNotification, // the test button with its status line
    };

    Kind kind = Kind::divider;
    // Names the item among its page's items; the widget's object name.
    QString key;
    bool visible = true;

    QString title;
    QString description;
    QString icon;
    NamedColor color;
    std::optional<SettingControlModel> control;

    // Shortcuts: keys and what they do.
    std::vector<std::pair<QString, QString>> shortcuts;

    // Data location: the folder ("~/.local/share/Tesmar/").
    // Clear data and test notification: the button's text and whether it can be pressed; the
    // caption beside it in `description` and `color`.
    QString buttonText;
    bool buttonEnabled = true;
    bool busy = false;

    bool operator==(const SettingsItemModel &) const = default;
};

// Text typed into a field and refused, with the reason; it stays in the field, marked, until a
// valid value is committed. Keyed by the field's name in the settings document ("pingTarget").
struct TextDraft {
    QString text;
    QString error;
    bool operator==(const TextDraft &) const = default;
};
using TextDrafts = std::map<QString, TextDraft>;

// An editing tab: its items in order, every conditional item included (hidden while its switch
// is off), so the widgets are built once and only updated.
struct SettingsPageModel {
    std::vector<SettingsItemModel> items;

    const SettingsItemModel *item(const QString &key) const;
    // The keys of the visible items, in order.
    QStringList visibleKeys() const;

    bool operator==(const SettingsPageModel &) const = default;
};

// Builders of the common items. Captions print the stored integer with no grouping ("10000 ms").
namespace SettingsItems {

// The value caption beside a slider, wide enough for "10000 ms", so the sliders of a tab line up.
inline constexpr int sliderLabelWidth = 72;

SettingsItemModel sectionHeader(const QString &title, const QString &icon);
SettingsItemModel divider(const QString &key);
SettingsItemModel caption(const QString &key, const QString &text);
// The line that says what a page's settings do not do: they are kept, and nothing acts on them.
SettingsItemModel notActedOnNote(const QString &key, const QString &text);
SettingsItemModel row(const QString &key, const QString &title, const QString &description, SettingControlModel control);

SettingControlModel toggle(bool AppSettings::*field, const AppSettings &settings);
// An integer slider with its value caption: the value, then `suffix` ("s", " ms", "%", " days").
SettingControlModel slider(qint64 AppSettings::*field, const AppSettings &settings, const QString &suffix,
    int sliderWidth, int labelWidth);
SettingControlModel stepper(qint64 AppSettings::*field, const AppSettings &settings, const QString &suffix);
// A text field showing the stored value, or the refused draft under `key` when there is one.
SettingControlModel textField(QString AppSettings::*field, const QString &key, const AppSettings &settings,
    const TextDrafts &drafts, const QString &placeholder, SettingValidation::TextKind kind, int width);

// The caption of an integer value: "%lld" then the suffix.
QString valueText(qint64 value, const QString &suffix);

} // namespace SettingsItems

} // namespace tesmar
