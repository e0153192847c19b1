#include "engine/Threads.h"

#include <algorithm>
#include <exception>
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
