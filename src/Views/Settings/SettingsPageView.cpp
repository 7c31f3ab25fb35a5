#include "Views/Settings/SettingsPageView.h"

#include <optional>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "Views/Components/Divider.h"
#include "Views/Components/FilledPanel.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/SoftCard.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/RowButton.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/ToggleSwitch.h"

namespace tesmar {

struct SettingsPageView::ItemWidgets {
    QWidget *container = nullptr;
    ToggleSwitch *toggle = nullptr;
    QSlider *slider = nullptr;
    bool sliderShowsValue = true;
    ThemedLabel *value = nullptr;
    RowButton *decrement = nullptr;
    RowButton *increment = nullptr;
    SymbolView *decrementIcon = nullptr;
    SymbolView *incrementIcon = nullptr;
    QLineEdit *edit = nullptr;
    QString shownText; // what the field showed after the last render or commit
    std::optional<bool> styledInvalid;
    ThemedLabel *error = nullptr;
    ThemedLabel *caption = nullptr;
    ThemedLabel *description = nullptr; // a row's, under its title
    SecondaryButton *button = nullptr;
};

namespace {

// The rounded text field of a setting: a thin border in the subtle colour, purple while focused,
// red while it holds text that was refused.
void styleTextField(QLineEdit *edit, bool invalid)
{
    const QString border = (invalid ? Theme::statusBad() : Theme::borderSubtle()).name(QColor::HexArgb);
    const QString focus = (invalid ? Theme::statusBad() : Theme::primaryPurple()).name(QColor::HexArgb);
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 4px 8px;"
                                       " background: %2; color: %3; selection-background-color: %4; }"
                                       "QLineEdit:focus { border: 1px solid %5; }")
            .arg(border, Theme::backgroundCard().name(QColor::HexArgb), Theme::textPrimary().name(QColor::HexArgb),
                Theme::color(ThemeColors::primaryPurple(0.35)).name(QColor::HexArgb), focus));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::PlaceholderText, Theme::textSecondary());
    edit->setPalette(palette);
}

// The slider of a setting: a thin rounded track, purple up to the knob, and a round white knob,
// with room around them for the focus ring. Without a value, the bare track: no knob, no purple.
void styleSlider(QSlider *slider, bool showsValue)
{
    const auto hex = [](const QColor &c) { return c.name(QColor::HexArgb); };
    const QString track = hex(Theme::color(ThemeColors::systemGray(0.3)));
    const QString purple = hex(Theme::primaryPurple());
    const QString knob = showsValue ? hex(Theme::color(ThemeColors::white())) : QStringLiteral("transparent");
    const QString rim = showsValue ? hex(Theme::color(ThemeColors::systemGray(0.5))) : QStringLiteral("transparent");
    slider->setStyleSheet(QStringLiteral("QSlider { min-height: 26px; }"
                                         "QSlider::groove:horizontal { height: 4px; border-radius: 2px; margin: 0 5px; background: %1; }"
                                         "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; }"
                                         "QSlider::handle:horizontal { width: 16px; height: 16px; margin: -6px 0;"
                                         " border-radius: 8px; background: %3; border: 1px solid %4; }"
                                         "QSlider::handle:horizontal:hover { border: 1px solid %5; }"
                                         "QSlider::sub-page:horizontal:disabled { background: %1; }")
            .arg(track, showsValue ? purple : QStringLiteral("transparent"), knob, rim, showsValue ? purple : QStringLiteral("transparent")));
}

// The width a text field needs to show `text` whole in the body font: the text, the field's padding
// and border (8 + 1 a side), and the room the line edit keeps around its text.
int fieldWidthFor(const QString &text)
{
    return QFontMetrics(Theme::fontBody()).horizontalAdvance(text) + 2 * (8 + 1) + 2 * SettingsPageView::textFieldMargin;
}

// A web address, and a text field whose default value is too long to stand beside its title, goes
// under the title.
bool fieldGoesBelow(const SettingsItemModel &item)
{
    return item.control && item.control->kind == SettingControlModel::Kind::textField
        && (item.control->textKind == SettingValidation::TextKind::webAddress
            || fieldWidthFor(item.control->fitText) > SettingsPageView::maximumFieldWidth);
}

// How wide a text field is: a web address as wide as the page always is, so an ordinary address is
// read whole whatever its default; another field wide enough for its default value.
int fieldWidth(const SettingControlModel &control)
{
    if (control.textKind == SettingValidation::TextKind::webAddress)
        return SettingsPageView::minimumWidth;
    return std::max(control.controlWidth, std::min(fieldWidthFor(control.fitText), SettingsPageView::minimumWidth));
}

