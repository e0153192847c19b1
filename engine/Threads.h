// The one way the program runs work on several threads: how many threads a
// job may use, work run on that many, the calling thread among them, and
// tasks done on several threads whose results are taken in order.
#pragma once

#include <cstddef>
#include <functional>

// The threads for jobs: one per core for 0 (or less), otherwise jobs, but no
// more than the cores unless asGiven (tests that cut a small file into
// chunks of a few bytes use the threads they ask for on any machine).
int JobThreads(int jobs, bool asGiven = false);

// Runs work(t) for t = 0 .. threads - 1: t = 0 on the calling thread, the
// others on threads of their own, all joined before this returns. A thread
// that cannot be started leaves its share to the others, so work takes its
// share from state common to all of them (a counter of the next task, a
// queue). Returns how many ran work. The first exception thrown by any work
// passes to the caller once every thread has ended; onFailure, when given,
// is called at that first exception (under a lock, once), so that the
// others can stop early.
int RunOnThreads(int threads, const std::function<void(int thread)>& work,
                 const std::function<void()>& onFailure = {});

// Runs produce(task, slot, thread) for tasks 0 .. tasks - 1 on up to threads
// threads, the calling one among them, and hands each task's result to
// consume(task, slot) on the calling thread, in task order. No more than
// window tasks are started and not yet consumed at any time, so the caller
// keeps window places for results: a task's result goes to place slot =
// task % window, filled by produce and emptied by consume before a later
// task takes it. thread (0 .. threads - 1, 0 the calling one) lets produce
// keep working buffers per thread. The calling thread produces too while the
// next result is not ready. consume returns false to stop: no further task
// starts, and the call returns once the tasks started have ended. The first
// exception of produce or consume passes to the caller once every thread has
// ended, the others starting no further task. Returns whether every task was
// consumed.
bool RunInOrder(int threads, std::size_t tasks, std::size_t window,
                const std::function<void(std::size_t task, std::size_t slot, int thread)>& produce,
                const std::function<bool(std::size_t task, std::size_t slot)>& consume);

// How an open-ended ordered run went: whether consume stopped it (returned
// false, at whatever task), and the threads that ran (the calling one among
// them).
struct SInOrderRun {
    bool stopped = false;
    int threads = 0;
};

// RunInOrder for tasks whose count is not known ahead (the chunks of a
// stream): tasks 0, 1, 2, ... until produce returns false for one, which
// says that there is no such task nor any later one (produce returns false
// for every later task it is then called with). The tasks before it are
// consumed in order as by RunInOrder, with the same window, threads, stop
// and exceptions; produce may wait for its task's input. threads is also
// bounded by window.
SInOrderRun RunInOrderOpenEnded(
    int threads, std::size_t window,
    const std::function<bool(std::size_t task, std::size_t slot, int thread)>& produce,
    const std::function<bool(std::size_t task, std::size_t slot)>& consume);
