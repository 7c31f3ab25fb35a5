#pragma once

#include <vector>

#include <QWidget>

#include "Views/Diagnostics/PortScanTabPresenter.h"

class QLineEdit;
class QVBoxLayout;

namespace tesmar {

class Card;
class PortChipGrid;
class PrimaryButton;
class ProgressStrip;
class SecondaryButton;
class ThemedLabel;

// The Port Scanner tab: the host and custom ports fields (Return in either scans) with Scan (Cancel
// while a scan runs), the progress, a note naming what of the custom ports is left out (pieces that
// are no number, numbers that are no port), the failure of a scan that could not run (also a click
// with nothing to scan); then the open ports with their services and times beside a grid of the
// closed ones.
class PortScanTabView : public QWidget {
    Q_OBJECT

public:
    explicit PortScanTabView(QWidget *parent = nullptr);

    void render(const PortScanTabModel &model);
    const PortScanTabModel &model() const { return model_; }

    QLineEdit *hostField() const { return host_; }
    QLineEdit *portsField() const { return ports_; }
    PrimaryButton *scanButton() const { return scan_; }
    SecondaryButton *cancelButton() const { return cancel_; }
    QWidget *progressBlock() const { return progressBlock_; }
    ThemedLabel *progressLabel() const { return progressText_; }
    QWidget *ignoredRow() const { return ignoredRow_; }
    ThemedLabel *ignoredLabel() const { return ignoredText_; }
    QWidget *errorRow() const { return errorRow_; }
    ThemedLabel *errorLabel() const { return errorText_; }
    Card *openPortsCard() const { return openCard_; }
    Card *closedPortsCard() const { return closedCard_; }
    ThemedLabel *openCount() const { return openCount_; }
    ThemedLabel *closedCount() const { return closedCount_; }
    ThemedLabel *noOpenPorts() const { return noOpen_; }
    const std::vector<QWidget *> &openRows() const { return openRowWidgets_; }
    PortChipGrid *closedGrid() const { return closedGrid_; }

signals:
    void scanRequested();
    void cancelRequested();

private:
    void build();
    void renderOpenRows(const std::vector<OpenPortRowModel> &rows);

    PortScanTabModel model_;
    QLineEdit *host_ = nullptr;
    QLineEdit *ports_ = nullptr;
    PrimaryButton *scan_ = nullptr;
    SecondaryButton *cancel_ = nullptr;
    QWidget *progressBlock_ = nullptr;
    ProgressStrip *progressBar_ = nullptr;
    ThemedLabel *progressText_ = nullptr;
    QWidget *ignoredRow_ = nullptr;
    ThemedLabel *ignoredText_ = nullptr;
    QWidget *errorRow_ = nullptr;
    ThemedLabel *errorText_ = nullptr;
    Card *openCard_ = nullptr;
    Card *closedCard_ = nullptr;
    ThemedLabel *resultsCaption_ = nullptr;
    ThemedLabel *openCount_ = nullptr;
    ThemedLabel *closedCount_ = nullptr;
    ThemedLabel *noOpen_ = nullptr;
    QVBoxLayout *openRows_ = nullptr;
    std::vector<QWidget *> openRowWidgets_;
    std::vector<OpenPortRowModel> shownOpenRows_;
    PortChipGrid *closedGrid_ = nullptr;
};

} // namespace tesmar
