#include "Views/Devices/NetworkScannerHeader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/TextChip.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Components/ViewNumbers.h"
#include "Views/Devices/PaintedButton.h"

namespace tesmar {

namespace {

// A small white arc turning while a scan runs.
class WhiteSpinner : public QWidget {
public:
    WhiteSpinner() : turn_(new QVariantAnimation(this))
    {
        setFixedSize(14, 14);
        turn_->setStartValue(0.0);
        turn_->setEndValue(360.0);
        turn_->setDuration(900);
        turn_->setLoopCount(-1);
        connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            angle_ = value.toDouble();
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { turn_->start(); }
    void hideEvent(QHideEvent *) override { turn_->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(QColor(255, 255, 255, 64), 2));
        painter.drawEllipse(bounds);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(bounds, int(-angle_ * 16), 100 * 16);
    }

private:
    QVariantAnimation *turn_;
    double angle_ = 0;
};

// Scan (purple on white) or Stop (white on translucent white): a symbol and a word.
class HeaderScanButton : public PaintedButton {
public:
    HeaderScanButton() { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

    void setLook(bool stops, const QString &text, const QString &icon)
    {
        if (stops == stops_ && text == this->text() && icon == icon_)
            return;
        stops_ = stops;
        icon_ = icon;
        setText(text);
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(labelFont());
        const int glyph = qRound(SymbolView::glyphBoxForFontSize(14));
        return {16 + glyph + 6 + metrics.horizontalAdvance(text()) + 16, std::max(glyph, metrics.height()) + 20};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        painter.setPen(Qt::NoPen);
        QColor fill = stops_ ? QColor(255, 255, 255, 51) : QColor(Qt::white);
        if (isDown())
            fill = stops_ ? QColor(255, 255, 255, 77) : QColor(236, 236, 244);
        else if (underMouse())
            fill = stops_ ? QColor(255, 255, 255, 64) : QColor(246, 246, 250);
        painter.setBrush(fill);
        painter.drawRoundedRect(bounds, 10, 10);

        const QColor content = stops_ ? QColor(Qt::white) : Theme::color(ThemeColors::primaryPurple(), ColorScheme::light);
        const QFontMetricsF metrics(labelFont());
        const double glyph = SymbolView::glyphBoxForFontSize(14);
        const double width = glyph + 6 + metrics.horizontalAdvance(text());
        double x = bounds.center().x() - width / 2;
        Symbols::paint(painter, QRectF(x, bounds.center().y() - glyph / 2, glyph, glyph), icon_, content);
        x += glyph + 6;
        painter.setFont(labelFont());
        painter.setPen(content);
        painter.drawText(QRectF(x, bounds.top(), width, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        paintFocusRing(painter, bounds, 10, stops_ ? QColor(Qt::white) : Theme::primaryPurple());
    }

private:
    static QFont labelFont() { return Theme::font(14, QFont::DemiBold); }
    bool stops_ = false;
    QString icon_;
};

// The 3 px strip under the band: the accent colour at 30 %, filled from the left with white at
// 30 % to the scan's progress; each change glides there over 0.3 s.
class ProgressStrip : public QWidget {
public:
    ProgressStrip() : glide_(new QVariantAnimation(this))
    {
        setFixedHeight(3);
        glide_->setDuration(300);
        glide_->setEasingCurve(QEasingCurve::Linear);
        connect(glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            shown_ = value.toDouble();
            update();
        });
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }
    void setProgress(double fraction)
    {
        if (fraction == target_)
            return;
        target_ = fraction;
        glide_->stop();
        if (!isVisible()) {
            shown_ = fraction;
            return;
        }
        glide_->setStartValue(shown_);
        glide_->setEndValue(fraction);
        glide_->start();
    }
    // A new scan starts from nothing, without gliding back.
    void reset()
    {
        glide_->stop();
        target_ = shown_ = 0;
        update();
    }
    double target() const { return target_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::color(ThemeColors::primaryPurple(0.3)));
        painter.fillRect(QRectF(0, 0, width() * ViewNumbers::fraction(shown_), height()), QColor(255, 255, 255, 77));
    }

private:
    QVariantAnimation *glide_;
    double target_ = 0;
    double shown_ = 0;
};

} // namespace

NetworkScannerHeader::NetworkScannerHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("scannerHeader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    band_ = new QWidget;
    band_->setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(band_);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(16);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto *symbol = new SymbolView(QStringLiteral("network"), 28, ThemeColors::white());
    symbol->setWeight(0.02);
    titleRow->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *title = new ThemedLabel(QStringLiteral("Network Scanner"), Theme::fontTitle(), ThemeColors::white());
    title->setObjectName(QStringLiteral("scannerTitle"));
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    auto *capsules = new QHBoxLayout;
    capsules->setSpacing(8);
    // Counts on translucent white capsules.
    const auto capsule = [] {
        return new TextChip(QString(), Theme::font(12, QFont::Medium), ThemeColors::white(0.9), ThemeColors::white(0.2),
            QMargins(10, 4, 10, 4), 12);
    };
    devices_ = capsule();
    devices_->setObjectName(QStringLiteral("devicesCapsule"));
    types_ = capsule();
    types_->setObjectName(QStringLiteral("typesCapsule"));
    capsules->addWidget(devices_);
    capsules->addWidget(types_);
    titleRow->addLayout(capsules);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    spinner_ = new WhiteSpinner;
    statusRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    status_ = new ThemedLabel(QString(), Theme::fontCaption(), ThemeColors::white(0.9));
    status_->setObjectName(QStringLiteral("scanStatus"));
    status_->setMinimumHeight(std::max(14, QFontMetrics(Theme::fontCaption()).height()));
    statusRow->addWidget(status_, 1, Qt::AlignVCenter);
    texts->addLayout(statusRow);
    row->addLayout(texts, 1);

    auto *button = new HeaderScanButton;
    button->setObjectName(QStringLiteral("scanButton"));
    scanButton_ = button;
    connect(scanButton_, &QAbstractButton::clicked, this, [this] {
        if (stops_)
            emit stopClicked();
        else
            emit scanClicked();
    });
    row->addWidget(scanButton_, 0, Qt::AlignVCenter);
    column->addWidget(band_);

    progress_ = new ProgressStrip;
    progress_->setObjectName(QStringLiteral("scanProgress"));
    column->addWidget(progress_);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void NetworkScannerHeader::render(const NetworkScannerModel &model)
{
    static_cast<TextChip *>(devices_)->setText(model.devicesCapsule.value_or(QString()));
    static_cast<TextChip *>(types_)->setText(model.typesCapsule.value_or(QString()));
    devices_->setVisible(model.devicesCapsule.has_value());
    types_->setVisible(model.typesCapsule.has_value());

    const bool scanning = model.statusLine == NetworkScannerModel::StatusLine::scanning;
    spinner_->setVisible(scanning);
    status_->setText(model.statusText);
    status_->setColor(ThemeColors::white(scanning ? 0.9 : 0.8));
    // The line keeps its height when empty, so the band does not jump as scans start and end.
    status_->setVisible(true);

    stops_ = model.scanButtonStops;
    static_cast<HeaderScanButton *>(scanButton_)->setLook(model.scanButtonStops, model.scanButtonText, model.scanButtonIcon);

    auto *strip = static_cast<ProgressStrip *>(progress_);
    if (model.progress) {
        if (!progress_->isVisibleTo(this))
            strip->reset();
        progress_->setVisible(true);
        strip->setProgress(*model.progress);
    } else {
        progress_->setVisible(false);
    }
}

QString NetworkScannerHeader::devicesCapsuleText() const { return static_cast<TextChip *>(devices_)->text(); }

QString NetworkScannerHeader::typesCapsuleText() const { return static_cast<TextChip *>(types_)->text(); }

bool NetworkScannerHeader::showsCapsules() const { return devices_->isVisibleTo(this) && types_->isVisibleTo(this); }

QString NetworkScannerHeader::statusText() const { return status_->text(); }

bool NetworkScannerHeader::showsStatus() const { return !status_->text().isEmpty(); }

bool NetworkScannerHeader::showsSpinner() const { return spinner_->isVisibleTo(this); }

bool NetworkScannerHeader::showsProgress() const { return progress_->isVisibleTo(this); }

double NetworkScannerHeader::progressShown() const { return static_cast<ProgressStrip *>(progress_)->target(); }

void NetworkScannerHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF band(band_->geometry());
    painter.fillRect(band, Theme::heroGradient(band));
}

} // namespace tesmar
