#pragma once

#include "Views/Devices/NetworkScannerPresenter.h"
#include "Views/Devices/PaintedButton.h"

namespace tesmar {

// One rounded toggle of the device type filter: an optional symbol, the label and a count badge;
// white on purple when selected. A click only emits clicked(): the screen decides.
class FilterChip : public PaintedButton {
    Q_OBJECT

public:
    explicit FilterChip(FilterChipModel model, QWidget *parent = nullptr);

    void setModel(const FilterChipModel &model);
    const FilterChipModel &model() const { return model_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FilterChipModel model_;
};

} // namespace tesmar
