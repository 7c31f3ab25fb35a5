#pragma once

#include <vector>

#include <QListView>

#include "Views/History/ConnectionHistoryPresenter.h"

namespace tesmar {

// The connection log as a list whose rows are painted on demand, so a log of 500 events costs
// only the rows on screen: a tinted type badge, the type and network, the channel, signal and
// details, and the time over the date; a divider under each row, inset past the badge.
class HistoryListView : public QListView {
    Q_OBJECT

public:
    explicit HistoryListView(QWidget *parent = nullptr);
    ~HistoryListView() override;

    void setRows(const std::vector<HistoryRowModel> &rows);
    const std::vector<HistoryRowModel> &rows() const;

    static constexpr int rowHeight = 60;

private:
    class Model;
    class Delegate;
    Model *model_;
};

} // namespace tesmar
