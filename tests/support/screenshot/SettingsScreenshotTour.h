#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>

class QImage;
class QWidget;

namespace tesmar {

class SettingsView;

// For review screenshots: walks the settings window through its nine tabs and hands the window to
// `save` under "settings-<tab>" ("settings-speed-test", ...); a page taller than the window is
// also saved whole as "settings-<tab>-full". Then the states worth a look: the Speed Test and
// Alerts tabs with every conditional row shown, a refused text field on General, the Notifications
// tab with notifications off, and the acknowledgements sheet.
class SettingsScreenshotTour : public QObject {
    Q_OBJECT
public:
    using Save = std::function<bool(QWidget *widget, const QString &name)>;
    using SaveImage = std::function<bool(const QImage &image, const QString &name)>;

    SettingsScreenshotTour(SettingsView &view, QWidget &window, Save save, SaveImage saveImage,
        std::function<void()> done, QObject *parent = nullptr);

    void start();

    static constexpr int settleMs = 700;

private:
    void step();
    void saveWhole(const QString &name);

    QPointer<SettingsView> view_;
    QPointer<QWidget> window_;
    Save save_;
    SaveImage saveImage_;
    std::function<void()> done_;
    int index_ = 0;
    std::vector<std::function<void()>> extras_;
};

} // namespace tesmar
