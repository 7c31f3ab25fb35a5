#include "Platform/NameLookup.h"

#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include "Platform/BackgroundTask.h"

namespace tesmar {

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One waiting or running lookup, as the workers see it.
struct Job {
    QString name;
    BackgroundTask::Handoff handoff{nullptr}; // to the request, on its thread
    std::function<void(NameResolver::Answer, double)> deliver; // runs there, with the resolver's time
    std::atomic<bool> abandoned{false};
};

} // namespace

// Shared by the NameLookup and its workers, so a worker still blocked in the resolver never
// outlives what it touches.
struct NameLookup::State {
    int maximumInFlight = defaultMaximumInFlight;
    Resolver resolver;
    QThreadPool *pool = nullptr;

    mutable std::mutex mutex;
    std::deque<std::shared_ptr<Job>> queue;
    int workers = 0; // each runs one lookup at a time, then takes the next waiting one

    void enqueue(const std::shared_ptr<State> &self, std::shared_ptr<Job> job)
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(job));
        if (workers >= maximumInFlight)
            return;
        ++workers;
        if (pool) {
            pool->start([self] { self->work(); });
            return;
        }
        try {
            std::thread([self] { self->work(); }).detach();
        } catch (const std::system_error &) {
            // No thread to be had: the request waits for a worker that comes free, or its deadline.
            --workers;
        }
    }

    void work()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::lock_guard lock(mutex);
                while (!queue.empty() && queue.front()->abandoned)
                    queue.pop_front();
                if (queue.empty()) {
                    --workers;
                    return;
                }
                job = std::move(queue.front());
                queue.pop_front();
            }
            const Clock::time_point asked = Clock::now();
            NameResolver::Answer answer = resolver(job->name);
            const double resolverMs = millisecondsSince(asked);
            if (!job->abandoned) {
                job->handoff.post([job, answer = std::move(answer), resolverMs]() mutable {
                    if (job->deliver)
                        job->deliver(std::move(answer), resolverMs);
                });
            }
        }
    }

    void forget(const std::shared_ptr<Job> &job)
    {
        job->abandoned = true;
        std::lock_guard lock(mutex);
        std::erase(queue, job);
    }
};

// Lives on the caller's thread as a child of the context; answers once and deletes itself.
class NameLookup::Request final : public QObject {
public:
    Request(QObject *context, std::chrono::milliseconds timeout, Completion completion)
        : QObject(context), completion_(std::move(completion)), start_(Clock::now()),
          timeout_(std::max(timeout, std::chrono::milliseconds(0)))
    {
        deadline_.setSingleShot(true);
        deadline_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline_, &QTimer::timeout, this, [this] { onDeadline(); });
        deadline_.start(timeout_);
    }

    ~Request() override
    {
        if (job_ && state_)
            state_->forget(job_);
    }

    void start(const std::shared_ptr<State> &state, const QString &name)
    {
        state_ = state;
        job_ = std::make_shared<Job>();
        job_->name = name;
        job_->handoff = BackgroundTask::Handoff(this);
        job_->deliver = [this](NameResolver::Answer answer, double resolverMs) {
            onAnswer(std::move(answer), resolverMs);
        };
        state->enqueue(state, job_);
    }

    // From the event loop, never from inside lookup(). Nothing was asked of the resolver: the time
    // is the request's.
    void answerAtOnce(NameResolver::Answer answer)
    {
        QMetaObject::invokeMethod(
            this,
            [this, answer = std::move(answer)]() mutable { onAnswer(std::move(answer), millisecondsSince(start_)); },
            Qt::QueuedConnection);
    }

private:
    // `resolverMs`: how long the resolver took, from being asked to its answer.
    void onAnswer(NameResolver::Answer answer, double resolverMs)
    {
        // An answer that comes after the deadline, even one the event loop hands over before the
        // deadline's own timer, is too late: the resolver's retry must not win a race with it.
        if (Clock::now() - start_ >= timeout_) {
            onDeadline();
            return;
        }
        Result result;
        result.answer = std::move(answer);
        result.elapsedMs = resolverMs;
        finish(result);
    }

    void onDeadline()
    {
        Result result;
        result.answer.status = EAI_AGAIN;
        result.timedOut = true;
        result.elapsedMs = millisecondsSince(start_);
        finish(result);
    }

    void finish(const Result &result)
    {
        if (finished_)
            return;
        finished_ = true;
        deadline_.stop();
        if (job_ && state_)
            state_->forget(job_);
        Completion completion = std::move(completion_);
        completion_ = nullptr;
        deleteLater();
        if (completion)
            completion(result);
    }

    Completion completion_;
    const Clock::time_point start_;
    const std::chrono::milliseconds timeout_;
    QTimer deadline_;
    std::shared_ptr<State> state_;
    std::shared_ptr<Job> job_;
    bool finished_ = false;
};

NameLookup::NameLookup(int maximumInFlight, Resolver resolver, QThreadPool *pool)
    : state_(std::make_shared<State>())
{
    state_->maximumInFlight = std::max(1, maximumInFlight);
    if (!resolver)
        resolver = [](const QString &name) { return NameResolver::lookup(name); };
    state_->resolver = std::move(resolver);
    state_->pool = pool;
}

NameLookup::~NameLookup()
{
    // Requests still waiting are dropped; their own deadlines answer them.
    std::lock_guard lock(state_->mutex);
    for (const auto &job : state_->queue)
        job->abandoned = true;
    state_->queue.clear();
}

NameLookup &NameLookup::shared()
{
    // Never destroyed: lookups may still hang in the resolver when the process ends.
    static NameLookup *instance = new NameLookup;
    return *instance;
}

void NameLookup::lookup(const QString &name, std::chrono::milliseconds timeout, QObject *context,
    Completion completion)
{
    if (!context)
        return;
    auto *request = new Request(context, timeout, std::move(completion));
    // A numeric address needs neither the resolver nor a turn.
    NameResolver::Answer numeric = NameResolver::numeric(name);
    if (numeric.ok())
        request->answerAtOnce(std::move(numeric));
    else
        request->start(state_, name);
}

int NameLookup::inFlight() const
{
    std::lock_guard lock(state_->mutex);
    return state_->workers;
}

int NameLookup::waiting() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->queue.size());
}

QString NameLookup::timedOutText() { return QStringLiteral("Lookup timed out"); }

} // namespace tesmar
