#pragma once

#include <variant>
#include <vector>

#include <QString>

namespace tesmar {

// A scripted sequence of network conditions for a simulation. Nothing plays one yet; the record
// exists so a scenario can be held by the service container.
struct SimulatedNetworkScenario {
    struct SimulatedEvent {
        struct LatencySpike {
            double ms = 0;
            bool operator==(const LatencySpike &) const = default;
        };
        struct PacketLoss {
            double percent = 0;
            bool operator==(const PacketLoss &) const = default;
        };
        struct RoamEvent {
            QString newBSSID;
            bool operator==(const RoamEvent &) const = default;
        };
        struct InternetDrop {
            bool operator==(const InternetDrop &) const = default;
        };
        struct WifiDrop {
            bool operator==(const WifiDrop &) const = default;
        };
        struct DnsFailure {
            bool operator==(const DnsFailure &) const = default;
        };
        struct NormalOperation {
            bool operator==(const NormalOperation &) const = default;
        };
        // The cases in declaration order, three of them with a payload.
        using EventType = std::variant<LatencySpike, PacketLoss, RoamEvent, InternetDrop, WifiDrop, DnsFailure,
            NormalOperation>;

        double timeOffset = 0; // seconds from the start of the scenario
        EventType type = NormalOperation{};
        double duration = 0; // seconds

        bool operator==(const SimulatedEvent &) const = default;
    };

    QString name;
    std::vector<SimulatedEvent> events;

    bool operator==(const SimulatedNetworkScenario &) const = default;
};

} // namespace tesmar
