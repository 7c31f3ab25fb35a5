#pragma once

#include <QFont>
#include <QWidget>

#include "Utilities/NamedColor.h"

namespace tesmar {

// A short text on a tinted rounded rectangle: "Beta", "Ongoing", "This Computer", "12 devices".
// Its size is the text's plus the margins; the radius is held to half the height.
class TextChip : public QWidget {
    Q_OBJECT

public:
    TextChip(QString text, QFont font, NamedColor textColor, NamedColor fill, QMargins margins, double radius,
        QWidget *parent = nullptr);

    void setText(const QString &text);
    void setColors(NamedColor textColor, NamedColor fill);
    const QString &text() const { return text_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QFont font_;
    NamedColor textColor_;
    NamedColor fill_;
    QMargins margins_;
    double radius_;
};

} // namespace tesmar
