#pragma once

#include <QWidget>

#include "Views/Components/ContainerAppearance.h"

class QVBoxLayout;

namespace tesmar {

class CardShadowEffect;

// A widget that draws a rounded container (fill or gradient, border, shadow) behind the widgets
// of its content layout, and redraws itself when the appearance changes. Card, SoftCard and
// GradientCard are its three kinds.
//
// The shadow is painted outside the widget's rectangle, into its parent: leave some room around
// a card that has one (16 px at the sides is plenty).
class RoundedContainer : public QWidget {
    Q_OBJECT

public:
    // The layout the content goes into; its margins are the container's padding.
    QVBoxLayout *contentLayout() const { return layout_; }
    int padding() const { return padding_; }

    // The appearance in force now.
    ContainerAppearance appearance() const;

    // Whether all of `region` (the container's coordinates) lies on the fill, clear of the rounded
    // corners and the border: there the container paints nothing but its fill.
    bool fillCovers(const QRegion &region) const;
    // The part of the container where nothing but the fill is painted, in a few rectangles: the
    // inside of the border without the squares of the rounded corners.
    QRegion plainFill() const;
    // Paints the fill within `region` (which fillCovers()) with `painter`, whose coordinates are
    // the container's: a child that is opaque over the fill draws it beneath itself this way, and
    // then repaints alone, without the container and what lies under it.
    void paintFill(QPainter &painter, const QRegion &region) const;

protected:
    RoundedContainer(int padding, QWidget *parent);
    virtual ContainerAppearance appearanceFor(ColorScheme scheme) const = 0;
    // Re-reads the appearance (the subclass calls it once at the end of its constructor).
    void refreshAppearance();
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *layout_;
    int padding_;
    CardShadowEffect *shadowEffect_ = nullptr;
};

} // namespace tesmar
