#pragma once

#include <vector>

#include <QWidget>

#include "Views/Dashboard/SpeedTestHistoryPresenter.h"

class QStackedLayout;
class QVBoxLayout;

namespace tesmar {

class AppState;
class CappedScrollArea;
class SecondaryButton;
class SymbolView;
class ThemedLabel;
class TimeProviding;

// Every stored speed test: how many succeeded, a chart of download and upload rates over time, the
// average and highest rates, and the ten newest tests. It reads the store itself, each time it
// comes on screen, on a worker thread with a connection of its own, and shows a loading line
// meanwhile. Made over the state, it also follows completed tests: each joins the history at once
// and the store is read again, without the loading line. A store that cannot be read says so, with a way to try again, instead of claiming
// that there are no tests.
class SpeedTestHistoryView : public QWidget {
    Q_OBJECT

public:
    // The store AppState writes to (the standard file when it has none).
    SpeedTestHistoryView(AppState &state, TimeProviding &clock, QWidget *parent = nullptr);
    // The store at `storePath`.
    SpeedTestHistoryView(QString storePath, TimeProviding &clock, QWidget *parent = nullptr);
    ~SpeedTestHistoryView() override;

    const SpeedTestHistoryPresenter &presenter() const { return presenter_; }
    const SpeedTestHistoryModel &model() const { return model_; }
    const QString &storePath() const { return storePath_; }

    // For tests of the wiring.
    ThemedLabel *countLabel() const { return count_; }
    QWidget *loadingView() const { return loading_; }
    QWidget *messageView() const { return message_; }
    QWidget *listView() const { return list_; }
    QWidget *chart() const { return chart_; }
    SecondaryButton *retryButton() const { return retry_; }
    int shownStatCards() const;
    int shownRows() const;

    static constexpr int chartHeight = 150;
    static constexpr int listMaximumHeight = 200;

public slots:
    // Reads the store again (the view also does so each time it is shown).
    void load();
    // Reads the store again while what is shown stays until the answer arrives.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void render();
    void startLoad(quint64 ticket);

    QString storePath_;
    TimeProviding &clock_;
    SpeedTestHistoryPresenter presenter_;
    SpeedTestHistoryModel model_;

    ThemedLabel *count_ = nullptr;
    QWidget *loading_ = nullptr;
    QWidget *message_ = nullptr;
    SymbolView *messageIcon_ = nullptr;
    ThemedLabel *messageTitle_ = nullptr;
    ThemedLabel *messageText_ = nullptr;
    SecondaryButton *retry_ = nullptr;
    QWidget *list_ = nullptr;
    QWidget *chartBlock_ = nullptr;
    QWidget *chart_ = nullptr;
    QWidget *legendEntries_[2] = {nullptr, nullptr};
    QWidget *stats_ = nullptr;
    ThemedLabel *listTitle_ = nullptr;
    CappedScrollArea *rowsScroll_ = nullptr;
    QWidget *rowsHost_ = nullptr;
    QVBoxLayout *rowsLayout_ = nullptr;
};

} // namespace tesmar
