#include "Views/Diagnostics/DiagnosticsExportSheet.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextStream>
#include <QVBoxLayout>

#include "Platform/AppPaths.h"
#include "Platform/PrivateFile.h"
#include "Views/Components/ButtonAppearance.h"
#include "Views/Components/FocusRing.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Diagnostics/DiagnosticsReportPresenter.h"
#include "Views/Diagnostics/DiagnosticsWidgets.h"

namespace tesmar {

namespace {

void logDiagnosticsExport(const QString &line) { QTextStream(stdout) << "[Diagnostics] " << line << Qt::endl; }

// A 100 × 100 tile in the secondary button's look: a large symbol over the format's name.
class FormatTile : public QPushButton {
public:
    FormatTile(const QString &label, QString symbol) : symbol_(std::move(symbol))
    {
        setText(label);
        setAccessibleName(label);
        setFont(Theme::withWeight(Theme::fontBody(), QFont::DemiBold));
        setFixedSize(100, 100);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setAutoDefault(false);
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ButtonAppearance a = ButtonAppearance::secondary(Theme::colorScheme());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(bounds, a.cornerRadius, a.cornerRadius);
        painter.fillPath(shape, Theme::color(a.fill));
        if (underMouse() || isDown())
            painter.fillPath(shape, Theme::color(ThemeColors::primaryPurple(isDown() ? 0.12 : 0.06)));
        // The ring is for the keyboard, not for the focus a click leaves.
        const bool ring = FocusRing::showsOn(*this);
        painter.setPen(QPen(Theme::color(ring ? ThemeColors::primaryPurple(0.8) : a.border), ring ? 2 : a.borderWidth));
        painter.drawPath(shape);
        const QColor foreground = Theme::color(a.text);
        const QFontMetrics metrics(font());
        const double glyph = 40; // a 32 px symbol's box
        const double top = (height() - glyph - 8 - metrics.height()) / 2;
        Symbols::paint(painter, QRectF((width() - glyph) / 2, top, glyph, glyph), symbol_, foreground);
        painter.setPen(foreground);
        painter.setFont(font());
        painter.drawText(QRectF(0, top + glyph + 8, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, text());
    }

private:
    QString symbol_;
};

constexpr int contentWidth = 376; // inside the 32 px margins

// The folder every export and report goes to, made private when missing; the home folder when it
// cannot be made.
QString startFolder()
{
    if (const std::optional<PrivateFolder> folder = AppPaths::exportFolder())
        return folder->path();
    return QDir::homePath();
}

} // namespace

DiagnosticsExportSheet::DiagnosticsExportSheet(MakeContent makeContent, ChooseFile chooseFile, QWidget *parent)
    : QDialog(parent), makeContent_(std::move(makeContent)), chooseFile_(std::move(chooseFile))
{
    setObjectName(QStringLiteral("diagnosticsExportSheet"));
    setWindowTitle(QStringLiteral("Export Diagnostics Report"));
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);
    auto *title = new ThemedLabel(QStringLiteral("Export Diagnostics Report"), Theme::fontTitle(), ThemeColors::textPrimary());
    title->setAlignment(Qt::AlignHCenter);
    title->setMinimumWidth(contentWidth);
    column->addWidget(title);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    tiles->addStretch(1);
    const std::vector<ExportFormatModel> formats = DiagnosticsReportPresenter::exportFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        auto *tile = new FormatTile(formats[i].label, formats[i].icon);
        tile->setObjectName(QStringLiteral("exportFormat") + formats[i].label);
        tile->setToolTip(QStringLiteral("Save as ") + formats[i].fileName);
        connect(tile, &QAbstractButton::clicked, this, [this, i] { exportFormat(static_cast<int>(i)); });
        tiles->addWidget(tile);
        formats_.push_back(tile);
    }
    tiles->addStretch(1);
    column->addLayout(tiles);

    failureRow_ = new MessageRow(QStringLiteral("exclamationmark.triangle.fill"), ThemeColors::statusBad(), failureText_);
    failureRow_->setObjectName(QStringLiteral("exportFailure"));
    failureText_->setObjectName(QStringLiteral("exportFailureText"));
    // The line wraps within the sheet's width, so the sheet keeps its width when a failure shows.
    failureText_->setFixedWidth(contentWidth - 8 - 18);
    failureRow_->hide();
    column->addWidget(failureRow_);

    cancel_ = new SecondaryButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("exportCancelButton"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    column->addWidget(cancel_, 0, Qt::AlignHCenter);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

DiagnosticsExportSheet::ChooseFile DiagnosticsExportSheet::fileDialog()
{
    return [](QWidget *parent, const QString &suggestedName) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Export Diagnostics Report"),
            QDir(startFolder()).filePath(suggestedName));
    };
}

void DiagnosticsExportSheet::exportFormat(int index)
{
    const std::vector<ExportFormatModel> formats = DiagnosticsReportPresenter::exportFormats();
    if (index < 0 || static_cast<size_t>(index) >= formats.size())
        return;
    // The report is taken at the click, before the dialog runs.
    const QString content = makeContent_ ? makeContent_(index) : QString();
    const QString path = chooseFile_ ? chooseFile_(this, formats[static_cast<size_t>(index)].fileName) : QString();
    if (path.isEmpty()) {
        reject(); // the dialog was cancelled: nothing written
        return;
    }
    if (const std::optional<QString> reason = PrivateFile::write(path, content.toUtf8())) {
        logDiagnosticsExport(QStringLiteral("Could not save the report to %1: %2").arg(path, *reason));
        failureText_->setText(DiagnosticsReportPresenter::saveFailureText(path, *reason));
        failureRow_->show();
        return;
    }
    savedPath_ = path;
    failureRow_->hide();
    accept();
}

std::optional<QString> DiagnosticsExportSheet::failure() const
{
    if (failureRow_->isHidden())
        return std::nullopt;
    return failureText_->text();
}

void DiagnosticsExportSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::backgroundPrimary());
}

} // namespace tesmar
