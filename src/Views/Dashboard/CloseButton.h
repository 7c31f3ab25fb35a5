#pragma once

#include <QAbstractButton>

namespace tesmar {

// The round close button of panels and sheets: the "xmark.circle.fill" symbol at 20 in the
// secondary text colour, darker under the pointer.
class CloseButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CloseButton(const QString &toolTip, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
};

} // namespace tesmar
