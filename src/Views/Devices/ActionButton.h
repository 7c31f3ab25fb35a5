#pragma once

#include "Views/Devices/PaintedButton.h"

class QVariantAnimation;

namespace tesmar {

// One quick action of the detail panel: a symbol over a caption, in the accent colour, on a
// purple tint that deepens under the pointer.
class ActionButton : public PaintedButton {
    Q_OBJECT

public:
    ActionButton(const QString &title, QString icon, QWidget *parent = nullptr);

    const QString &icon() const { return icon_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hoverChanged(bool hovering) override;

private:
    QString icon_;
    double tint_ = 0.08;
    QVariantAnimation *fade_;
};

} // namespace tesmar