RowButton *stepButton(const QString &symbol, SymbolView *&icon)
{
    auto *button = new RowButton(QMargins(6, 4, 6, 4), 6);
    button->setBackground(ThemeColors::primaryPurple(0.1));
    icon = button->add(new SymbolView(symbol, 12, ThemeColors::primaryPurple()));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

SettingsPageView::SettingsPageView(SettingsViewModel &model, SettingsTab tab, QWidget *parent)
    : QWidget(parent), model_(model), tab_(tab), page_(model.page(tab))
{
    setObjectName(QStringLiteral("settingsPage-") + text(tab));
    setMinimumWidth(minimumWidth);
    build();
    render();
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, [this] {
        for (auto &[key, parts] : widgets_) {
            if (parts.edit && parts.styledInvalid)
                styleTextField(parts.edit, *parts.styledInvalid);
            if (parts.slider)
                styleSlider(parts.slider, parts.sliderShowsValue);
        }
    });
}

SettingsPageView::~SettingsPageView() = default;

void SettingsPageView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    for (const SettingsItemModel &item : page_.items) {
        ItemWidgets parts;
        QWidget *widget = buildItem(item, parts);
        widget->setObjectName(item.key);
        parts.container = widget;
        column->addWidget(widget);
        widgets_[item.key] = parts;
    }
    column->addStretch(1);
}

