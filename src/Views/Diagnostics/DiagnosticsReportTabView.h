#pragma once

#include <vector>

#include <QWidget>

#include "Views/Diagnostics/DiagnosticsReportPresenter.h"

class QVBoxLayout;

namespace tesmar {

class SecondaryButton;

// The Report tab: the network information and the summaries of the last traceroute and port scan,
// each in a section of its own, with Copy, which puts the full report on the clipboard as Markdown.
class DiagnosticsReportTabView : public QWidget {
    Q_OBJECT

public:
    explicit DiagnosticsReportTabView(QWidget *parent = nullptr);

    void render(const ReportTabModel &model);
    const ReportTabModel &model() const { return model_; }

    SecondaryButton *copyButton() const { return copy_; }
    // The section widgets, in order.
    const std::vector<QWidget *> &sections() const { return sectionWidgets_; }

signals:
    void copyRequested();

private:
    ReportTabModel model_;
    SecondaryButton *copy_ = nullptr;
    QVBoxLayout *sections_ = nullptr;
    std::vector<QWidget *> sectionWidgets_;
    bool rendered_ = false;
};

} // namespace tesmar
