#pragma once

#include <QStringList>
#include <QWidget>

namespace tesmar {

// A segmented control: a rounded track with one segment per choice, the chosen one raised on a
// card-coloured pill. Clicking a segment (or the arrow keys) chooses it.
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedPicker(QStringList labels, QWidget *parent = nullptr);

    int selectedIndex() const { return selected_; }
    // Changes the choice without emitting.
    void setSelectedIndex(int index);
    // Chooses a segment as a click does: emits when the choice changes.
    void activate(int index);
    const QStringList &labels() const { return labels_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void selectedIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRectF segmentRect(int index) const;

    QStringList labels_;
    int selected_ = 0;
};

} // namespace tesmar
