#include "Views/Settings/AboutView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Components/Divider.h"
#include "Views/Components/PlainScrollArea.h"
#include "Views/Components/SecondaryButton.h"
#include "Views/Components/SoftCard.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Dashboard/CloseButton.h"

namespace tesmar {

namespace {

// A symbol filled with the hero gradient.
class GradientSymbol : public QWidget {
public:
    GradientSymbol(QString symbol, int side, QWidget *parent = nullptr) : QWidget(parent), symbol_(std::move(symbol))
    {
        setFixedSize(side, side);
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal ratio = devicePixelRatioF();
        QImage glyph(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        glyph.setDevicePixelRatio(ratio);
        glyph.fill(Qt::transparent);
        {
            QPainter p(&glyph);
            p.setRenderHint(QPainter::Antialiasing);
            Symbols::paint(p, QRectF(rect()), symbol_, Qt::white);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(rect(), Theme::heroGradient(QRectF(rect())));
        }
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), glyph);
    }

private:
    QString symbol_;
};

SoftCard *titledCard(const QString &title, const QString &name)
{
    auto *card = new SoftCard(16);
    card->setObjectName(name);
    card->contentLayout()->setSpacing(16);
    card->contentLayout()->addWidget(new ThemedLabel(title, Theme::fontHeadline(), ThemeColors::textPrimary()));
    return card;
}

class AcknowledgementsSheet : public QDialog {
public:
    AcknowledgementsSheet(const AboutPageModel &model, QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("acknowledgementsSheet"));
        setWindowTitle(model.sheetTitle);
        setFixedSize(450, 400);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(24, 24, 24, 24);
        titleRow->addWidget(new ThemedLabel(model.sheetTitle, Theme::fontTitle(), ThemeColors::textPrimary()));
        titleRow->addStretch(1);
        auto *close = new CloseButton(QStringLiteral("Close"));
        close->setObjectName(QStringLiteral("closeAcknowledgements"));
        connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
        titleRow->addWidget(close, 0, Qt::AlignVCenter);
        column->addLayout(titleRow);
        column->addWidget(new Divider);

        auto *scroll = new PlainScrollArea;
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto *content = new QWidget;
        auto *sections = new QVBoxLayout(content);
        sections->setContentsMargins(24, 24, 24, 24);
        sections->setSpacing(24);
        for (const AboutPageModel::Section &section : model.acknowledgements) {
            auto *block = new QVBoxLayout;
            block->setSpacing(8);
            block->addWidget(new ThemedLabel(section.title, Theme::fontHeadline(), ThemeColors::textPrimary()));
            for (const QString &text : section.items) {
                auto *row = new QHBoxLayout;
                row->setSpacing(8);
                auto *dot = new SymbolView(QStringLiteral("circle.fill"), 4, ThemeColors::primaryPurple());
                dot->setContentsMargins(0, 6, 0, 0);
                row->addWidget(dot, 0, Qt::AlignTop);
                auto *label = new ThemedLabel(text, Theme::fontBody(), ThemeColors::textSecondary());
                label->setWordWrap(true);
                row->addWidget(label, 1);
                block->addLayout(row);
            }
            sections->addLayout(block);
        }
        auto *closing = new ThemedLabel(model.closingText, Theme::fontCaption(), ThemeColors::textSecondary());
        closing->setWordWrap(true);
        closing->setContentsMargins(0, 16, 0, 0);
        sections->addWidget(closing);
        sections->addStretch(1);
        scroll->setContent(content);
        column->addWidget(scroll, 1);
        connect(&Theme::instance(), &Theme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::backgroundPrimary());
    }
};

} // namespace

AboutView::AboutView(AboutPageModel model, QWidget *parent) : QWidget(parent), model_(std::move(model))
{
    setObjectName(QStringLiteral("about"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto *hero = new QHBoxLayout;
    hero->setSpacing(24);
    hero->addWidget(new GradientSymbol(model_.heroIcon, 72), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(new ThemedLabel(model_.name, Theme::font(36, QFont::Bold, Theme::Design::rounded), ThemeColors::textPrimary()));
    titles->addWidget(new ThemedLabel(model_.tagline, Theme::fontBody(), ThemeColors::textSecondary()));
    auto *version = new ThemedLabel(model_.versionLine, Theme::fontCaption(), ThemeColors::textSecondary());
    version->setObjectName(QStringLiteral("versionLine"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titles->addWidget(version);
    hero->addLayout(titles, 1);
    column->addLayout(hero);
    column->addWidget(new Divider);

    SoftCard *about = titledCard(model_.aboutTitle, QStringLiteral("aboutCard"));
    auto *text = new ThemedLabel(model_.aboutText, Theme::fontBody(), ThemeColors::textSecondary());
    text->setWordWrap(true);
    about->contentLayout()->addWidget(text);
    column->addWidget(about);

    SoftCard *features = titledCard(model_.featuresTitle, QStringLiteral("featuresCard"));
    auto *featureRows = new QVBoxLayout;
    featureRows->setSpacing(8);
    for (const auto &[icon, label] : model_.features) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *symbol = new SymbolView(icon, 12, ThemeColors::primaryPurple());
        symbol->setFixedWidth(20);
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        row->addWidget(new ThemedLabel(label, Theme::fontBody(), ThemeColors::textSecondary()), 1);
        featureRows->addLayout(row);
    }
    features->contentLayout()->addLayout(featureRows);
    column->addWidget(features);

    SoftCard *system = titledCard(model_.systemTitle, QStringLiteral("systemCard"));
    auto *infoRows = new QVBoxLayout;
    infoRows->setSpacing(8);
    for (const auto &[label, value] : model_.systemInfo) {
        auto *row = new QHBoxLayout;
        row->addWidget(new ThemedLabel(label, Theme::fontBody(), ThemeColors::textSecondary()));
        row->addStretch(1);
        auto *valueLabel = new ThemedLabel(value, Theme::fontMono(), ThemeColors::textPrimary());
        valueLabel->setObjectName(QStringLiteral("info-") + label);
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(valueLabel);
        infoRows->addLayout(row);
    }
    system->contentLayout()->addLayout(infoRows);
    column->addWidget(system);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(16);
    button_ = new SecondaryButton(model_.acknowledgementsButton);
    button_->setObjectName(QStringLiteral("acknowledgementsButton"));
    button_->setSymbol(model_.acknowledgementsIcon);
    connect(button_, &QAbstractButton::clicked, this, &AboutView::showAcknowledgements);
    bottom->addWidget(button_);
    bottom->addStretch(1);
    column->addLayout(bottom);
    column->addStretch(1);
}

AboutView::~AboutView() = default;

void AboutView::showAcknowledgements()
{
    if (sheet_) {
        sheet_->raise();
        sheet_->activateWindow();
        return;
    }
    auto *sheet = new AcknowledgementsSheet(model_, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    sheet->open();
}

} // namespace tesmar
