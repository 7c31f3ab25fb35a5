#pragma once

#include <QWidget>

#include "Views/Settings/PrivacyPresenter.h"

namespace tesmar {

// The settings window's "Privacy" page: the hero, six cards of fixed text and the footer. Every
// text wraps at the width it gets; nothing on the page reacts to a click.
class PrivacyView : public QWidget {
    Q_OBJECT

public:
    // `model` as PrivacyPresenter makes it.
    explicit PrivacyView(PrivacyPageModel model, QWidget *parent = nullptr);

    const PrivacyPageModel &model() const { return model_; }

private:
    PrivacyPageModel model_;
};

} // namespace tesmar
