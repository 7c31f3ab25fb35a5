#include "Views/Components/Symbols.h"

#include <algorithm>
#include <cstdio>

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QSet>
#include <QStandardPaths>

namespace tesmar {

namespace {

// Symbol name, Material Icons ligature name, code point. Sorted by symbol name.
constexpr Symbols::Entry symbolTable[] = {
    {"antenna.radiowaves.left.and.right", "wifi_tethering", 0xe1e2},
    {"app.fill", "apps", 0xe5c3},
    {"arrow.clockwise", "refresh", 0xe5d5},
    {"arrow.counterclockwise", "replay", 0xe042},
    {"arrow.down", "arrow_downward", 0xe5db},
    {"arrow.down.circle", "arrow_circle_down", 0xf181},
    {"arrow.down.circle.fill", "arrow_circle_down", 0xf181},
    {"arrow.down.doc.fill", "file_download", 0xe2c4},
    {"arrow.down.right", "south_east", 0xf1e4},
    {"arrow.left", "arrow_back", 0xe5c4},
    {"arrow.left.circle", "arrow_circle_left", 0xeaa7},
    {"arrow.right", "arrow_forward", 0xe5c8},
    {"arrow.triangle.2.circlepath", "sync", 0xe627},
    {"arrow.up", "arrow_upward", 0xe5d8},
    {"arrow.up.arrow.down", "swap_vert", 0xe8d5},
    {"arrow.up.arrow.down.circle.fill", "swap_vertical_circle", 0xe8d6},
    {"arrow.up.circle.fill", "arrow_circle_up", 0xf182},
    {"arrow.up.doc.fill", "file_upload", 0xe2c6},
    {"arrow.up.right", "north_east", 0xf1e1},
    {"arrow.up.right.circle.fill", "open_in_new", 0xe89e},
    {"bell", "notifications_none", 0xe7f5},
    {"bell.badge", "notifications_active", 0xe7f7},
    {"bell.fill", "notifications", 0xe7f4},
    {"bolt", "bolt", 0xea0b},
    {"bolt.horizontal", "electric_bolt", 0xec1c},
    {"calendar", "calendar_today", 0xe935},
    {"chart.bar.doc.horizontal", "summarize", 0xf071},
    {"chart.bar.doc.horizontal.fill", "summarize", 0xf071},
    {"chart.bar.xaxis", "bar_chart", 0xe26b},
    {"chart.line.downtrend.xyaxis", "trending_down", 0xe8e3},
    {"chart.line.uptrend.xyaxis", "show_chart", 0xe6e1},
    {"chart.pie.fill", "pie_chart", 0xe6c4},
    {"chart.xyaxis.line", "stacked_line_chart", 0xf22b},
    {"checkmark", "check", 0xe5ca},
    {"checkmark.circle", "check_circle_outline", 0xe92d},
    {"checkmark.circle.fill", "check_circle", 0xe86c},
    {"checkmark.seal", "verified", 0xef76},
    {"checkmark.seal.fill", "verified", 0xef76},
    {"checkmark.shield", "gpp_good", 0xf013},
    {"chevron.down", "expand_more", 0xe5cf},
    {"chevron.left", "chevron_left", 0xe5cb},
    {"chevron.right", "chevron_right", 0xe5cc},
    {"chevron.up", "expand_less", 0xe5ce},
    {"circle.fill", "fiber_manual_record", 0xe061},
    {"clock", "schedule", 0xe8b5},
    {"clock.arrow.2.circlepath", "update", 0xe923},
    {"clock.arrow.circlepath", "history", 0xe889},
    {"clock.badge.checkmark", "alarm_on", 0xe858},
    {"clock.badge.checkmark.fill", "alarm_on", 0xe858},
    {"clock.badge.exclamationmark", "running_with_errors", 0xe51d},
    {"clock.fill", "watch_later", 0xe924},
    {"command", "keyboard_command_key", 0xeae7},
    {"curlybraces", "data_object", 0xead3},
    {"cylinder", "storage", 0xe1db},
    {"cylinder.fill", "storage", 0xe1db},
    {"desktopcomputer", "desktop_windows", 0xe30c},
    {"doc.on.doc", "content_copy", 0xe14d},
    {"doc.text", "description", 0xe873},
    {"doc.text.fill", "description", 0xe873},
    {"doc.text.magnifyingglass", "find_in_page", 0xe880},
    {"envelope", "mail", 0xe158},
    {"exclamationmark", "priority_high", 0xe645},
    {"exclamationmark.circle.fill", "error", 0xe000},
    {"exclamationmark.triangle", "warning_amber", 0xf083},
    {"exclamationmark.triangle.fill", "warning", 0xe002},
    {"externaldrive.connected.to.line.below", "dns", 0xe875},
    {"externaldrive.fill", "storage", 0xe1db},
    {"folder", "folder", 0xe2c7},
    {"gamecontroller", "sports_esports", 0xea28},
    {"gauge", "speed", 0xe9e4},
    {"gearshape", "settings", 0xe8b8},
    {"gearshape.fill", "settings", 0xe8b8},
    {"globe", "public", 0xe80b},
    {"globe.badge.chevron.backward", "public_off", 0xf1ca},
    {"hand.raised", "pan_tool", 0xe925},
    {"hand.raised.fill", "pan_tool", 0xe925},
    {"heart", "favorite_border", 0xe87e},
    {"heart.fill", "favorite", 0xe87d},
    {"heart.text.square", "monitor_heart", 0xeaa2},
    {"heart.text.square.fill", "monitor_heart", 0xeaa2},
    {"house", "home", 0xe88a},
    {"info.circle", "info_outline", 0xe88f},
    {"info.circle.fill", "info", 0xe88e},
    {"iphone", "smartphone", 0xe32c},
    {"laptopcomputer", "laptop", 0xe31e},
    {"lightbulb", "lightbulb_outline", 0xe90f},
    {"lightbulb.fill", "lightbulb", 0xe0f0},
    {"link", "link", 0xe157},
    {"list.bullet", "format_list_bulleted", 0xe241},
    {"lock", "lock_outline", 0xe899},
    {"lock.fill", "lock", 0xe897},
    {"lock.shield", "security", 0xe32a},
    {"magnifyingglass", "search", 0xe8b6},
    {"message", "chat_bubble_outline", 0xe0cb},
    {"minus", "remove", 0xe15b},
    {"music.note", "music_note", 0xe405},
    {"network", "lan", 0xeb2f},
    {"network.badge.shield.half.filled", "gpp_maybe", 0xf014},
    {"network.slash", "link_off", 0xe16f},
    {"number", "tag", 0xe9ef},
    {"pause.circle", "pause_circle_outline", 0xe036},
    {"pause.fill", "pause", 0xe034},
    {"play.fill", "play_arrow", 0xe037},
    {"plus", "add", 0xe145},
    {"point.topleft.down.curvedto.point.bottomright.up", "route", 0xeacd},
    {"power", "power_settings_new", 0xe8ac},
    {"printer", "print", 0xe8ad},
    {"questionmark", "question_mark", 0xeb8b},
    {"questionmark.circle", "help_outline", 0xe8fd},
    {"questionmark.circle.fill", "help", 0xe887},
    {"rectangle.on.rectangle", "filter_none", 0xe3e0},
    {"safari", "explore", 0xe87a},
    {"sensor", "sensors", 0xe51e},
    {"server.rack", "dns", 0xe875},
    {"slider.horizontal.3", "tune", 0xe429},
    {"speedometer", "speed", 0xe9e4},
    {"square.and.arrow.down", "download", 0xf090},
    {"square.and.arrow.up", "ios_share", 0xe6b8},
    {"square.grid.2x2", "grid_view", 0xe9b0},
    {"star.fill", "star", 0xe838},
    {"stethoscope", "medical_services", 0xf109},
    {"stop.fill", "stop", 0xe047},
    {"tablecells", "table_chart", 0xe265},
    {"target", "track_changes", 0xe8e1},
    {"terminal", "terminal", 0xeb8e},
    {"textformat", "text_fields", 0xe262},
    {"timer", "timer", 0xe425},
    {"trash", "delete_outline", 0xe92e},
    {"trash.fill", "delete", 0xe872},
    {"trophy.fill", "emoji_events", 0xea23},
    {"tv", "tv", 0xe333},
    {"video", "videocam", 0xe04b},
    {"waveform", "graphic_eq", 0xe1b8},
    {"waveform.badge.exclamationmark", "error_outline", 0xe001},
    {"waveform.path", "ssid_chart", 0xeb66},
    {"waveform.path.badge.minus", "trending_down", 0xe8e3},
    {"waveform.path.ecg", "monitor_heart", 0xeaa2},
    {"wifi", "wifi", 0xe63e},
    {"wifi.exclamationmark", "signal_wifi_bad", 0xf063},
    {"wifi.router", "router", 0xe328},
    {"wifi.slash", "wifi_off", 0xe648},
    {"wrench.and.screwdriver", "handyman", 0xf10b},
    {"xmark", "close", 0xe5cd},
    {"xmark.circle.fill", "cancel", 0xe5c9},
    {"xmark.shield", "gpp_bad", 0xf012},
};

constexpr char32_t fallbackCodepoint = 0xe8fd; // help_outline

const Symbols::Entry *findEntry(const QString &name)
{
    const QByteArray key = name.toLatin1();
    const auto *end = std::end(symbolTable);
    const auto *it = std::lower_bound(std::begin(symbolTable), end, key,
        [](const Symbols::Entry &entry, const QByteArray &k) { return qstrcmp(entry.name, k.constData()) < 0; });
    if (it != end && qstrcmp(it->name, key.constData()) == 0)
        return it;
    return nullptr;
}

struct IconFont {
    QRawFont font;
    QString path;
    QHash<char32_t, QPainterPath> outlines; // each glyph's outline in a unit square
};

IconFont &iconFont()
{
    static IconFont state = [] {
        IconFont result;
        constexpr qreal unitPixelSize = 100;
        QStringList candidates = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
            QStringLiteral("fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        candidates << QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")
                   << QStringLiteral("/usr/local/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
        for (const QString &path : candidates) {
            if (!QFile::exists(path))
                continue;
            QRawFont font(path, unitPixelSize);
            if (font.isValid()) {
                result.font = font;
                result.path = path;
                break;
            }
        }
        if (!result.font.isValid()) {
            std::printf("[Symbols] Material Icons font not found; icons are left blank\n");
            std::fflush(stdout);
        }
        return result;
    }();
    return state;
}

void logUnknownSymbol(const QString &name)
{
    static QSet<QString> reported;
    if (reported.contains(name))
        return;
    reported.insert(name);
    std::printf("[Symbols] Unknown symbol \"%s\"\n", qPrintable(name));
    std::fflush(stdout);
}

// The glyph's outline scaled into the unit square of its em box; empty when there is none.
const QPainterPath &outline(char32_t codepoint)
{
    static const QPainterPath empty;
    IconFont &f = iconFont();
    if (!f.font.isValid())
        return empty;
    auto it = f.outlines.find(codepoint);
    if (it != f.outlines.end())
        return *it;
    QPainterPath path;
    const QList<quint32> glyphs = f.font.glyphIndexesForString(QString::fromUcs4(&codepoint, 1));
    if (!glyphs.isEmpty() && glyphs.front() != 0) {
        // The em box spans [0, em] across and [-ascent, descent] down from the baseline.
        const qreal em = f.font.pixelSize();
        const qreal height = f.font.ascent() + f.font.descent();
        QTransform toUnit;
        toUnit.scale(1.0 / em, 1.0 / (height > 0 ? height : em));
        toUnit.translate(0, f.font.ascent());
        path = toUnit.map(f.font.pathForGlyph(glyphs.front()));
    }
    return *f.outlines.insert(codepoint, path);
}

class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color, int size) : name_(std::move(name)), color_(std::move(color)), size_(size) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        Symbols::paint(*painter, rect, name_, colorFor(mode));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const qreal ratio = scale > 0 ? scale : 1.0;
        QPixmap result(size * ratio);
        result.setDevicePixelRatio(ratio);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        Symbols::paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), name_, colorFor(mode));
        return result;
    }

    // Hosts that pick from a list (tray icons, menus) find the usual sizes and the requested one.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : {16, 22, 24, 32, 48, 64, 128})
            sizes.append(QSize(side, side));
        if (size_ > 0 && !sizes.contains(QSize(size_, size_)))
            sizes.append(QSize(size_, size_));
        return sizes;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(name_, color_, size_); }
    QString key() const override { return QStringLiteral("TesmarSymbol"); }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        QColor c = color_;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.4f);
        return c;
    }

    QString name_;
    QColor color_;
    int size_;
};

} // namespace

