#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "Services/DatabaseService.h"
#include "Views/Settings/DataUsagePresenter.h"

namespace tesmar {

class DataUsageLoader;
class SecondaryButton;
class SymbolView;
class ThemedLabel;

// The settings window's "Usage" page: how large the history is, how many records of each kind it
// holds and over how many days, and an estimate of the traffic its measurements cost. It reads the
// store off the main thread each time it is shown and when the user asks for a refresh; while a
// load runs the loading row takes the cards' place.
class DataUsageView : public QWidget {
    Q_OBJECT

public:
    explicit DataUsageView(QString databasePath, QWidget *parent = nullptr);
    explicit DataUsageView(std::unique_ptr<DataUsageLoader> loader, QWidget *parent = nullptr);
    ~DataUsageView() override;

    const DataUsagePageModel &model() const { return model_; }
    DataUsageLoader &loader() const { return *loader_; }

public slots:
    void loadStats();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void render();
    void apply(const DatabaseService::DataUsageStats &stats);

    std::unique_ptr<DataUsageLoader> loader_;
    std::optional<DatabaseService::DataUsageStats> stats_;
    DataUsagePageModel model_;

    QWidget *loadingRow_ = nullptr;
    QWidget *cards_ = nullptr;
    std::vector<ThemedLabel *> statValues_;
    std::vector<QWidget *> statItems_;
    QWidget *dateDivider_ = nullptr;
    std::vector<ThemedLabel *> recordCounts_;
    std::vector<ThemedLabel *> usageCaptions_;
    std::vector<ThemedLabel *> usageValues_;
    ThemedLabel *totalValue_ = nullptr;
    SecondaryButton *refresh_ = nullptr;
};

} // namespace tesmar
