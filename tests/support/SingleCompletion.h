#pragma once

#include <optional>

#include <gtest/gtest.h>

#include <QThread>

#include "support/EventLoopWait.h"

namespace tesmar::test {

// Starts an asynchronous call through `start(completion)` and runs the event loop until the
// completion has come. Expects it to come later (never inside `start`), exactly once and on this
// thread. Returns what it was handed; a default Result when nothing came.
template <typename Result, typename Start> Result awaitSingleCompletion(Start start)
{
    int calls = 0;
    std::optional<Result> result;
    QThread *thread = nullptr;
    start([&](const Result &r) {
        ++calls;
        result = r;
        thread = QThread::currentThread();
    });
    EXPECT_EQ(calls, 0); // never inside the call
    EXPECT_TRUE(waitUntil([&] { return calls > 0; }));
    spin(20); // a second completion would show here
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thread, QThread::currentThread());
    return result.value_or(Result{});
}

} // namespace tesmar::test
