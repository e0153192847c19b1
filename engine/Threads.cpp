#include "engine/Threads.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

int JobThreads(int jobs, bool asGiven) {
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int threads = jobs > 0 ? jobs : cores;
    return asGiven ? threads : std::min(threads, cores);
}

int RunOnThreads(int threads, const std::function<void(int thread)>& work,
                 const std::function<void()>& onFailure) {
    std::mutex mutex;
    std::exception_ptr failure;
    const auto run = [&](int t) {
        try {
            work(t);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) {
                failure = std::current_exception();
                if (onFailure)
                    onFailure();
            }
        }
    };
    int ran = 1;
    {
        std::vector<std::thread> started;
        started.reserve(static_cast<size_t>(std::max(threads - 1, 0)));
        for (int t = 1; t < threads; ++t) {
            try {
                started.emplace_back(run, t);
            } catch (const std::system_error&) {
                break; // its share goes to the others
            }
            ++ran;
        }
        run(0);
        for (std::thread& t : started)
            t.join();
    }
    if (failure)
        std::rethrow_exception(failure);
    return ran;
}

namespace {

// The ordered run of RunInOrder and RunInOrderOpenEnded: tasks up to tasks
// (SIZE_MAX: open-ended), ended early by the first task produce returns
// false for. *consumedAll: whether every task up to the end was consumed.
// (Long: the shared state, its lock and the roles of the producing threads
// and the consuming one read best in one place.)
SInOrderRun InOrder(int threads, size_t tasks, size_t window,
                    const std::function<bool(size_t task, size_t slot, int thread)>& produce,
                    const std::function<bool(size_t task, size_t slot)>& consume,
                    bool* consumedAll) {
    window = std::max<size_t>(window, 1);
    threads = static_cast<int>(
        std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1, std::min(tasks, window)));
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> ready(window, 0);
    size_t nextToProduce = 0;
    size_t nextToConsume = 0;
    // The task count: tasks, or the first task produce said is not there.
    size_t end = tasks;
    bool stop = false;
    SInOrderRun run;

    const auto canClaim = [&] {
        return nextToProduce < end && nextToProduce < nextToConsume + window;
    };
    // Claims the next task and produces it; called, and returns, with the
    // lock held. An exception leaves without it, and stopAll (below, as
    // RunOnThreads' onFailure) stops the others.
    const auto produceNext = [&](std::unique_lock<std::mutex>& lock, int thread) {
        const size_t task = nextToProduce++;
        const size_t slot = task % window;
        lock.unlock();
        const bool there = produce(task, slot, thread);
        lock.lock();
        if (there)
            ready[slot] = 1;
        else
            end = std::min(end, task);
        changed.notify_all();
    };
    const auto helper = [&](int thread) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || nextToProduce >= end || canClaim(); });
            if (stop || nextToProduce >= end)
                return;
            produceNext(lock, thread);
        }
    };
    // The results consumed in order by the calling thread, which produces
    // too while the next one is not ready.
    const auto consumeInOrder = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (nextToConsume < end && !stop) {
            const size_t slot = nextToConsume % window;
            if (ready[slot] != 0) {
                lock.unlock();
                const bool more = consume(nextToConsume, slot);
                lock.lock();
                ready[slot] = 0;
                ++nextToConsume;
                if (!more) {
                    stop = true;
                    run.stopped = true;
                }
                changed.notify_all();
            } else if (canClaim()) {
                produceNext(lock, 0);
            } else {
                changed.wait(lock);
            }
        }
    };
    const auto stopAll = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
    };
    run.threads = RunOnThreads(
        threads,
        [&](int t) {
            if (t != 0) {
                helper(t);
                return;
            }
            // However the consuming ends, the helpers stop.
            struct SStopAfter {
                const decltype(stopAll)& run;
                ~SStopAfter() { run(); }
            } stopAfter{stopAll};
            consumeInOrder();
            std::lock_guard<std::mutex> lock(mutex);
            *consumedAll = nextToConsume == end;
        },
        stopAll);
    return run;
}

} // namespace

bool RunInOrder(int threads, size_t tasks, size_t window,
                const std::function<void(size_t task, size_t slot, int thread)>& produce,
                const std::function<bool(size_t task, size_t slot)>& consume) {
    if (tasks == 0)
        return true;
    bool consumedAll = false;
    InOrder(
        threads, tasks, window,
        [&produce](size_t task, size_t slot, int thread) {
            produce(task, slot, thread);
            return true;
        },
        consume, &consumedAll);
    return consumedAll;
}

SInOrderRun
RunInOrderOpenEnded(int threads, size_t window,
                    const std::function<bool(size_t task, size_t slot, int thread)>& produce,
                    const std::function<bool(size_t task, size_t slot)>& consume) {
    bool consumedAll = false;
    return InOrder(threads, std::numeric_limits<size_t>::max(), window, produce, consume,
                   &consumedAll);
}
