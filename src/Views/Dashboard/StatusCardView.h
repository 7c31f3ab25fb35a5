#pragma once

#include <vector>

#include "Core/Protocols/SystemTimeProvider.h"
#include "Views/Components/GradientCard.h"
#include "Views/Components/VisibleRefresh.h"
#include "Views/Dashboard/StatusCardPresenter.h"

class QGridLayout;
class QHBoxLayout;

namespace tesmar {

class AnimatedStatusIcon;
class RowButton;
class SymbolView;
class ThemedLabel;

// The large card at the top of the overview: the connection's health in a title and a sentence on
// a gradient in the status's colour, the status emblem, the latency and recent uptime, and on
// request a panel with the four probes' outcome and the connection's addresses. It follows every
// change of the state; the presenter decides what it says.
class StatusCardView : public GradientCard {
    Q_OBJECT

public:
    explicit StatusCardView(AppState &state, TimeProviding &clock = SystemTimeProvider::shared(), QWidget *parent = nullptr);

    const StatusCardModel &model() const { return model_; }
    bool detailsShown() const { return showDetails_; }
    void setDetailsShown(bool shown);
    // The expand button ("More" / "Less").
    RowButton *toggleButton() const { return toggle_; }

    // Renders the state as it is now.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void scheduleRefresh() { refresher_.schedule(); }
    QWidget *detailItem(const StatusCardModel::DetailItem &item);

    AppState &state_;
    TimeProviding &clock_;
    StatusCardModel model_;
    bool showDetails_ = false;
    VisibleRefresh refresher_{this, [this] { refresh(); }};

    AnimatedStatusIcon *icon_;
    ThemedLabel *title_;
    ThemedLabel *subtitle_;
    QWidget *networkRow_;
    ThemedLabel *networkName_;
    QWidget *figures_;
    std::vector<std::pair<ThemedLabel *, ThemedLabel *>> figureLabels_;
    RowButton *toggle_;
    ThemedLabel *toggleText_;
    SymbolView *toggleSymbol_;
    QWidget *details_;
    QWidget *detailsBody_;
    QGridLayout *probeGrid_;
    QHBoxLayout *addressRow_;
    ThemedLabel *note_;
    QWidget *noteCard_;
};

} // namespace tesmar
