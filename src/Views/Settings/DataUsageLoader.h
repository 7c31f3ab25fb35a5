#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "Services/DatabaseService.h"

namespace tesmar {

// Reads the data usage page's statistics off the main thread. Each load runs on the thread pool
// with a store connection of its own, opened and closed within the load, so loads never share a
// connection with each other or with the application. Only the newest load's result is delivered:
// a result that arrives after a newer load was asked for is dropped.
class DataUsageLoader : public QObject {
    Q_OBJECT

public:
    // What one load computes from the store file (on a pool thread).
    using Read = std::function<DatabaseService::DataUsageStats(const QString &databasePath)>;

    explicit DataUsageLoader(QString databasePath, QObject *parent = nullptr);
    DataUsageLoader(QString databasePath, Read read, QObject *parent = nullptr);
    ~DataUsageLoader() override;

    // Starts a load; returns its generation.
    quint64 load();
    bool isLoading() const { return deliveredGeneration_ < latestGeneration_; }

    quint64 latestGeneration() const { return latestGeneration_; }
    quint64 deliveredGeneration() const { return deliveredGeneration_; }
    int droppedResults() const { return droppedResults_; }
    const QString &databasePath() const { return databasePath_; }

    // Opens the file (creating the schema when missing) and reads the counts, the size and the
    // date range.
    static DatabaseService::DataUsageStats readStatistics(const QString &databasePath);

signals:
    void loaded(const tesmar::DatabaseService::DataUsageStats &stats);

private:
    void deliver(quint64 generation, const DatabaseService::DataUsageStats &stats);

    QString databasePath_;
    Read read_;
    quint64 latestGeneration_ = 0;
    quint64 deliveredGeneration_ = 0;
    int droppedResults_ = 0;
};

} // namespace tesmar
