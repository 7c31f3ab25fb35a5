#pragma once

#include <optional>

#include <QWidget>

class QHBoxLayout;

namespace tesmar {

class ThemedLabel;

// The fixed header of a tool screen: the title in white and a second line in white at 80 % on
// the hero gradient, padded 24, with room at the trailing side for the screen's own buttons,
// readouts or counters. A screen whose second line comes and goes (the network joined) sets it
// with setSubtitle(); without one the line is left out, no placeholder takes its place.
class ToolScreenHeader : public QWidget {
    Q_OBJECT

public:
    // An empty subtitle leaves the second line out.
    explicit ToolScreenHeader(const QString &title, const QString &subtitle = QString(), QWidget *parent = nullptr);

    // The second line; absent leaves it out.
    void setSubtitle(const std::optional<QString> &subtitle);

    // Widgets added here sit at the trailing side, vertically centred.
    QHBoxLayout *trailingLayout() const { return trailing_; }

    QString title() const;
    QString subtitle() const;
    bool showsSubtitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemedLabel *title_;
    ThemedLabel *subtitle_;
    QHBoxLayout *trailing_;
};

} // namespace tesmar