QWidget *SettingsPageView::buildItem(const SettingsItemModel &item, ItemWidgets &parts)
{
    using Kind = SettingsItemModel::Kind;
    switch (item.kind) {
    case Kind::sectionHeader: {
        auto *header = new QWidget;
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *icon = new SymbolView(item.icon, 16, item.color);
        icon->setWeight(0.03);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addWidget(new ThemedLabel(item.title, Theme::fontHeadline(), ThemeColors::textPrimary()), 0, Qt::AlignVCenter);
        row->addStretch(1);
        return header;
    }
    case Kind::row:
        return buildRow(item, parts);
    case Kind::divider:
        return new Divider;
    case Kind::caption: {
        auto *label = new ThemedLabel(item.description, Theme::fontCaption(), item.color);
        label->setWordWrap(true);
        parts.caption = label;
        return label;
    }
    case Kind::note: {
        auto *note = new QWidget;
        auto *row = new QHBoxLayout(note);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(8);
        row->addWidget(new SymbolView(item.icon, 12, item.color), 0, Qt::AlignTop);
        auto *label = new ThemedLabel(item.description, Theme::fontCaption(), item.color);
        label->setWordWrap(true);
        parts.caption = label;
        row->addWidget(label, 1);
        return note;
    }
    case Kind::shortcuts: {
        auto *box = new FilledPanel(ThemeColors::primaryPurple(0.05), 16);
        auto *rows = new QVBoxLayout(box);
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(8);
        for (const auto &[keys, description] : item.shortcuts) {
            auto *row = new QHBoxLayout;
            auto *keyLabel = new ThemedLabel(keys, Theme::fontMono(), item.color);
            keyLabel->setFixedWidth(64);
            row->addWidget(keyLabel);
            row->addWidget(new ThemedLabel(description, Theme::fontCaption(), ThemeColors::textSecondary()));
            row->addStretch(1);
            rows->addLayout(row);
        }
        return box;
    }
    case Kind::dataLocation: {
        auto *card = new SoftCard(16, ThemeColors::primaryPurple(0.05));
        card->contentLayout()->setSpacing(8);
        auto *title = new QHBoxLayout;
        title->setSpacing(8);
        title->addWidget(new SymbolView(item.icon, 15, item.color), 0, Qt::AlignVCenter);
        title->addWidget(new ThemedLabel(item.title, Theme::withWeight(Theme::fontBody(), QFont::Medium), ThemeColors::textPrimary()));
        title->addStretch(1);
        card->contentLayout()->addLayout(title);
        auto *path = new ThemedLabel(item.description, Theme::fontMono(), ThemeColors::textSecondary());
        path->setObjectName(QStringLiteral("dataLocationPath"));
        path->setWordWrap(true);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        path->setMaximumHeight(QFontMetrics(Theme::fontMono()).lineSpacing() * 2 + 2);
        card->contentLayout()->addWidget(path);
        return card;
    }
    case Kind::clearData:
    case Kind::testNotification: {
        auto *holder = new QWidget;
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        auto *button = new SecondaryButton(item.buttonText);
        button->setObjectName(item.key + QStringLiteral("-button"));
        if (!item.icon.isEmpty())
            button->setSymbol(item.icon);
        const bool clearData = item.kind == Kind::clearData;
        connect(button, &QAbstractButton::clicked, this, [this, clearData] {
            if (clearData)
                model_.requestClearAllData();
            else
                model_.sendTestNotification();
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        auto *label = new ThemedLabel(item.description, Theme::fontCaption(), item.color);
        label->setObjectName(item.key + QStringLiteral("-status"));
        label->setWordWrap(true);
        row->addWidget(label, 1, Qt::AlignVCenter);
        parts.button = button;
        parts.caption = label;
        return holder;
    }
    }
    return new QWidget;
}

QWidget *SettingsPageView::buildRow(const SettingsItemModel &item, ItemWidgets &parts)
{
    auto *rowWidget = new QWidget;
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ThemedLabel(item.title, Theme::fontBody(), ThemeColors::textPrimary()));
    auto *description = new ThemedLabel(item.description, Theme::fontCaption(), ThemeColors::textSecondary());
    description->setObjectName(item.key + QStringLiteral("-description"));
    description->setWordWrap(true);
    texts->addWidget(description);
    parts.description = description;
    if (fieldGoesBelow(item)) {
        texts->addSpacing(6);
        texts->addWidget(buildControl(item, parts), 0, Qt::AlignLeft);
        row->addLayout(texts, 1);
        return rowWidget;
    }
    row->addLayout(texts, 1);
    row->addWidget(buildControl(item, parts), 0, Qt::AlignTop);
    return rowWidget;
}

QWidget *SettingsPageView::buildControl(const SettingsItemModel &item, ItemWidgets &parts)
{
    const SettingControlModel &control = *item.control;
    const QString key = item.key;
    auto *holder = new QWidget;
    holder->setObjectName(key + QStringLiteral("-control"));
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    const auto valueLabel = [&](int width) {
        auto *label = new ThemedLabel(QString(), Theme::fontMono(), ThemeColors::textPrimary());
        label->setObjectName(key + QStringLiteral("-value"));
        label->setAlignment(Qt::AlignCenter);
        if (width > 0)
            label->setFixedWidth(width);
        parts.value = label;
        return label;
    };

    switch (control.kind) {
    case SettingControlModel::Kind::toggle: {
        auto *toggle = new ToggleSwitch;
        toggle->setAccessibleName(item.title);
        connect(toggle, &QAbstractButton::clicked, this, [this, key](bool on) {
            if (const SettingsItemModel *current = page_.item(key); current && current->control)
                model_.toggle(current->control->binding, on);
        });
        parts.toggle = toggle;
        layout->addWidget(toggle);
        break;
    }
    case SettingControlModel::Kind::slider: {
        auto *slider = new QSlider(Qt::Horizontal);
        slider->setAccessibleName(item.title);
        slider->setFixedWidth(control.controlWidth);
        slider->setRange(0, static_cast<int>(control.range.stops() - 1));
        slider->setSingleStep(1);
        slider->setPageStep(std::max<int>(1, static_cast<int>(control.range.stops() / 10)));
        // Only the user moves it: the model's value is shown with signals blocked.
        connect(slider, &QSlider::valueChanged, this, [this, key](int position) {
            if (const SettingsItemModel *current = page_.item(key); current && current->control)
                model_.moveSlider(*current->control, position);
        });
        if (control.commitsOnRelease) {
            // Taken when the drag ends; meanwhile the caption follows the knob.
            slider->setTracking(false);
            connect(slider, &QSlider::sliderMoved, this, [this, key](int position) {
                const SettingsItemModel *current = page_.item(key);
                if (!current || !current->control || !widgets_[key].value)
                    return;
                const SettingValidation::Range &range = current->control->range;
                widgets_[key].value->setText(
                    SettingsItems::valueText(range.minimum + static_cast<qint64>(position) * range.step, current->control->suffix));
            });
        }
        styleSlider(slider, control.showsValue);
        parts.sliderShowsValue = control.showsValue;
        new FocusFrame(slider, 13);
        parts.slider = slider;
        layout->addWidget(slider, 0, Qt::AlignVCenter);
        layout->addWidget(valueLabel(control.labelWidth), 0, Qt::AlignVCenter);
        break;
    }
    case SettingControlModel::Kind::stepper: {
        auto *label = valueLabel(0);
        label->setMinimumWidth(48);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(label, 0, Qt::AlignVCenter);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(2);
        parts.decrement = stepButton(QStringLiteral("minus"), parts.decrementIcon);
        parts.decrement->setObjectName(key + QStringLiteral("-decrement"));
        parts.decrement->setAccessibleName(item.title + QStringLiteral(" down"));
        parts.increment = stepButton(QStringLiteral("plus"), parts.incrementIcon);
        parts.increment->setObjectName(key + QStringLiteral("-increment"));
        parts.increment->setAccessibleName(item.title + QStringLiteral(" up"));
        for (auto [button, direction] : {std::pair{parts.decrement, -1}, std::pair{parts.increment, 1}}) {
            button->setAutoRepeat(true);
            connect(button, &QAbstractButton::clicked, this, [this, key, direction = direction] {
                if (const SettingsItemModel *current = page_.item(key); current && current->control)
                    model_.step(*current->control, direction);
            });
            buttons->addWidget(button);
        }
        layout->addLayout(buttons);
        break;
    }
    case SettingControlModel::Kind::textField: {
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        auto *edit = new QLineEdit;
        edit->setAccessibleName(item.title);
        edit->setFont(Theme::fontBody());
        const int width = fieldWidth(control);
        edit->setFixedWidth(width);
        edit->setPlaceholderText(control.placeholder);
        edit->setMaxLength(maximumTextLength);
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        connect(edit, &QLineEdit::editingFinished, this, [this, key, edit] {
            const SettingsItemModel *current = page_.item(key);
            if (!current || !current->control)
                return;
            widgets_[key].shownText = edit->text();
            model_.commitText(*current->control, key, edit->text());
        });
        column->addWidget(edit);
        auto *error = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::statusBad());
        error->setObjectName(key + QStringLiteral("-error"));
        error->setWordWrap(true);
        error->setFixedWidth(width);
        error->hide();
        column->addWidget(error);
        parts.edit = edit;
        parts.error = error;
        layout->addLayout(column);
        break;
    }
    }
    return holder;
}

