#pragma once

#include <optional>

#include <QWidget>

#include "Utilities/NamedColor.h"

namespace tesmar {

class SymbolView;
class ThemedLabel;

// One row of a details list: an optional symbol, the label in the caption font, and the value at
// the trailing edge in the body font. Texts are shown verbatim.
class InlineMetricView : public QWidget {
    Q_OBJECT

public:
    InlineMetricView(const QString &label, const QString &value, std::optional<QString> icon = std::nullopt,
        NamedColor valueColor = NamedColor{QStringLiteral("TextPrimary")}, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setValue(const QString &value);
    void setValueColor(NamedColor color);
    void setIcon(std::optional<QString> icon);

    QString label() const;
    QString value() const;
    std::optional<QString> icon() const;
    NamedColor valueColor() const;

private:
    SymbolView *icon_;
    ThemedLabel *label_;
    ThemedLabel *value_;
};

} // namespace tesmar
