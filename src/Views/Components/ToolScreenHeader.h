#pragma once

#include <QWidget>

class QHBoxLayout;

namespace tesmar {

class ThemedLabel;

// The fixed header of a tool screen: the title in white and a second line in white at 80 % on
// the hero gradient, padded 24, with room at the trailing side for the screen's own buttons.
class ToolScreenHeader : public QWidget {
    Q_OBJECT

public:
    ToolScreenHeader(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    // Buttons added here sit at the trailing side, vertically centred.
    QHBoxLayout *trailingLayout() const { return trailing_; }

    QString title() const;
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemedLabel *title_;
    ThemedLabel *subtitle_;
    QHBoxLayout *trailing_;
};

} // namespace tesmar
