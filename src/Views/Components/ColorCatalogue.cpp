#include "Views/Components/ColorCatalogue.h"

#include <algorithm>
#include <cstdio>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

static void initialiseResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace tesmar {

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QColor> ColorCatalogue::parseColor(const QString &text)
{
    if (!text.startsWith(QLatin1Char('#')) || (text.size() != 7 && text.size() != 9))
        return std::nullopt;
    int channels[4] = {0, 0, 0, 255};
    const int count = (text.size() - 1) / 2;
    for (int i = 0; i < count; ++i) {
        const int hi = hexValue(text[1 + 2 * i]);
        const int lo = hexValue(text[2 + 2 * i]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        channels[i] = hi * 16 + lo;
    }
    return QColor(channels[0], channels[1], channels[2], channels[3]);
}

std::optional<ColorCatalogue> ColorCatalogue::fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        std::printf("[Theme] Colour catalogue unreadable: %s\n", qPrintable(error.errorString()));
        std::fflush(stdout);
        return std::nullopt;
    }
    ColorCatalogue catalogue;
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key().startsWith(QLatin1Char('_')))
            continue;
        const QJsonObject values = it.value().toObject();
        const auto light = parseColor(values.value(QStringLiteral("light")).toString());
        const auto dark = parseColor(values.value(QStringLiteral("dark")).toString());
        if (!light || !dark) {
            std::printf("[Theme] Colour \"%s\" needs a light and a dark value\n", qPrintable(it.key()));
            std::fflush(stdout);
            continue;
        }
        catalogue.entries_.insert(it.key(), Entry{*light, *dark});
    }
    return catalogue;
}

const ColorCatalogue &ColorCatalogue::shared()
{
    static const ColorCatalogue catalogue = [] {
        initialiseResources();
        QFile file(QStringLiteral(":/tesmar/colors.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            std::printf("[Theme] Colour catalogue missing from the application's resources\n");
            std::fflush(stdout);
            return ColorCatalogue{};
        }
        return fromJson(file.readAll()).value_or(ColorCatalogue{});
    }();
    return catalogue;
}

std::optional<QColor> ColorCatalogue::color(const QString &name, ColorScheme scheme) const
{
    const auto it = entries_.find(name);
    if (it == entries_.end())
        return std::nullopt;
    return scheme == ColorScheme::dark ? it->dark : it->light;
}

QStringList ColorCatalogue::names() const
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(entries_.size()));
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        list.append(it.key());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace tesmar
