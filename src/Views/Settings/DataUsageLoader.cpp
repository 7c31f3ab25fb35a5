#include "Views/Settings/DataUsageLoader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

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
    DatabaseService store(databasePath);
    store.initialize();
    return store.getDataUsageStats();
}

quint64 DataUsageLoader::load()
{
    const quint64 generation = ++latestGeneration_;
    // Made here, on the loader's thread; the pool thread only carries it back.
    const QPointer<DataUsageLoader> self(this);
    QThreadPool::globalInstance()->start([self, generation, path = databasePath_, read = read_] {
        const DatabaseService::DataUsageStats stats = read(path);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, generation, stats] {
                if (self)
                    self->deliver(generation, stats);
            },
            Qt::QueuedConnection);
    });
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
