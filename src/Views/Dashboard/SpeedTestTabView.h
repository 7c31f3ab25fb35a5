#pragma once

#include <vector>

#include <QWidget>

#include "Views/Dashboard/SpeedTestTabPresenter.h"

class QVBoxLayout;

namespace tesmar {

class AppState;
class LoadingIndicator;
class PrimaryButton;
class SpeedTestHistoryView;
class SymbolView;
class ThemedLabel;
class TimeProviding;

// The Speed Test tab: a card that starts a manual speed test and shows that one runs, the latest
// result (or why it failed), and the history of every stored test below. It follows AppState's
// running flag and latest result, whoever started the test (this button, the popover, the menu).
class SpeedTestTabView : public QWidget {
    Q_OBJECT

public:
    explicit SpeedTestTabView(AppState &state, QWidget *parent = nullptr);
    SpeedTestTabView(AppState &state, TimeProviding &clock, QWidget *parent = nullptr);
    ~SpeedTestTabView() override;

    const SpeedTestCardModel &cardModel() const { return card_; }
    const std::optional<LastSpeedTestModel> &lastTestModel() const { return lastTest_; }

    // For tests of the wiring.
    PrimaryButton *startButton() const { return startButton_; }
    QWidget *runningForm() const { return runningForm_; }
    QWidget *idleForm() const { return idleForm_; }
    QWidget *lastTestCard() const { return lastCard_; }
    SpeedTestHistoryView *historyView() const { return history_; }

public slots:
    // Renders the state as it is now (relative times included).
    void refresh();

private:
    void build();

    AppState &state_;
    TimeProviding &clock_;
    SpeedTestCardModel card_;
    std::optional<LastSpeedTestModel> lastTest_;

    QWidget *runningForm_ = nullptr;
    QWidget *idleForm_ = nullptr;
    PrimaryButton *startButton_ = nullptr;

    QWidget *lastCard_ = nullptr;
    ThemedLabel *lastTime_ = nullptr;
    QWidget *successRow_ = nullptr;
    ThemedLabel *download_ = nullptr;
    ThemedLabel *upload_ = nullptr;
    QVBoxLayout *figures_ = nullptr;
    std::optional<std::vector<LastSpeedTestModel::Figure>> builtFigures_;
    QWidget *failureRow_ = nullptr;
    ThemedLabel *failureText_ = nullptr;

    SpeedTestHistoryView *history_ = nullptr;
};

} // namespace tesmar
