#pragma once

#include <functional>

#include <QWidget>

class QLineEdit;
class QPainter;

namespace tesmar {

// A one-line search field: a magnifying glass, the text field (frameless, in the catalogue's text
// colours) and an optional trailing widget (a clear button), on a surface the screen draws: its
// fill, border and the mark of keyboard focus. With another symbol in front, or none, it is any
// one-line text field of that look (a host name, a list of ports).
class SearchBox : public QWidget {
    Q_OBJECT

public:
    using PaintSurface = std::function<void(QPainter &painter, const QRectF &bounds, bool focused)>;

    SearchBox(QLineEdit *edit, PaintSurface paintSurface, QMargins padding, int spacing, QWidget *trailing = nullptr,
        QWidget *parent = nullptr);
    // `symbol` in front of the text instead of the magnifying glass; none when empty.
    SearchBox(QLineEdit *edit, const QString &symbol, PaintSurface paintSurface, QMargins padding, int spacing,
        QWidget *trailing = nullptr, QWidget *parent = nullptr);

    QLineEdit *edit() const { return edit_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyColors();

    QLineEdit *edit_;
    PaintSurface paintSurface_;
};

} // namespace tesmar
