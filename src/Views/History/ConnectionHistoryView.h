#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Views/Components/ToolScreen.h"
#include "Views/Components/VisibleRefresh.h"
#include "Views/History/ConnectionHistoryPresenter.h"

class QLineEdit;

namespace tesmar {

class HistoryListView;
class SymbolButton;
class SymbolChip;
class SymbolView;
class ThemedLabel;
class ToolScreenHeader;

// The History tab of the dashboard: the log of Wi-Fi connection changes with three counters, the
// connection seen now, filter chips, a search field, a clear button and the event list.
//
// The screen owns its service for as long as it exists. It checks the link every 2 s while it is
// shown: the service starts when the screen is shown and stops (storing the log) when it is hidden
// or destroyed. The filter and the search belong to the screen and are not stored.
class ConnectionHistoryView : public ToolScreen {
    Q_OBJECT

public:
    explicit ConnectionHistoryView(QWidget *parent = nullptr);
    explicit ConnectionHistoryView(std::unique_ptr<ConnectionHistoryService> service, QWidget *parent = nullptr);
    ~ConnectionHistoryView() override;

    ConnectionHistoryService &service() const { return *service_; }
    HistoryFilter filter() const { return filter_; }
    void setFilter(HistoryFilter filter);
    QString searchText() const;
    void setSearchText(const QString &text);

    void refresh();
    const ConnectionHistoryModel &model() const { return model_; }

    // For tests.
    ToolScreenHeader *header() const { return header_; }
    QString statValue(int index) const;
    QWidget *currentConnectionCard() const { return currentCard_; }
    QString currentConnectionName() const;
    QStringList currentConnectionDetails() const;
    QWidget *linkStatusLine() const { return statusLine_; }
    QString linkStatusText() const;
    SymbolChip *chip(HistoryFilter filter) const;
    QLineEdit *searchField() const { return search_; }
    SymbolButton *clearButton() const { return clear_; }
    HistoryListView *list() const { return list_; }
    QWidget *emptyState() const { return empty_; }

    static constexpr double checkInterval = 2.0;

protected:
    void startService() override;
    void stopService() override;
    void shown() override;

private:
    void build();

    std::unique_ptr<ConnectionHistoryService> service_;
    VisibleRefresh refresh_;
    HistoryFilter filter_ = HistoryFilter::all;
    ConnectionHistoryModel model_;

    ToolScreenHeader *header_ = nullptr;
    std::array<ThemedLabel *, 3> statValues_{};
    QWidget *currentCard_ = nullptr;
    ThemedLabel *currentName_ = nullptr;
    std::vector<ThemedLabel *> currentDetails_;
    QWidget *bssidBlock_ = nullptr;
    ThemedLabel *bssid_ = nullptr;
    QWidget *statusLine_ = nullptr;
    SymbolView *statusIcon_ = nullptr;
    ThemedLabel *statusText_ = nullptr;
    std::vector<std::pair<HistoryFilter, SymbolChip *>> chips_;
    QLineEdit *search_ = nullptr;
    SymbolButton *clear_ = nullptr;
    HistoryListView *list_ = nullptr;
    QWidget *empty_ = nullptr;
};

} // namespace tesmar
