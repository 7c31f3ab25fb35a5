#pragma once

#include <QWidget>

namespace tesmar {

// A hairline separator in the subtle border colour: horizontal (full width, 1 px high) or
// vertical (1 px wide, the height the layout gives it).
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    Qt::Orientation orientation() const { return orientation_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation orientation_;
};

} // namespace tesmar
