// The platform layer's worker threads: every part of a call runs exactly once, on at most
// the threads asked for, the caller among them; parts meet on as many threads as asked;
// calls overlap, nest, and work in a forked child. Run under ThreadSanitizer as well
// (tools/test.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/ov_workers.h"

namespace {

using plat::RunParts;

// Which thread ran each part of one call, and how often.
struct Trace {
    explicit Trace(std::size_t parts) : runs(parts), by(parts) {}

    plat::WorkPart Part() {
        return [this](std::size_t k) {
            runs[k].fetch_add(1);
            by[k] = std::this_thread::get_id();
        };
    }
    bool EachOnce() const {
        for (const std::atomic<int>& r : runs)
            if (r.load() != 1) return false;
        return true;
    }
    std::size_t Threads() const { return std::set<std::thread::id>(by.begin(), by.end()).size(); }
    bool Ran(std::thread::id id) const {
        for (const std::thread::id& b : by)
            if (b == id) return true;
        return false;
    }

    std::vector<std::atomic<int>> runs;
    std::vector<std::thread::id> by;
};

// n parts that each wait for all n to have begun: they return in time only when n
// threads run them at once. False when one gave up waiting.
bool AllMeet(std::size_t n) {
    std::atomic<std::size_t> arrived{0};
    std::atomic<bool> bMissed{false};
    RunParts(n, n, [&](std::size_t) {
        arrived.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived.load() < n && !bMissed.load()) {
            if (std::chrono::steady_clock::now() > until) bMissed = true;
            std::this_thread::yield();
        }
    });
    return !bMissed.load();
}

struct Split {
    std::size_t threads;
    std::size_t parts;
};

TEST(Workers, EveryPartRunsOnceOnAtMostTheThreadsAskedForTheCallerAmongThem) {
    const Split cases[] = {{2, 1}, {2, 2}, {2, 64}, {3, 7}, {4, 4}, {8, 1000}, {64, 16}};
    for (const Split& c : cases) {
        Trace trace(c.parts);
        RunParts(c.threads, c.parts, trace.Part());
        EXPECT_TRUE(trace.EachOnce()) << c.threads << " threads, " << c.parts << " parts";
        EXPECT_LE(trace.Threads(), std::min(c.threads, c.parts)) << c.threads << " threads";
        EXPECT_TRUE(trace.Ran(std::this_thread::get_id())) << c.threads << " threads";
    }
}

TEST(Workers, OneThreadRunsThePartsInlineInOrder) {
    for (std::size_t threads : {0u, 1u}) {
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<std::size_t> order;
        bool bElsewhere = false;
        RunParts(threads, 5, [&](std::size_t k) {
            bElsewhere |= std::this_thread::get_id() != caller;
            order.push_back(k);
        });
        EXPECT_FALSE(bElsewhere) << threads << " threads";
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4})) << threads << " threads";
    }
}

TEST(Workers, NoPartsRunNothing) {
    bool bRan = false;
    RunParts(4, 0, [&](std::size_t) { bRan = true; });
    EXPECT_FALSE(bRan);
}

// The pool's path and the path of threads of a call's own, which a call takes while
// another has the pool: both give as many threads at once as asked.
TEST(Workers, PartsMeetOnAsManyThreadsAsAskedWithThePoolFreeOrBusy) {
    if (plat::Cores() < 4) GTEST_SKIP() << "fewer than 4 cores";
    EXPECT_TRUE(AllMeet(4)) << "the pool";
    std::atomic<int> holding{0};
    std::atomic<bool> bRelease{false};
    std::thread holder([&] {
        RunParts(2, 2, [&](std::size_t) {
            holding.fetch_add(1);
            while (!bRelease.load())
                std::this_thread::yield();
        });
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (holding.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    const bool bHeld = holding.load() == 2;
    EXPECT_TRUE(bHeld) << "the holder's two parts run at once";
    EXPECT_TRUE(bHeld && AllMeet(4)) << "threads of their own";
    bRelease = true;
    holder.join();
}

TEST(Workers, CallsFromSeveralThreadsAtOnceEachRunEveryPartOnce) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 25; ++round) {
                Trace trace(40);
                RunParts(3, 40, trace.Part());
                if (!trace.EachOnce() || trace.Threads() > 3) wrong.fetch_add(1);
            }
        });
    for (std::thread& c : callers)
        c.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Workers, APartMayRunACallOfItsOwn) {
    constexpr std::size_t kOuter = 8;
    constexpr std::size_t kInner = 10;
    for (std::size_t threads : {1u, 4u}) {
        std::vector<Trace> inner;
        for (std::size_t k = 0; k < kOuter; ++k)
            inner.emplace_back(kInner);
        Trace outer(kOuter);
        const plat::WorkPart record = outer.Part();
        RunParts(threads, kOuter, [&](std::size_t k) {
            record(k);
            RunParts(3, kInner, inner[k].Part());
        });
        EXPECT_TRUE(outer.EachOnce()) << threads << " threads";
        for (std::size_t k = 0; k < kOuter; ++k)
            EXPECT_TRUE(inner[k].EachOnce()) << threads << " threads, part " << k;
    }
}

// The parent's workers are not there in a forked child, which starts a pool of its own.
TEST(Workers, AForkedChildRunsItsPartsOnThreadsOfItsOwn) {
    Trace before(64);
    RunParts(4, 64, before.Part());
    ASSERT_TRUE(before.EachOnce()) << "the parent's pool is there";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Trace trace(100);
        RunParts(4, 100, trace.Part());
        const bool bMet = plat::Cores() < 4 || AllMeet(4);
        _exit(trace.EachOnce() && trace.Threads() <= 4 && bMet ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    Trace after(64);
    RunParts(4, 64, after.Part());
    EXPECT_TRUE(after.EachOnce()) << "the parent's pool after the fork";
}

} // namespace
