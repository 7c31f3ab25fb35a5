#pragma once

#include <optional>

#include <QWidget>

class QHBoxLayout;

namespace tesmar {

class ThemedLabel;

// The fixed header of a tool screen: a band of the hero gradient, padded 24, with the screen's
// title in white and an optional second line in white at 80 % on the left, and whatever the
// screen puts into trailingLayout() on the right (readouts, counters, a badge).
class ToolScreenHeader : public QWidget {
    Q_OBJECT

public:
    explicit ToolScreenHeader(const QString &title, QWidget *parent = nullptr);

    // The second line; absent hides it (no placeholder takes its place).
    void setSubtitle(const std::optional<QString> &subtitle);

    QString titleText() const;
    QString subtitleText() const;
    bool showsSubtitle() const;

    // The widgets after the flexible space.
    QHBoxLayout *trailingLayout() const { return trailing_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemedLabel *title_;
    ThemedLabel *subtitle_;
    QHBoxLayout *trailing_;
};

} // namespace tesmar
