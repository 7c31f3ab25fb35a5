#pragma once

#include <map>

#include <QWidget>

#include "Views/Dashboard/DashboardPresenter.h"

class QAbstractButton;

namespace tesmar {

class RowButton;
class SymbolView;
class ThemedLabel;
class TintedPanel;

// The dashboard's sidebar, 180 wide: the product name with its "Beta" badge, the nine tabs under
// their three category headings, and the connection's status at the foot.
class DashboardSidebar : public QWidget {
    Q_OBJECT

public:
    explicit DashboardSidebar(QWidget *parent = nullptr);

    void render(const DashboardFrameModel &model);
    QAbstractButton *button(DashboardTab tab) const;
    QString footerText() const;
    // The headings in order ("MONITORING", ...).
    QStringList headings() const;

    static constexpr int width = 180;

signals:
    void tabSelected(tesmar::DashboardTab tab);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct ButtonParts {
        RowButton *button;
        SymbolView *icon;
        ThemedLabel *title;
    };

    std::map<DashboardTab, ButtonParts> buttons_;
    QStringList headings_;
    TintedPanel *statusDot_;
    ThemedLabel *statusText_;
};

} // namespace tesmar
