#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

class QImage;
class QWidget;

namespace tesmar {

class ToolScreenScenes;

// For review screenshots: shows each scripted WiFi, Bandwidth and History scene (ToolScreenScenes)
// in a window of the dashboard page's size, waits until its state has arrived, and hands it to
// `save` as "tool-<scene>"; a screen whose scrolling column is taller than the window is also
// handed over whole as "tool-<scene>-full".
class ToolScenesShooter : public QObject {
    Q_OBJECT
public:
    using Save = std::function<bool(QWidget *widget, const QString &name)>;
    using SaveImage = std::function<bool(const QImage &image, const QString &name)>;

    ToolScenesShooter(QString scratchDir, Save save, SaveImage saveImage, std::function<void()> done,
        QObject *parent = nullptr);
    ~ToolScenesShooter() override;

    void start();

private:
    void next();
    void waitForState(int attemptsLeft);
    void shoot();

    std::unique_ptr<ToolScreenScenes> scenes_;
    Save save_;
    SaveImage saveImage_;
    std::function<void()> done_;
    std::size_t index_ = 0;
    std::unique_ptr<QWidget> screen_;
};

} // namespace tesmar
