#include "support/screenshot/ToolScenesShooter.h"

#include <QImage>
#include <QScrollArea>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include "Views/Components/ScrollingColumn.h"
#include "Views/Components/Theme.h"
#include "support/screenshot/ToolScreenScenes.h"

namespace tesmar {

namespace {

constexpr int scenePollMs = 50;
constexpr int attempts = 200; // 10 s for a scene to reach its state
constexpr int sceneSettleMs = 400;

} // namespace

ToolScenesShooter::ToolScenesShooter(
    QString scratchDir, Save save, SaveImage saveImage, std::function<void()> done, QObject *parent)
    : QObject(parent), scenes_(std::make_unique<ToolScreenScenes>(std::move(scratchDir))), save_(std::move(save)),
      saveImage_(std::move(saveImage)), done_(std::move(done))
{
}

ToolScenesShooter::~ToolScenesShooter()
{
    screen_.reset(); // before the scenes whose services it runs on
}

void ToolScenesShooter::start()
{
    index_ = 0;
    next();
}

void ToolScenesShooter::next()
{
    screen_.reset();
    if (index_ >= scenes_->scenes().size()) {
        done_();
        return;
    }
    const ToolScreenScenes::Scene &scene = scenes_->scenes()[index_];
    screen_.reset(scene.build());
    screen_->setWindowTitle(scene.name);
    screen_->resize(ToolScreenScenes::width, ToolScreenScenes::height);
    screen_->show();
    waitForState(attempts);
}

void ToolScenesShooter::waitForState(int attemptsLeft)
{
    const ToolScreenScenes::Scene &scene = scenes_->scenes()[index_];
    if (scene.ready(screen_.get()) || attemptsLeft <= 0) {
        if (attemptsLeft <= 0)
            QTextStream(stdout) << "[Screenshot] " << scene.name << " did not reach its state" << Qt::endl;
        QTimer::singleShot(sceneSettleMs, this, &ToolScenesShooter::shoot);
        return;
    }
    QTimer::singleShot(scenePollMs, this, [this, attemptsLeft] { waitForState(attemptsLeft - 1); });
}

void ToolScenesShooter::shoot()
{
    const QString name = QStringLiteral("tool-") + scenes_->scenes()[index_].name;
    save_(screen_.get(), name);
    if (auto *body = screen_->findChild<ScrollingColumn *>()) {
        const int extra = body->widget()->sizeHint().height() - body->viewport()->height();
        if (extra > 0) {
            // The whole column: the screen laid out at its full height, rendered off screen.
            screen_->resize(ToolScreenScenes::width, ToolScreenScenes::height + extra);
            QTimer::singleShot(sceneSettleMs, this, [this, name] {
                const qreal ratio = screen_->devicePixelRatioF();
                QImage image(screen_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Theme::backgroundPrimary());
                screen_->render(&image);
                saveImage_(image, name + QStringLiteral("-full"));
                ++index_;
                next();
            });
            return;
        }
    }
    ++index_;
    next();
}

} // namespace tesmar
