#include "Views/Dashboard/EventRowPresenter.h"

#include "Utilities/DateFormatters.h"
#include "Views/Components/ThemeColors.h"

namespace tesmar {

namespace {

NamedColor scaled(NamedColor color, double opacity)
{
    color.opacity *= opacity;
    return color;
}

EventRowModel common(const NetworkEvent &event, LinkWording::Link link, EventRowModel::Layout layout)
{
    EventRowModel row;
    row.layout = layout;
    row.id = event.id;
    row.icon = LinkWording::eventIcon(event.eventType, link);
    row.severityColor = color(event.severity);
    row.title = LinkWording::eventTitle(event.eventType, link);
    row.durationText = event.durationString();
    row.durationColor = event.isOngoing() ? row.severityColor : ThemeColors::textSecondary();
    return row;
}

} // namespace

NamedColor EventRowModel::iconBackground() const
{
    return scaled(severityColor, layout == Layout::overview ? 0.12 : 0.15);
}

NamedColor EventRowModel::rowBackground() const
{
    if (layout == Layout::overview)
        return ThemeColors::primaryPurple(0.03);
    return selected ? ThemeColors::primaryPurple(0.05) : ThemeColors::clear();
}

EventRowModel EventRowPresenter::overview(const NetworkEvent &event, Date now, LinkWording::Link link)
{
    EventRowModel row = common(event, link, EventRowModel::Layout::overview);
    row.subtitle = LinkWording::causeText(event.likelyCause, link);
    row.timeText = DateFormatters::relativeTime(event.startTime, now);
    return row;
}

EventRowModel EventRowPresenter::timeline(const NetworkEvent &event, LinkWording::Link link, bool selected,
    bool showsDivider)
{
    EventRowModel row = common(event, link, EventRowModel::Layout::timeline);
    row.subtitle = singleLine(LinkWording::eventDetails(event, link));
    row.live = event.isOngoing();
    row.timeText = DateFormatters::timeOnly(event.startTime);
    row.showsTimer = true;
    row.selected = selected;
    row.showsDivider = showsDivider;
    return row;
}

QString EventRowPresenter::singleLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line;
}

} // namespace tesmar
