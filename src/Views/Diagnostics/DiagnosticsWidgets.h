#pragma once

#include <QScrollArea>
#include <QStringList>
#include <QWidget>

#include "Utilities/NamedColor.h"

class QLineEdit;

namespace tesmar {

class ThemedLabel;

// Small pieces the Diagnostics tabs share.

// A one-line form field (host, ports): the rounded, faintly purple box with a subtle border that
// turns purple while the field has focus. `edit` receives the text field.
QWidget *formField(const QString &placeholder, QLineEdit *&edit);

// A symbol in front of a wrapping line of text in the same colour: a tool's failure, a note.
// `label` receives the text label.
class MessageRow : public QWidget {
    Q_OBJECT

public:
    MessageRow(const QString &symbol, NamedColor color, ThemedLabel *&label, QWidget *parent = nullptr);
};

// A transparent area that scrolls its content sideways when it is wider than the card, with a slim
// scroll bar only then.
class SideScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit SideScrollArea(QWidget *content, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace tesmar

namespace tesmar {

// A slim rounded bar: the done part in the accent colour over the secondary background.
class ProgressStrip : public QWidget {
    Q_OBJECT

public:
    explicit ProgressStrip(QWidget *parent = nullptr);

    // 0 to 1; anything else is held to that range (not a number: 0).
    void setValue(double value);
    double value() const { return value_; }

    QSize sizeHint() const override { return {120, 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double value_ = 0;
};

// The closed ports as small chips in as many columns of at least 80 px as fit, 8 px between rows.
// As tall as its chips need at its width.
class PortChipGrid : public QWidget {
    Q_OBJECT

public:
    explicit PortChipGrid(QWidget *parent = nullptr);

    void setPorts(const QStringList &ports);
    const QStringList &ports() const { return ports_; }

    int columnsForWidth(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static constexpr int minimumColumnWidth = 80;
    static constexpr int columnSpacing = 8;
    static constexpr int rowSpacing = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int chipHeight() const;

    QStringList ports_;
};

} // namespace tesmar
