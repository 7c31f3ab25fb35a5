#include "Views/History/HistoryListView.h"

#include <QAbstractListModel>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "Views/Components/Symbols.h"
#include "Views/Components/Theme.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

class HistoryListView::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : static_cast<int>(rows.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= static_cast<int>(rows.size()))
            return {};
        const HistoryRowModel &r = rows[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            QStringList parts{r.title};
            for (const auto &part : {r.network, r.channelText, r.signalText, r.details})
                if (part)
                    parts << *part;
            parts << r.time << r.date;
            return parts.join(QLatin1Char(' '));
        }
        return {};
    }

    void setRows(const std::vector<HistoryRowModel> &next)
    {
        beginResetModel();
        rows = next;
        endResetModel();
    }

    std::vector<HistoryRowModel> rows;
};

class HistoryListView::Delegate : public QStyledItemDelegate {
public:
    Delegate(const Model &model, QObject *parent) : QStyledItemDelegate(parent), model_(model) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, rowHeight}; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.row() < 0 || index.row() >= static_cast<int>(model_.rows.size()))
            return;
        const HistoryRowModel &r = model_.rows[static_cast<std::size_t>(index.row())];
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        const QRectF cell(option.rect);
        painter->fillRect(cell, Theme::backgroundPrimary());

        // Insets 16 at the sides, 8 above and below; items 16 apart.
        const QRectF inner = cell.adjusted(16, 8, -16, -8);
        const QColor accent = Theme::color(r.color);
        const QRectF badge(inner.left(), inner.center().y() - 16, 32, 32);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::color(NamedColor{r.color.name, r.color.opacity * 0.12}));
        painter->drawRoundedRect(badge, 8, 8);
        const double glyph = 16 * 1.25;
        Symbols::paint(*painter, QRectF(badge.center().x() - glyph / 2, badge.center().y() - glyph / 2, glyph, glyph), r.icon,
            accent, 0.03);

        // The time over the date, at the trailing edge.
        const QFont timeFont = Theme::font(12, QFont::Medium, Theme::Design::monospaced);
        const QFont dateFont = Theme::font(10);
        const QFontMetricsF tm(timeFont), dm(dateFont);
        const double timeWidth = std::max(tm.horizontalAdvance(r.time), dm.horizontalAdvance(r.date));
        const double stackHeight = tm.height() + 2 + dm.height();
        const double stackTop = inner.center().y() - stackHeight / 2;
        painter->setFont(timeFont);
        painter->setPen(Theme::textPrimary());
        painter->drawText(QRectF(inner.right() - timeWidth, stackTop, timeWidth, tm.height()), Qt::AlignRight | Qt::AlignVCenter, r.time);
        painter->setFont(dateFont);
        painter->setPen(Theme::textSecondary());
        painter->drawText(QRectF(inner.right() - timeWidth, stackTop + tm.height() + 2, timeWidth, dm.height()),
            Qt::AlignRight | Qt::AlignVCenter, r.date);

        // The two lines between.
        const double left = badge.right() + 16;
        const double right = inner.right() - timeWidth - 16;
        const QFont titleFont = Theme::withWeight(Theme::fontBody(), QFont::Medium);
        const QFont bodyFont = Theme::fontBody();
        const QFont captionFont = Theme::fontCaption();
        const QFontMetricsF titleMetrics(titleFont), captionMetrics(captionFont);
        const double linesHeight = titleMetrics.height() + 4 + captionMetrics.height();
        const double top = inner.center().y() - linesHeight / 2;
        double x = left;
        painter->setFont(titleFont);
        painter->setPen(Theme::textPrimary());
        const QString title = titleMetrics.elidedText(r.title, Qt::ElideRight, std::max(0.0, right - x));
        painter->drawText(QRectF(x, top, right - x, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        x += titleMetrics.horizontalAdvance(title) + 6;
        if (r.network && x < right) {
            const QFontMetricsF bm(bodyFont);
            painter->setFont(bodyFont);
            painter->setPen(Theme::textSecondary());
            painter->drawText(QRectF(x, top, right - x, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                bm.elidedText(*r.network, Qt::ElideRight, right - x));
        }

        const double detailsTop = top + titleMetrics.height() + 4;
        x = left;
        painter->setFont(captionFont);
        const QColor secondary = Theme::textSecondary();
        const auto item = [&](const QString &symbol, const QString &text) {
            if (x >= right)
                return;
            if (!symbol.isEmpty()) {
                const double box = 9 * 1.25;
                Symbols::paint(*painter, QRectF(x, detailsTop + (captionMetrics.height() - box) / 2, box, box), symbol, secondary);
                x += box + 4;
            }
            painter->setPen(secondary);
            const QString shown = captionMetrics.elidedText(text, Qt::ElideRight, std::max(0.0, right - x));
            painter->drawText(QRectF(x, detailsTop, right - x, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
            x += captionMetrics.horizontalAdvance(shown) + 16;
        };
        if (r.channelText)
            item(QStringLiteral("antenna.radiowaves.left.and.right"), *r.channelText);
        if (r.signalText)
            item(QStringLiteral("wifi"), *r.signalText);
        if (r.details)
            item(QString(), *r.details);

        // Every row, the last included, ends in a divider inset past the badge.
        painter->fillRect(QRectF(cell.left() + 56, cell.bottom() - 1, cell.width() - 56, 1), Theme::borderSubtle());
        painter->restore();
    }

private:
    const Model &model_;
};

HistoryListView::HistoryListView(QWidget *parent) : QListView(parent), model_(new Model(this))
{
    setObjectName(QStringLiteral("historyList"));
    setModel(model_);
    setItemDelegate(new Delegate(*model_, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(&Theme::instance(), &Theme::colorSchemeChanged, viewport(), qOverload<>(&QWidget::update));
}

HistoryListView::~HistoryListView() = default;

void HistoryListView::setRows(const std::vector<HistoryRowModel> &rows)
{
    if (rows == model_->rows)
        return;
    model_->setRows(rows);
}

const std::vector<HistoryRowModel> &HistoryListView::rows() const { return model_->rows; }

} // namespace tesmar
