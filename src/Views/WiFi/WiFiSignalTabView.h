#pragma once

#include <vector>

#include <QWidget>

#include "Views/WiFi/WiFiAnalyzerPresenter.h"

class QVariantAnimation;

namespace tesmar {

class ProgressRing;
class SignalHistoryChartView;
class SymbolView;
class ThemedLabel;

// The Signal tab: the gauge ring with the quality sentence, the six readings, the signal of the
// last minute and the connection's identity.
class WiFiSignalTabView : public QWidget {
    Q_OBJECT

public:
    explicit WiFiSignalTabView(QWidget *parent = nullptr);

    void render(const SignalTabModel &model);

    // For tests.
    ProgressRing *gauge() const { return ring_; }
    QString qualityText() const;
    QString missingReadingsText() const;
    bool showsMissingReadingsNote() const;
    QString rowValue(const QString &label) const;
    QString detailValue(const QString &label) const;
    SignalHistoryChartView *chart() const { return chart_; }

private:
    void animateTo(double fraction);

    ProgressRing *ring_;
    QVariantAnimation *ringAnimation_;
    double targetFraction_ = -1;
    ThemedLabel *quality_;
    ThemedLabel *missing_;
    struct MetricRow {
        SymbolView *symbol;
        ThemedLabel *label;
        ThemedLabel *value;
    };
    std::vector<MetricRow> rows_;
    std::vector<std::pair<ThemedLabel *, ThemedLabel *>> details_; // label, value
    ThemedLabel *historyTitle_;
    SignalHistoryChartView *chart_;
    ThemedLabel *detailsTitle_;
    SignalTabModel model_;
};

} // namespace tesmar
