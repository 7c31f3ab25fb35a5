#pragma once

#include <vector>

#include <QString>

#include "Utilities/NamedColor.h"

namespace tesmar {

// The privacy page: what Tesmar records, where, what it never collects, whom it contacts, and
// how to take the data out or delete it. Fixed texts, except the folders, which are where this
// computer keeps them.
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
    // while none does, the page says the history is kept until one is chosen.
    static PrivacyPageModel present(const QString &dataFolder, const QString &configFolder, bool retentionInForce = true);

    // "Tesmar only connects to:" and one "• " line per destination, the default ones named.
    static QString connectionList();
};

} // namespace tesmar
