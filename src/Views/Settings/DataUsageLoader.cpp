#include "Views/Settings/DataUsageLoader.h"

#include "Platform/BackgroundTask.h"

namespace tesmar {

DataUsageLoader::DataUsageLoader(QString databasePath, QObject *parent)
    : DataUsageLoader(std::move(databasePath), &DataUsageLoader::readStatistics, parent)
{
}

DataUsageLoader::DataUsageLoader(QString databasePath, Read read, QObject *parent)
    : QObject(parent), databasePath_(std::move(databasePath)), read_(std::move(read))
{
    qRegisterMetaType<DatabaseService::DataUsageStats>("tesmar::DatabaseService::DataUsageStats");
}

// A load in flight keeps running on its own connection; its result finds no loader and is dropped.
DataUsageLoader::~DataUsageLoader() = default;

DatabaseService::DataUsageStats DataUsageLoader::readStatistics(const QString &databasePath)
{
    // None is made where there is none (the history deleted, about to be begun anew).
    DatabaseService store(databasePath);
    store.openIfThere();
    return store.getDataUsageStats();
}

quint64 DataUsageLoader::load()
{
    const quint64 generation = ++latestGeneration_;
    BackgroundTask::run(
        this, [path = databasePath_, read = read_] { return read(path); },
        [this, generation](const DatabaseService::DataUsageStats &stats) { deliver(generation, stats); });
    return generation;
}

void DataUsageLoader::deliver(quint64 generation, const DatabaseService::DataUsageStats &stats)
{
    if (generation != latestGeneration_) {
        ++droppedResults_;
        return;
    }
    deliveredGeneration_ = generation;
    emit loaded(stats);
}

} // namespace tesmar
