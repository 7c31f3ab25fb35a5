#pragma once

#include "Views/Devices/DeviceCardPresenter.h"
#include "Views/Devices/PaintedButton.h"

class QVariantAnimation;

namespace tesmar {

// One clickable entry of the device list, drawn from its model: the type tile, the name (a star
// for this computer), the address with the open port count, the response time and type name on
// the right and the online dot. Selected: tinted in the type's colour with a 2 px border. It grows
// to 101 % under the pointer. A click only emits clicked().
class DeviceCard : public PaintedButton {
    Q_OBJECT

public:
    explicit DeviceCard(DeviceCardModel model, QWidget *parent = nullptr);

    void setModel(const DeviceCardModel &model);
    const DeviceCardModel &model() const { return model_; }
    double currentScale() const { return scale_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The card's shape inside the widget; the rest is room for the shadow and the gap to the next.
    static constexpr QMargins shapeMargins{4, 2, 4, 6};
    static constexpr double hoverScale = 1.01;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hoverChanged(bool hovering) override;

private:
    DeviceCardModel model_;
    double scale_ = 1.0;
    QVariantAnimation *hover_;
};

} // namespace tesmar
