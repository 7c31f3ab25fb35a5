#include "support/screenshot/SettingsScreenshotTour.h"

#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include "Views/Components/Theme.h"
#include "Views/Settings/AboutView.h"
#include "Views/Settings/SettingsView.h"

namespace tesmar {

namespace {

QString slug(SettingsTab tab) { return text(tab).toLower().replace(QLatin1Char(' '), QLatin1Char('-')); }

} // namespace

SettingsScreenshotTour::SettingsScreenshotTour(SettingsView &view, QWidget &window, Save save, SaveImage saveImage,
    std::function<void()> done, QObject *parent)
    : QObject(parent), view_(&view), window_(&window), save_(std::move(save)), saveImage_(std::move(saveImage)),
      done_(std::move(done))
{
}

void SettingsScreenshotTour::start()
{
    index_ = 0;
    // The states after the nine tabs, each set up and then saved one settle later.
    const auto show = [this](SettingsTab tab) { view_->selectTab(tab); };
    extras_ = {
        [this, show] {
            show(SettingsTab::speedTest);
            if (!view_->model().settings().speedTestScheduleEnabled)
                view_->model().toggle(&AppSettings::speedTestScheduleEnabled, true);
        },
        [this] {
            save_(window_, QStringLiteral("settings-speed-test-scheduled"));
            view_->model().toggle(&AppSettings::speedTestScheduleEnabled, false);
            view_->selectTab(SettingsTab::general);
            if (auto *edit = view_->currentPage()->findChild<QLineEdit *>(QString(), Qt::FindChildrenRecursively)) {
                edit->setFocus();
                edit->setText(QStringLiteral("8."));
                emit edit->editingFinished();
            }
        },
        [this] {
            save_(window_, QStringLiteral("settings-general-refused"));
            view_->selectTab(SettingsTab::notifications);
            view_->model().toggle(&AppSettings::showNotifications, false);
        },
        [this] {
            save_(window_, QStringLiteral("settings-notifications-off"));
            view_->model().toggle(&AppSettings::showNotifications, true);
            view_->selectTab(SettingsTab::about);
            if (auto *about = qobject_cast<AboutView *>(view_->currentPage()))
                about->showAcknowledgements();
        },
        [this] {
            if (auto *about = qobject_cast<AboutView *>(view_->currentPage())) {
                if (QDialog *sheet = about->acknowledgementsSheet()) {
                    save_(sheet, QStringLiteral("settings-acknowledgements"));
                    sheet->accept();
                }
            }
            view_->selectTab(SettingsTab::general);
        },
    };
    if (view_)
        view_->selectTab(allCases<SettingsTab>()[0]);
    QTimer::singleShot(settleMs, this, &SettingsScreenshotTour::step);
}

void SettingsScreenshotTour::saveWhole(const QString &name)
{
    QWidget *page = view_->currentPage();
    QWidget *content = page ? page->parentWidget() : nullptr;
    QWidget *viewport = content ? content->parentWidget() : nullptr;
    if (!content || !viewport || !qobject_cast<QScrollArea *>(viewport->parentWidget()) || content->height() <= viewport->height())
        return;
    const qreal ratio = view_->devicePixelRatioF();
    QImage image(content->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Theme::backgroundPrimary());
    content->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    saveImage_(image, name + QStringLiteral("-full"));
}

void SettingsScreenshotTour::step()
{
    if (!view_ || !window_) {
        done_();
        return;
    }
    const auto &tabs = allCases<SettingsTab>();
    const int count = static_cast<int>(tabs.size());
    if (index_ < count) {
        const SettingsTab tab = tabs[static_cast<std::size_t>(index_)];
        const QString name = QStringLiteral("settings-") + slug(tab);
        save_(window_, name);
        saveWhole(name);
        ++index_;
        if (index_ < count)
            view_->selectTab(tabs[static_cast<std::size_t>(index_)]);
        else
            extras_.front()();
        QTimer::singleShot(settleMs, this, &SettingsScreenshotTour::step);
        return;
    }
    const std::size_t extra = static_cast<std::size_t>(index_ - count) + 1;
    ++index_;
    if (extra < extras_.size()) {
        extras_[extra]();
        QTimer::singleShot(settleMs, this, &SettingsScreenshotTour::step);
        return;
    }
    done_();
}

} // namespace tesmar
