#include "Insight/TracerouteHop.h"

#include "Insight/RecordJson.h"
#include "Utilities/Uuid.h"

namespace tesmar {

QString text(TracerouteHop::HopCategory category)
{
    using C = TracerouteHop::HopCategory;
    switch (category) {
    case C::localGateway: return QStringLiteral("Local Gateway");
    case C::localNetwork: return QStringLiteral("Local Network");
    case C::ispInfrastructure: return QStringLiteral("ISP Infrastructure");
    case C::backbone: return QStringLiteral("Internet Backbone");
    case C::internet: return QStringLiteral("Internet");
    case C::unknown: return QStringLiteral("Unknown");
    }
    return {};
}

bool TracerouteHop::isPrivateAddress(const QString &address)
{
    if (address.startsWith(QLatin1String("192.168.")) || address.startsWith(QLatin1String("10.")))
        return true;
    for (int second = 16; second <= 31; ++second) {
        if (address.startsWith(QStringLiteral("172.%1.").arg(second)))
            return true;
    }
    return false;
}

TracerouteHop::HopCategory TracerouteHop::category() const
{
    if (!address)
        return HopCategory::unknown;
    if (isPrivateAddress(*address))
        return hopNumber == 1 ? HopCategory::localGateway : HopCategory::localNetwork;
    if (hostname) {
        for (const char *keyword : {"dsl", "cable", "pop", "gw"}) {
            if (hostname->contains(QLatin1String(keyword), Qt::CaseSensitive))
                return HopCategory::ispInfrastructure;
        }
        for (const char *keyword : {"backbone", "core", "transit"}) {
            if (hostname->contains(QLatin1String(keyword), Qt::CaseSensitive))
                return HopCategory::backbone;
        }
    }
    return hopNumber > 3 ? HopCategory::internet : HopCategory::ispInfrastructure;
}

QJsonObject TracerouteHop::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("hopNumber"), hopNumber);
    json::putOptional(o, QStringLiteral("address"), address);
    json::putOptional(o, QStringLiteral("hostname"), hostname);
    json::putOptional(o, QStringLiteral("latencyMs"), latencyMs);
    o.insert(QStringLiteral("isTimeout"), isTimeout);
    json::putOptional(o, QStringLiteral("asn"), asn);
    json::putOptional(o, QStringLiteral("asnOrg"), asnOrg);
    json::putOptional(o, QStringLiteral("geoLocation"), geoLocation);
    return o;
}

std::optional<TracerouteHop> TracerouteHop::fromJson(const QJsonObject &o)
{
    using namespace json;
    TracerouteHop h;
    const bool ok = required(readUuid(o, QStringLiteral("id")), h.id)
        && requiredInt(readInteger(o, QStringLiteral("hopNumber")), h.hopNumber)
        && optional(readString(o, QStringLiteral("address")), h.address)
        && optional(readString(o, QStringLiteral("hostname")), h.hostname)
        && optional(readDouble(o, QStringLiteral("latencyMs")), h.latencyMs)
        && required(readBool(o, QStringLiteral("isTimeout")), h.isTimeout)
        && optional(readString(o, QStringLiteral("asn")), h.asn)
        && optional(readString(o, QStringLiteral("asnOrg")), h.asnOrg)
        && optional(readString(o, QStringLiteral("geoLocation")), h.geoLocation);
    if (!ok)
        return std::nullopt;
    return h;
}

} // namespace tesmar
