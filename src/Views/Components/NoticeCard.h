#pragma once

#include "Utilities/NamedColor.h"
#include "Views/Components/Card.h"

namespace tesmar {

class IconTile;
class ThemedLabel;

// A compact card that says plainly why a screen has nothing to show: a tinted symbol tile, a
// one-line title and a wrapped sentence.
class NoticeCard : public Card {
    Q_OBJECT

public:
    explicit NoticeCard(QWidget *parent = nullptr);

    void setNotice(const QString &icon, const NamedColor &color, const QString &title, const QString &detail);
    QString titleText() const;
    QString detailText() const;

private:
    IconTile *icon_;
    ThemedLabel *title_;
    ThemedLabel *detail_;
};

} // namespace tesmar
