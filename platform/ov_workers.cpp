#include "platform/ov_workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <vector>

namespace plat {

namespace {

// Waits while still() holds, for a while: a thread that sleeps takes some 50 microseconds
// to wake on this kind of machine, more than many parts of a call take. False when it
// gave up waiting.
template <class Still> bool wk_Spin(Still still) {
    constexpr auto kSpinTime = std::chrono::microseconds(100);
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (unsigned i = 1; still(); ++i) {
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    return true;
}

// The pool: Cores() - 1 workers besides the caller. One call at a time has them. Workers
// that finished a call watch for the next one a while before they sleep, and the caller
// watches for the last part the same way.
class wk_Pool {
  public:
    // part(k) for every k below parts on at most threads threads, this one among them;
    // false (nothing run) when another call has the pool, or a part of this thread's call
    // asks for it again.
    static bool Run(std::size_t threads, std::size_t parts, const WorkPart& part) {
        wk_Pool* pool = Current();
        if (pool == nullptr) return false;
        if (pool->owned_.exchange(true, std::memory_order_acquire)) return false;
        pool->Share(threads, parts, part);
        pool->owned_.store(false, std::memory_order_release);
        return true;
    }

  private:
    // Made once, under a lock that a fork waits for, so that no two are made and a child
    // never inherits the lock held.
    static wk_Pool* Current() {
        static const bool bWatched =
            pthread_atfork([] { making_.lock(); }, [] { making_.unlock(); },
                           [] {
                               making_.unlock();
                               current_ = nullptr;
                           }) == 0;
        if (!bWatched) return nullptr;
        if (wk_Pool* pool = current_.load()) return pool;
        std::lock_guard<std::mutex> making(making_);
        if (wk_Pool* pool = current_.load()) return pool;
        // Never destroyed: its threads wait for work as long as the process lives.
        wk_Pool* fresh = new (std::nothrow) wk_Pool;
        current_ = fresh;
        return fresh;
    }

    wk_Pool() {
        try {
            for (std::size_t k = 1; k < Cores(); ++k)
                threads_.emplace_back([this] { Work(); });
        } catch (const std::exception&) {
            // Fewer workers; the caller takes what they leave.
        }
        for (std::thread& t : threads_)
            t.detach();
        // Every worker has begun before the pool is handed out, and so before the process
        // can fork (making_ is held here, and a fork waits for it): a thread that is still
        // starting when the process forks may leave the runtime's locks held in the child,
        // whose own threads then never run.
        std::unique_lock<std::mutex> lock(m_);
        begun_.wait(lock, [this] { return started_ == threads_.size(); });
    }

    // Takes parts until none is left; the lock is held on entry and exit.
    void Take(std::unique_lock<std::mutex>& lock) {
        while (next_ < parts_) {
            const std::size_t k = next_++;
            busy_.fetch_add(1, std::memory_order_relaxed);
            lock.unlock();
            (*part_)(k);
            lock.lock();
            busy_.fetch_sub(1, std::memory_order_release);
        }
    }

    void Work() {
        uint64_t joined = 0; // the last call this worker looked at
        std::unique_lock<std::mutex> lock(m_);
        ++started_;
        begun_.notify_one();
        for (;;) {
            if (call_ == joined) {
                lock.unlock();
                wk_Spin([&] { return calls_.load(std::memory_order_acquire) == joined; });
                lock.lock();
                ++sleepers_;
                wake_.wait(lock, [&] { return call_ != joined; });
                --sleepers_;
            }
            joined = call_;
            if (seats_ == 0) continue;
            --seats_;
            Take(lock);
            if (busy_.load(std::memory_order_relaxed) == 0) idle_.notify_all();
        }
    }

    void Share(std::size_t threads, std::size_t parts, const WorkPart& part) {
        std::unique_lock<std::mutex> lock(m_);
        part_ = &part;
        parts_ = parts;
        next_ = 0;
        seats_ = threads - 1;
        ++call_;
        calls_.store(call_, std::memory_order_release);
        if (sleepers_ > 0) wake_.notify_all();
        Take(lock);
        if (busy_.load(std::memory_order_relaxed) != 0) {
            lock.unlock();
            wk_Spin([&] { return busy_.load(std::memory_order_acquire) != 0; });
            lock.lock();
            idle_.wait(lock, [this] { return busy_.load(std::memory_order_relaxed) == 0; });
        }
        parts_ = 0;
        next_ = 0;
        seats_ = 0;
        part_ = nullptr;
    }

    static inline std::atomic<wk_Pool*> current_{nullptr};
    static inline std::mutex making_;
    // The call that has the pool; a flag rather than a lock, which the thread that holds
    // it must not try again when a part of its call runs another.
    std::atomic<bool> owned_{false};
    std::mutex m_; // what follows, but for the atomics, which are written under it too
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::condition_variable begun_; // a worker has started
    std::size_t started_ = 0;
    const WorkPart* part_ = nullptr;
    std::size_t parts_ = 0;
    std::size_t next_ = 0;
    std::size_t seats_ = 0;    // workers that may still join the call
    std::size_t sleepers_ = 0; // workers waiting on wake_
    uint64_t call_ = 0;        // calls so far
    std::atomic<uint64_t> calls_{0};
    std::atomic<std::size_t> busy_{0}; // parts being run
    std::vector<std::thread> threads_;
};

// Threads of its own for a call that finds the pool in use: threads - 1 besides this one,
// all taking parts in turn.
void wk_Spawn(std::size_t threads, std::size_t parts, const WorkPart& part) {
    std::atomic<std::size_t> next{0};
    auto take = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < parts;)
            part(k);
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t)
            workers.emplace_back(take);
    } catch (const std::exception&) {
        // No more threads to be had: those there are take the parts.
    }
    take();
    for (std::thread& w : workers)
        w.join();
}

} // namespace

std::size_t Cores() {
    static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return cores;
}

void RunParts(std::size_t threads, std::size_t parts, const WorkPart& part) {
    // More threads than parts would only wait.
    threads = std::min(threads, parts);
    if (threads <= 1) {
        for (std::size_t k = 0; k < parts; ++k)
            part(k);
        return;
    }
    if (!wk_Pool::Run(threads, parts, part)) wk_Spawn(threads, parts, part);
}

} // namespace plat
