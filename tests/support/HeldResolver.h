#pragma once

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QString>
#include <QThreadPool>

#include "Platform/NameLookup.h"
#include "Platform/NameResolver.h"

namespace tesmar::test {

// A resolver like a silent DNS server: every lookup that reaches it blocks until the test lets it
// go (then answers 192.0.2.1). It counts what reached it and how many lookups it held at once.
// Owns the pool its NameLookup runs on and releases and drains it when destroyed.
class HeldResolver {
public:
    explicit HeldResolver(int maximumInFlight = NameLookup::defaultMaximumInFlight)
        : state_(std::make_shared<State>())
    {
        pool_.setMaxThreadCount(maximumInFlight + 2);
        lookups_ = std::make_unique<NameLookup>(
            maximumInFlight, [state = state_](const QString &name) { return state->resolve(name); }, &pool_);
    }
    ~HeldResolver()
    {
        release();
        pool_.waitForDone();
    }

    NameLookup &lookups() { return *lookups_; }

    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    int reached() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->reached;
    }
    int held() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->holding;
    }
    int mostHeldAtOnce() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->mostHeld;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int reached = 0, holding = 0, mostHeld = 0;

        NameResolver::Answer resolve(const QString &)
        {
            std::unique_lock lock(mutex);
            ++reached;
            ++holding;
            mostHeld = std::max(mostHeld, holding);
            changed.wait(lock, [this] { return released; });
            --holding;
            return NameResolver::numeric(QStringLiteral("192.0.2.1"));
        }
    };
    std::shared_ptr<State> state_;
    QThreadPool pool_;
    std::unique_ptr<NameLookup> lookups_;
};

} // namespace tesmar::test
