#pragma once

#include <optional>

#include "Views/Components/FilledPanel.h"
#include "Views/Components/HistoryNoticePresenter.h"

namespace tesmar {

class IconTile;
class ThemedLabel;

// A tinted line with a warning symbol, a title and the reason; hidden while there is nothing to say.
class HistoryNoticeView : public FilledPanel {
    Q_OBJECT

public:
    explicit HistoryNoticeView(QWidget *parent = nullptr);

    void render(const std::optional<HistoryNoticeModel> &model);
    QString titleText() const;
    QString detailText() const;

private:
    IconTile *icon_ = nullptr;
    ThemedLabel *title_ = nullptr;
    ThemedLabel *detail_ = nullptr;
};

} // namespace tesmar
