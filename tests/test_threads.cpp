#include "engine/Threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A few microseconds of random sleep, different on every call.
void RandomPause(std::atomic<unsigned>& seed) {
    std::minstd_rand rng(seed.fetch_add(1) + 1);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
}

// What one ordered run saw: the tasks consumed in turn, the most tasks
// started and not yet consumed at once, and any breach of the rules (a slot
// reused while its result was held, a result consumed out of its slot).
struct SOrderedRun {
    bool finished = false;
    std::vector<size_t> consumed;
    size_t mostHeld = 0;
    std::vector<std::string> faults;
};

// What both ordered runs check of a result handed to the consumer: it is
// the one stored in its slot, which is then free; consume throws at
// throwInConsumeAt and stops at stopAt.
template <typename Fault>
bool Consumed(size_t task, size_t slot, const std::vector<size_t>& place,
              std::vector<std::atomic<int>>& busy, std::atomic<size_t>& held,
              std::atomic<unsigned>& seed, std::vector<size_t>& consumed, const Fault& fault,
              size_t stopAt, size_t throwInConsumeAt) {
    if (place[slot] != task)
        fault("task " + std::to_string(task) + " found " + std::to_string(place[slot]));
    consumed.push_back(task);
    busy[slot].store(0);
    held.fetch_sub(1);
    if (task == throwInConsumeAt)
        throw std::runtime_error("consume failed");
    RandomPause(seed);
    return task != stopAt;
}

// RunInOrder over tasks on threads with window places, each task's result
// its number (stored in its place after a random pause); stopAt: consume
// returns false at that task; throwAt / throwInConsumeAt: produce or
// consume throws there.
SOrderedRun RunOrdered(int threads, size_t tasks, size_t window, size_t stopAt = SIZE_MAX,
                       size_t throwAt = SIZE_MAX, size_t throwInConsumeAt = SIZE_MAX) {
    SOrderedRun r;
    std::vector<size_t> place(window, SIZE_MAX);
    std::vector<std::atomic<int>> busy(window);
    std::atomic<size_t> held{0};
    std::atomic<unsigned> seed{static_cast<unsigned>(threads * 1000 + window)};
    std::mutex mutex;
    auto fault = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        r.faults.push_back(text);
    };
    r.finished = RunInOrder(
        threads, tasks, window,
        [&](size_t task, size_t slot, int thread) {
            const size_t now = held.fetch_add(1) + 1;
            {
                std::lock_guard<std::mutex> lock(mutex);
                r.mostHeld = std::max(r.mostHeld, now);
            }
            if (slot != task % window || thread < 0 || thread >= threads)
                fault("task " + std::to_string(task) + " in slot " + std::to_string(slot) +
                      " on thread " + std::to_string(thread));
            if (busy[slot].exchange(1) != 0)
                fault("slot " + std::to_string(slot) + " reused while held");
            RandomPause(seed);
            if (task == throwAt)
                throw std::runtime_error("produce failed");
            place[slot] = task;
        },
        [&](size_t task, size_t slot) {
            return Consumed(task, slot, place, busy, held, seed, r.consumed, fault, stopAt,
                            throwInConsumeAt);
        });
    return r;
}

std::vector<size_t> FirstTasks(size_t n) {
    std::vector<size_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

// Every task consumed once, in order, whatever the threads, the window and
// the pauses; never more results held than the window, never a place taken
// while its result is held.
TEST(RunInOrder, OrderAndWindowKeptUnderRandomDelays) {
    for (int threads : {1, 2, 3, 4})
        for (size_t window : {1, 2, 3, 8})
            for (size_t tasks : {0, 1, 2, 7, 40}) {
                const std::string what = std::to_string(threads) + " threads, window " +
                                         std::to_string(window) + ", " + std::to_string(tasks) +
                                         " tasks";
                const SOrderedRun r = RunOrdered(threads, tasks, window);
                EXPECT_TRUE(r.finished) << what;
                EXPECT_EQ(r.consumed, FirstTasks(tasks)) << what;
                EXPECT_LE(r.mostHeld, window) << what;
                EXPECT_TRUE(r.faults.empty()) << what << ": " << r.faults.front();
            }
}

// A window of 0 is taken as 1, and more threads than tasks or places do no
// harm.
TEST(RunInOrder, ZeroWindowAndSpareThreads) {
    const SOrderedRun r = RunOrdered(8, 5, 1);
    EXPECT_EQ(r.consumed, FirstTasks(5));
    EXPECT_TRUE(r.faults.empty());
    int calls = 0;
    EXPECT_TRUE(RunInOrder(
        4, 3, 0, [&](size_t, size_t slot, int) { EXPECT_EQ(slot, 0u); },
        [&](size_t, size_t) { return ++calls > 0; }));
    EXPECT_EQ(calls, 3);
}

// One thread: the calling thread produces each task just before it consumes
// it, in order.
TEST(RunInOrder, OneThreadAlternatesOnTheCallingThread) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::string> events;
    EXPECT_TRUE(RunInOrder(
        1, 4, 3,
        [&](size_t task, size_t, int thread) {
            EXPECT_EQ(thread, 0);
            EXPECT_EQ(std::this_thread::get_id(), caller);
            events.push_back("p" + std::to_string(task));
        },
        [&](size_t task, size_t) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            events.push_back("c" + std::to_string(task));
            return true;
        }));
    EXPECT_EQ(events, (std::vector<std::string>{"p0", "c0", "p1", "c1", "p2", "c2", "p3", "c3"}));
}

