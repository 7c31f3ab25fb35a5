#pragma once

#include <vector>

#include <QWidget>

#include "Views/Diagnostics/TracerouteTabPresenter.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tesmar {

class Card;
class LoadingIndicator;
class PrimaryButton;
class RouteDiagramView;
class SecondaryButton;
class SymbolView;
class ThemedLabel;

// The Traceroute tab: the host field (Return in it traces) with Trace (Cancel while a trace runs)
// and its progress or failure; the hop table of the last route with how it ended; the route
// diagram from 3 hops on.
// It draws a TracerouteTabModel and forwards the user's input; the screen owns the service.
class TracerouteTabView : public QWidget {
    Q_OBJECT

public:
    explicit TracerouteTabView(QWidget *parent = nullptr);

    void render(const TracerouteTabModel &model);
    const TracerouteTabModel &model() const { return model_; }

    QLineEdit *hostField() const { return host_; }
    PrimaryButton *traceButton() const { return trace_; }
    SecondaryButton *cancelButton() const { return cancel_; }
    QWidget *progressRow() const { return progressRow_; }
    ThemedLabel *progressLabel() const { return progressText_; }
    QWidget *errorRow() const { return errorRow_; }
    ThemedLabel *errorLabel() const { return errorText_; }
    Card *resultsCard() const { return results_; }
    ThemedLabel *routeTitle() const { return routeTitle_; }
    ThemedLabel *hopCount() const { return hopCount_; }
    ThemedLabel *outcomeLabel() const { return outcomeText_; }
    // The rows of the hop table, in order.
    const std::vector<QWidget *> &hopRows() const { return rowWidgets_; }
    Card *diagramCard() const { return diagramCard_; }
    RouteDiagramView *diagram() const { return diagram_; }

signals:
    void traceRequested();
    void cancelRequested();

private:
    void build();
    void renderRows(const std::vector<HopRowModel> &rows);

    TracerouteTabModel model_;
    QLineEdit *host_ = nullptr;
    PrimaryButton *trace_ = nullptr;
    SecondaryButton *cancel_ = nullptr;
    QWidget *progressRow_ = nullptr;
    LoadingIndicator *spinner_ = nullptr;
    ThemedLabel *progressText_ = nullptr;
    QWidget *errorRow_ = nullptr;
    ThemedLabel *errorText_ = nullptr;
    Card *results_ = nullptr;
    ThemedLabel *routeTitle_ = nullptr;
    ThemedLabel *hopCount_ = nullptr;
    QWidget *outcomeRow_ = nullptr;
    SymbolView *outcomeIcon_ = nullptr;
    ThemedLabel *outcomeText_ = nullptr;
    QVBoxLayout *rows_ = nullptr;
    std::vector<QWidget *> rowWidgets_;
    std::vector<HopRowModel> shownRows_;
    Card *diagramCard_ = nullptr;
    QScrollArea *diagramScroll_ = nullptr;
    RouteDiagramView *diagram_ = nullptr;
};

} // namespace tesmar