std::span<const Symbols::Entry> Symbols::table()
{
    return symbolTable;
}

QStringList Symbols::names()
{
    QStringList list;
    for (const Entry &entry : symbolTable)
        list.append(QString::fromLatin1(entry.name));
    return list;
}

bool Symbols::has(const QString &name)
{
    return findEntry(name) != nullptr;
}

std::optional<char32_t> Symbols::codepoint(const QString &name)
{
    if (const Entry *entry = findEntry(name))
        return entry->codepoint;
    return std::nullopt;
}

std::optional<QString> Symbols::glyphName(const QString &name)
{
    if (const Entry *entry = findEntry(name))
        return QString::fromLatin1(entry->glyphName);
    return std::nullopt;
}

bool Symbols::ensureFontLoaded()
{
    return iconFont().font.isValid();
}

bool Symbols::fontHasGlyph(char32_t codepoint)
{
    const IconFont &f = iconFont();
    if (!f.font.isValid() || !f.font.supportsCharacter(codepoint))
        return false;
    const QList<quint32> glyphs = f.font.glyphIndexesForString(QString::fromUcs4(&codepoint, 1));
    return !glyphs.isEmpty() && glyphs.front() != 0;
}

QString Symbols::fontFilePath()
{
    return iconFont().path;
}

void Symbols::paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, double weight)
{
    const Entry *entry = findEntry(name);
    if (!entry)
        logUnknownSymbol(name);
    const QPainterPath &path = outline(entry ? entry->codepoint : fallbackCodepoint);
    if (path.isEmpty() || rect.isEmpty())
        return;
    const qreal side = std::min(rect.width(), rect.height());
    const QPointF origin(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (weight > 0 && weight < 0.2)
        painter.setPen(QPen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    else
        painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.translate(origin);
    painter.scale(side, side);
    painter.drawPath(path);
    painter.restore();
}

QPixmap Symbols::pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    qreal ratio = devicePixelRatio;
    if (ratio <= 0)
        ratio = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? qGuiApp->devicePixelRatio() : 1.0;
    const int side = std::clamp(size, 1, 4096);
    QPixmap result(QSize(side, side) * ratio);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(painter, QRectF(0, 0, side, side), name, color);
    return result;
}

QIcon Symbols::icon(const QString &name, int size, const QColor &color)
{
    return QIcon(new SymbolIconEngine(name, color, std::clamp(size, 0, 4096)));
}

} // namespace tesmar
