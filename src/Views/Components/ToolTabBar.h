#pragma once

#include <vector>

#include <QString>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;

namespace tesmar {

// The tab bar under a tool screen's header: one button per tab (its symbol beside its label, in
// the caption font) on the card colour, padded 16, the buttons at the leading side. The selected
// tab is purple on a faint purple pill, the others secondary text on nothing. A click only emits
// tabClicked(); the screen decides what is selected and calls render().
class ToolTabBar : public QWidget {
    Q_OBJECT

public:
    struct Tab {
        QString label;
        QString symbol;
        bool selected = false;
        bool operator==(const Tab &) const = default;
    };

    explicit ToolTabBar(QWidget *parent = nullptr);

    // Builds the buttons on the first call; later calls with the same labels only restyle them.
    void render(const std::vector<Tab> &tabs);

    const std::vector<QAbstractButton *> &buttons() const { return buttons_; }

signals:
    void tabClicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *row_;
    std::vector<QAbstractButton *> buttons_;
    std::vector<Tab> tabs_;
};

} // namespace tesmar