// consume returning false stops the run: nothing after that task is
// consumed, and no task beyond the window after it is started.
TEST(RunInOrder, ConsumeStopsTheRun) {
    for (int threads : {1, 2, 4}) {
        std::atomic<size_t> latest{0};
        size_t consumedLast = 0;
        const bool finished = RunInOrder(
            threads, 100, 3,
            [&](size_t task, size_t, int) {
                size_t seen = latest.load();
                while (task > seen && !latest.compare_exchange_weak(seen, task)) {
                }
            },
            [&](size_t task, size_t) {
                consumedLast = task;
                return task != 10;
            });
        EXPECT_FALSE(finished) << threads;
        EXPECT_EQ(consumedLast, 10u) << threads;
        EXPECT_LT(latest.load(), 10u + 3u) << threads;
        // Stopped at the last task is still finished.
        EXPECT_TRUE(RunOrdered(threads, 11, 3, 10).finished) << threads;
    }
}

// An exception of produce or consume reaches the caller once every thread
// has ended; nothing from the failed task on is consumed.
TEST(RunInOrder, ExceptionsPassToTheCaller) {
    for (int threads : {1, 2, 4}) {
        for (size_t at : {0, 5, 39}) {
            std::vector<size_t> consumed;
            std::atomic<int> running{0};
            EXPECT_THROW(RunInOrder(
                             threads, 40, 4,
                             [&](size_t task, size_t, int) {
                                 ++running;
                                 std::this_thread::sleep_for(std::chrono::microseconds(50));
                                 --running;
                                 if (task == at)
                                     throw std::runtime_error("produce failed");
                             },
                             [&](size_t task, size_t) {
                                 consumed.push_back(task);
                                 return true;
                             }),
                         std::runtime_error);
            // Every thread has ended; what was consumed is the tasks before
            // the failed one, or the first of them (all with one thread).
            EXPECT_EQ(running.load(), 0);
            EXPECT_LE(consumed.size(), at);
            EXPECT_EQ(consumed, FirstTasks(threads == 1 ? at : consumed.size()))
                << threads << " threads, task " << at;
        }
        try {
            RunOrdered(threads, 40, 4, SIZE_MAX, SIZE_MAX, 7);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "consume failed");
        }
    }
}

// RunInOrderOpenEnded over tasks 0 .. end - 1 (produce returns false from
// end on) on threads with window places, checked as RunOrdered checks
// RunInOrder; stopAt, throwAt, throwInConsumeAt as there.
struct SOpenRun {
    SInOrderRun run;
    std::vector<size_t> consumed;
    size_t mostHeld = 0;
    size_t highestAsked = 0;
    std::vector<std::string> faults;
};

SOpenRun RunOpen(int threads, size_t end, size_t window, size_t stopAt = SIZE_MAX,
                 size_t throwAt = SIZE_MAX, size_t throwInConsumeAt = SIZE_MAX) {
    SOpenRun r;
    const size_t places = std::max<size_t>(window, 1);
    std::vector<size_t> place(places, SIZE_MAX);
    std::vector<std::atomic<int>> busy(places);
    std::atomic<size_t> held{0};
    std::atomic<unsigned> seed{static_cast<unsigned>(threads * 1000 + window + 7)};
    std::mutex mutex;
    auto fault = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        r.faults.push_back(text);
    };
    r.run = RunInOrderOpenEnded(
        threads, window,
        [&](size_t task, size_t slot, int thread) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                r.highestAsked = std::max(r.highestAsked, task);
            }
            if (slot != task % places || thread < 0 || thread >= threads)
                fault("task " + std::to_string(task) + " in slot " + std::to_string(slot) +
                      " on thread " + std::to_string(thread));
            RandomPause(seed);
            if (task == throwAt)
                throw std::runtime_error("produce failed");
            if (task >= end)
                return false;
            const size_t now = held.fetch_add(1) + 1;
            {
                std::lock_guard<std::mutex> lock(mutex);
                r.mostHeld = std::max(r.mostHeld, now);
            }
            if (busy[slot].exchange(1) != 0)
                fault("slot " + std::to_string(slot) + " reused while held");
            place[slot] = task;
            return true;
        },
        [&](size_t task, size_t slot) {
            return Consumed(task, slot, place, busy, held, seed, r.consumed, fault, stopAt,
                            throwInConsumeAt);
        });
    return r;
}

