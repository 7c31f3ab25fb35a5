#pragma once

#include <vector>

#include <QString>

#include "Models/AppSettings.h"
#include "Utilities/NamedColor.h"

namespace tesmar {

// The privacy page: what Tesmar records, where, what it never collects, whom it contacts, and
// how to take the data out or delete it. Fixed texts, except the folders, which are where this
// computer keeps them, and the hosts Tesmar connects to, which are the targets in force.
struct PrivacyPageModel {
    struct Row {
        enum class Kind { item, notice, notCollected };
        Kind kind = Kind::item;
        QString icon;
        NamedColor iconColor;
        QString title; // empty for a not-collected row
        QString text;
        bool operator==(const Row &) const = default;
    };
    struct Section {
        QString icon;
        QString title;
        std::vector<Row> rows;
        bool operator==(const Section &) const = default;
    };

    QString heroIcon; // "hand.raised.fill"
    QString title;    // "Privacy First"
    QString subtitle;
    std::vector<Section> sections;
    QString footerIcon;
    QString footerText;

    bool operator==(const PrivacyPageModel &) const = default;
};

class PrivacyPresenter {
public:
    PrivacyPresenter() = delete;

    // `dataFolder` holds the history, `configFolder` the settings file; both as shown ("~/...").
    // `retentionInForce`: whether a data retention prunes the history (AppState::retentionInForce());
    // while none does, the page says the history is kept until one is chosen. `settings`: those in
    // force (AppState::settings()), whose targets the page names.
    static PrivacyPageModel present(const QString &dataFolder, const QString &configFolder, bool retentionInForce = true,
        const AppSettings &settings = AppSettings());

    // "Tesmar only connects to:" and one "• " line per destination: the targets of `settings`,
    // each with its default beside it when the user set another.
    static QString connectionList(const AppSettings &settings = AppSettings());
    // The hosts a speed test downloads from and uploads to ("speed.example.net"; two joined by
    // " and " when they differ), of the addresses a test can use; empty when neither is usable.
    static QString speedTestHosts(const AppSettings &settings);
};

} // namespace tesmar
