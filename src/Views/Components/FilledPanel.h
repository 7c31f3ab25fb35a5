#pragma once

#include <QWidget>

#include "Utilities/NamedColor.h"

namespace tesmar {

// A flat rounded rectangle in one catalogue colour behind the widget's children, repainted when
// the appearance changes. The corner radius is held to half the shorter side.
class FilledPanel : public QWidget {
    Q_OBJECT

public:
    FilledPanel(NamedColor fill, double cornerRadius, QWidget *parent = nullptr);

    void setFill(NamedColor fill);
    const NamedColor &fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NamedColor fill_;
    double cornerRadius_;
};

} // namespace tesmar
