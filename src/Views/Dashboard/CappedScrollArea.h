#pragma once

#include <QScrollArea>

namespace tesmar {

// A transparent vertical scroll area that is as tall as its content up to a cap, with a slim
// scroll bar in the theme's colours: the event list (500) and the recent speed tests (200).
class CappedScrollArea : public QScrollArea {
    Q_OBJECT

public:
    CappedScrollArea(int maximumContentHeight, QWidget *parent = nullptr);

    // Takes the content (a widget whose layout sizes it).
    void setContent(QWidget *content);
    int cap() const { return cap_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyScrollBarStyle();

    int cap_;
};

} // namespace tesmar
