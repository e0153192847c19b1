// The one way the program runs work on several threads: how many threads a
// job may use, and work run on that many, the calling thread among them.
#pragma once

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
