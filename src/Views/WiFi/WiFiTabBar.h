#pragma once

#include <vector>

#include <QWidget>

#include "Views/WiFi/WiFiAnalyzerPresenter.h"

namespace tesmar {

class SymbolChip;

// The WiFi screen's fixed tab bar: one chip per inner tab, together at the leading edge, on the
// card colour.
class WiFiTabBar : public QWidget {
    Q_OBJECT

public:
    explicit WiFiTabBar(QWidget *parent = nullptr);

    void setSelectedTab(WiFiTab tab);
    SymbolChip *chip(WiFiTab tab) const;

signals:
    void tabActivated(WiFiTab tab);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<std::pair<WiFiTab, SymbolChip *>> chips_;
};

} // namespace tesmar
