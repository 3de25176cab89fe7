#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarnscope {

// Runs `work` for 0..count-1 on every core and hands each result to `use` on
// the calling thread, in index order, as soon as it and those before it are
// done. `work` runs on several threads at once; `use` only on the caller's.
template<typename Result>
void InOrderOnAllCores(
    std::size_t count, const std::function<Result(std::size_t)>& work, const std::function<void(Result&)>& use)
{
    std::vector<std::optional<Result>> done(count);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next { 0 };
    const auto cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < std::min(cores, count); ++t) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) {
                Result result = work(i);
                {
                    std::lock_guard guard(lock);
                    done[i] = std::move(result);
                }
                ready.notify_all();
            }
        });
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_lock guard(lock);
        ready.wait(guard, [&] { return done[i].has_value(); });
        Result result = std::move(*done[i]);
        done[i].reset();
        guard.unlock();
        use(result);
    }
}

} // namespace tarnscope