void SettingsPageView::render()
{
    SettingsPageModel next = model_.page(tab_);
    if (next.items.size() != page_.items.size())
        return; // a page keeps its items; only their values change
    page_ = std::move(next);
    for (const SettingsItemModel &item : page_.items) {
        const auto it = widgets_.find(item.key);
        if (it != widgets_.end())
            renderItem(item, it->second);
    }
}

void SettingsPageView::renderItem(const SettingsItemModel &item, ItemWidgets &parts)
{
    if (parts.container->isHidden() == item.visible)
        parts.container->setVisible(item.visible);
    if (parts.caption && parts.caption->text() != item.description)
        parts.caption->setText(item.description);
    if (parts.caption && parts.caption->color() != item.color)
        parts.caption->setColor(item.color);
    // What a row says may follow its value (the data retention: whether one is in force).
    if (parts.description && parts.description->text() != item.description)
        parts.description->setText(item.description);
    if (parts.button) {
        parts.button->setEnabled(item.buttonEnabled);
        parts.button->setBusy(item.busy);
    }
    if (!item.control)
        return;
    const SettingControlModel &control = *item.control;
    if (parts.toggle) {
        parts.toggle->setEnabled(control.enabled);
        if (parts.toggle->isChecked() != control.checked)
            parts.toggle->showChecked(control.checked);
    }
    if (parts.slider) {
        const QSignalBlocker blocker(parts.slider);
        parts.slider->setValue(control.sliderPosition());
        if (parts.sliderShowsValue != control.showsValue) {
            parts.sliderShowsValue = control.showsValue;
            styleSlider(parts.slider, control.showsValue);
        }
    }
    if (parts.value)
        parts.value->setText(control.valueText);
    if (parts.increment) {
        parts.increment->setEnabled(control.canIncrement);
        parts.decrement->setEnabled(control.canDecrement);
        parts.incrementIcon->setColor(control.canIncrement ? ThemeColors::primaryPurple() : ThemeColors::textSecondary(0.4));
        parts.decrementIcon->setColor(control.canDecrement ? ThemeColors::primaryPurple() : ThemeColors::textSecondary(0.4));
    }
    if (parts.edit) {
        // Text the user is typing stays until its editing finishes.
        const bool typing = parts.edit->hasFocus() && parts.edit->text() != parts.shownText;
        if (!typing && parts.edit->text() != control.text) {
            parts.edit->setText(control.text);
            if (!parts.edit->hasFocus())
                parts.edit->setCursorPosition(0); // a long address shows its beginning
        }
        parts.edit->setToolTip(control.text.size() > 24 ? control.text : QString());
        if (!typing)
            parts.shownText = control.text;
        if (parts.styledInvalid != control.invalid) {
            styleTextField(parts.edit, control.invalid);
            parts.styledInvalid = control.invalid;
        }
        parts.error->setText(control.error);
        parts.error->setVisible(control.invalid);
    }
}

void SettingsPageView::commitPendingEdits()
{
    for (auto &[key, parts] : widgets_) {
        if (!parts.edit || parts.edit->text() == parts.shownText)
            continue;
        const SettingsItemModel *item = page_.item(key);
        if (!item || !item->control)
            continue;
        parts.shownText = parts.edit->text();
        model_.commitText(*item->control, key, parts.edit->text());
    }
}

} // namespace tesmar
