#pragma once

#include <QPointer>
#include <QWidget>

#include "Views/Settings/AboutPresenter.h"

class QDialog;

namespace tesmar {

class SecondaryButton;

// The settings window's "About" page: the hero with the version line, three cards, and the button
// that opens the acknowledgements sheet (a 450 × 400 dialog over the window, closed by its
// button or Escape).
class AboutView : public QWidget {
    Q_OBJECT

public:
    explicit AboutView(AboutPageModel model, QWidget *parent = nullptr);
    ~AboutView() override;

    const AboutPageModel &model() const { return model_; }
    // The sheet while it is open.
    QDialog *acknowledgementsSheet() const { return sheet_; }
    SecondaryButton *acknowledgementsButton() const { return button_; }

public slots:
    void showAcknowledgements();

private:
    AboutPageModel model_;
    SecondaryButton *button_;
    QPointer<QDialog> sheet_;
};

} // namespace tesmar
