#pragma once

#include <optional>
#include <vector>

#include <QScrollArea>

#include "Views/Devices/DeviceDetailPresenter.h"

class QVBoxLayout;

namespace tesmar {

class ActionButton;
class DetailRow;
class PortBadge;
class ThemedLabel;

// The detail side of the Devices tab for the selected device: a header with its type, name and
// online state, then cards of network information, open ports (when any) and quick actions, in a
// scrolling column. The actions are reported, not carried out: the screen opens addresses and
// uses the clipboard.
class DeviceDetailPanel : public QScrollArea {
    Q_OBJECT

public:
    explicit DeviceDetailPanel(QWidget *parent = nullptr);

    // Rebuilds the panel when the model differs from the one shown.
    void setModel(const DeviceDetailModel &model);
    const std::optional<DeviceDetailModel> &model() const { return model_; }

    // For tests of the wiring.
    QString nameText() const;
    std::vector<DetailRow *> rows() const { return rows_; }
    std::vector<PortBadge *> portBadges() const { return ports_; }
    std::vector<ActionButton *> actionButtons() const { return actions_; }
    QWidget *portsCard() const { return portsCard_; }
    QWidget *currentDeviceBadge() const { return badge_; }
    // The line under the actions; empty while hidden.
    QString actionNoticeText() const;

signals:
    void actionTriggered(const tesmar::DeviceDetailModel::Action &action);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    std::optional<DeviceDetailModel> model_;
    QWidget *content_ = nullptr;
    QWidget *nameLabel_ = nullptr;
    QWidget *badge_ = nullptr;
    QWidget *portsCard_ = nullptr;
    std::vector<DetailRow *> rows_;
    std::vector<PortBadge *> ports_;
    std::vector<ActionButton *> actions_;
    ThemedLabel *actionNotice_ = nullptr;
};

} // namespace tesmar
