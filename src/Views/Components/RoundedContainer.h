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