// Open-ended: every task before the first that produce says is not there is
// consumed once, in order, within the window; no task is asked for beyond
// the window past the end; the threads reported are those asked for, bounded
// by the window.
TEST(RunInOrderOpenEnded, OrderAndWindowUpToTheEnd) {
    for (int threads : {1, 2, 4})
        for (size_t window : {0, 1, 3, 8})
            for (size_t end : {0, 1, 5, 40}) {
                const std::string what = std::to_string(threads) + " threads, window " +
                                         std::to_string(window) + ", end " + std::to_string(end);
                const SOpenRun r = RunOpen(threads, end, window);
                const size_t places = std::max<size_t>(window, 1);
                EXPECT_FALSE(r.run.stopped) << what;
                EXPECT_EQ(r.run.threads, std::min<int>(threads, static_cast<int>(places))) << what;
                EXPECT_EQ(r.consumed, FirstTasks(end)) << what;
                EXPECT_LE(r.mostHeld, places) << what;
                EXPECT_LT(r.highestAsked, end + places) << what;
                EXPECT_TRUE(r.faults.empty()) << what << ": " << r.faults.front();
            }
}

// consume returning false stops an open-ended run as it stops a counted
// one, and the run says so, also at the last task.
TEST(RunInOrderOpenEnded, ConsumeStops) {
    for (int threads : {1, 2, 4}) {
        const SOpenRun r = RunOpen(threads, 100, 3, 10);
        EXPECT_TRUE(r.run.stopped) << threads;
        EXPECT_EQ(r.consumed, FirstTasks(11)) << threads;
        EXPECT_LT(r.highestAsked, 10u + 3u) << threads;
        EXPECT_TRUE(r.faults.empty()) << threads;
        const SOpenRun atLast = RunOpen(threads, 11, 3, 10);
        EXPECT_TRUE(atLast.run.stopped) << threads;
        EXPECT_EQ(atLast.consumed, FirstTasks(11)) << threads;
    }
}

// An exception of produce (also when it would have said the end) or of
// consume reaches the caller once every thread has ended, nothing from the
// failed task on consumed.
TEST(RunInOrderOpenEnded, ExceptionsPassToTheCaller) {
    for (int threads : {1, 2, 4})
        for (size_t at : {0, 6, 20}) {
            const std::string what =
                std::to_string(threads) + " threads, task " + std::to_string(at);
            try {
                RunOpen(threads, 20, 4, SIZE_MAX, at);
                ADD_FAILURE() << what << ": no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "produce failed") << what;
            }
            try {
                RunOpen(threads, 20, 4, SIZE_MAX, SIZE_MAX, std::min<size_t>(at, 19));
                ADD_FAILURE() << what << ": no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "consume failed") << what;
            }
        }
}

// Tasks fed by a thread of their own, as a stream's chunks are: the feeder
// makes task k only once fewer than window tasks before it are unconsumed,
// and says the end after the last; produce waits for its task. Every task
// is consumed in order and the run ends, also when consume stops it before
// the feeder's end (the feeder is then told to stop).
TEST(RunInOrderOpenEnded, ProduceWaitsForAFeedingThread) {
    for (int threads : {1, 2, 4})
        for (size_t stopAt : {SIZE_MAX, size_t{9}}) {
            const size_t window = 3;
            const size_t tasks = 30;
            std::mutex mutex;
            std::condition_variable changed;
            size_t fed = 0;
            size_t consumedCount = 0;
            bool ended = false;
            bool stop = false;
            std::atomic<unsigned> seed{5};
            std::thread feeder([&] {
                for (size_t k = 0; k < tasks; ++k) {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return stop || k < consumedCount + window; });
                    if (stop)
                        return;
                    lock.unlock();
                    RandomPause(seed);
                    lock.lock();
                    ++fed;
                    changed.notify_all();
                }
                std::lock_guard<std::mutex> lock(mutex);
                ended = true;
                changed.notify_all();
            });
            std::vector<size_t> consumed;
            const SInOrderRun run = RunInOrderOpenEnded(
                threads, window,
                [&](size_t task, size_t, int) {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return stop || task < fed || ended; });
                    return task < fed;
                },
                [&](size_t task, size_t) {
                    consumed.push_back(task);
                    std::lock_guard<std::mutex> lock(mutex);
                    ++consumedCount;
                    if (task == stopAt)
                        stop = true;
                    changed.notify_all();
                    return task != stopAt;
                });
            {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
                changed.notify_all();
            }
            feeder.join();
            const std::string what =
                std::to_string(threads) + " threads, stop at " + std::to_string(stopAt);
            EXPECT_EQ(run.stopped, stopAt != SIZE_MAX) << what;
            EXPECT_EQ(consumed, FirstTasks(stopAt == SIZE_MAX ? tasks : stopAt + 1)) << what;
        }
}

} // namespace
