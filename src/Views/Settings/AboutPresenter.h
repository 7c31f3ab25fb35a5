#pragma once

#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

namespace tesmar {

// The about page: name, tagline, the version and build of this binary, a description, the key
// features, the system it runs on, and the acknowledgements of what Tesmar is built on.
struct AboutPageModel {
    struct Section {
        QString title;
        QStringList items;
        bool operator==(const Section &) const = default;
    };

    QString heroIcon; // "waveform.path.ecg"
    QString name;     // "Tesmar"
    QString tagline;  // "Network Quality Monitor"
    QString versionLine; // "Version 0.1.0 (1a2b3c4d5e)"
    QString aboutTitle;
    QString aboutText;
    QString featuresTitle;
    std::vector<std::pair<QString, QString>> features; // icon, text
    QString systemTitle;
    std::vector<std::pair<QString, QString>> systemInfo; // label, value
    QString acknowledgementsButton; // "Acknowledgements"
    QString acknowledgementsIcon;   // "heart"
    QString sheetTitle;
    std::vector<Section> acknowledgements;
    QString closingText;

    bool operator==(const AboutPageModel &) const = default;
};

class AboutPresenter {
public:
    AboutPresenter() = delete;

    // `version` and `build` as the build recorded them; empty ones read "unknown".
    static AboutPageModel present(const QString &version, const QString &build, const QString &operatingSystem,
        const QString &architecture);
    // The page for this binary on this machine.
    static AboutPageModel presentForThisSystem();

    // The project version and the commit this binary was built from.
    static QString buildVersion();
    static QString buildNumber();
};

} // namespace tesmar
