#pragma once

#include <atomic>
#include <memory>

namespace tesmar {

// A request to stop long work early. Copies share one flag: whoever holds a copy may cancel it,
// and the work looks at it between its steps, from any thread.
class Cancellation {
public:
    Cancellation() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return flag_->load(std::memory_order_relaxed); }

    // Cancelled once the application begins to quit: exports and reports still running stop and
    // leave no file behind instead of holding up the exit.
    static const Cancellation &applicationQuit()
    {
        static const Cancellation quit;
        return quit;
    }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace tesmar
