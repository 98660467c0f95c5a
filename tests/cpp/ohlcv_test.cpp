// tests/cpp/ohlcv_test.cpp: the bar store, its reader operations, cuts and changes, bars from columns, sort and sanity check.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "tests/cpp/expect.h"
#include "core/ohlcv.h"

using namespace zelto_core;

namespace {

// Fixes the date at 2024-01-02 and dereferences from_civil's result unchecked, so callers keep
// hour and minute within a day.
DateTime at_hour(unsigned hour, unsigned minute = 0) { return *DateTime::from_civil(2024, 1, 2, hour, minute); }

// Every other field keeps OhlcvBar's defaults, which TextForms shows to be NaN for the numbers and
// no close_time.
OhlcvBar bar_at(OptTime open_time, double close = 1.0) {
    OhlcvBar b;
    b.open_time = open_time;
    b.close = close;
    return b;
}

/// Bars whose close is their index, so a copy shows where it came from.
std::vector<OhlcvBar> numbered(size_t n) {
    std::vector<OhlcvBar> out;
    // Bar i opens at hour i of the fixed day, so callers keep n at 24 or below; numbered(3) gives
    // closes 0, 1, 2 at 00:00, 01:00, 02:00.
    for (size_t i = 0; i < n; ++i) out.push_back(bar_at(at_hour(static_cast<unsigned>(i)), static_cast<double>(i)));
    return out;
}

// Pulls the close of each bar in order, so whole vectors of bars can be compared through their
// indices.
std::vector<double> closes(const std::vector<OhlcvBar>& bars) {
    std::vector<double> out;
    for (const auto& b : bars) out.push_back(b.close);
    return out;
}

}  // namespace

// A default store has no bars and an Unknown timeframe, and every read answers with an empty
// vector or an empty optional instead of failing.
TEST(BarStore, EmptyStore) {
    ArcOhlcv store;
    EXPECT_EQ(store.len(), 0u);
    EXPECT_FALSE(store.bar(0));
    EXPECT_FALSE(store.at(-1));
    EXPECT_FALSE(store.at(0));
    EXPECT_TRUE(store.bars().empty());
    EXPECT_TRUE(store.open_time().empty());
    EXPECT_TRUE(store.close_time().empty());
    EXPECT_TRUE(store.open().empty());
    EXPECT_TRUE(store.volume().empty());
    EXPECT_TRUE(store.slice(0, 0).empty());
    EXPECT_FALSE(store.find_open_time_eq(at_hour(0)));
    EXPECT_FALSE(store.find_open_time_geq(at_hour(0)));
    EXPECT_EQ(store.timeframe().kind, Timeframe::Kind::Unknown);
}

// at takes a signed index where negatives count from the end: with 3 bars, -1 is bar 2 and -3 is
// bar 0, while -4, 3 and INT32_MIN are all out of range. bar takes an unsigned index, and
// UINT64_MAX must not wrap into range.
TEST(BarStore, IndexedReads) {
    const ArcOhlcv store = ArcOhlcv::from_bars(numbered(3));
    EXPECT_EQ(store.at(-1)->close, 2.0);
    EXPECT_EQ(store.at(-3)->close, 0.0);
    EXPECT_EQ(store.at(0)->close, 0.0);
    EXPECT_FALSE(store.at(-4));
    EXPECT_FALSE(store.at(3));
    EXPECT_FALSE(store.at(INT32_MIN));
    EXPECT_EQ(store.bar(2)->close, 2.0);
    EXPECT_FALSE(store.bar(3));
    EXPECT_FALSE(store.bar(UINT64_MAX));
}

// slice is a half-open copy, so (1, 3) gives closes 1 and 2 and (3, 3) on 3 bars is empty. A
// reversed or too-long range throws FatalError, unlike at and bar, which return nothing.
TEST(BarStore, RangeCopy) {
    const ArcOhlcv store = ArcOhlcv::from_bars(numbered(3));
    EXPECT_EQ(closes(store.slice(1, 3)), (std::vector<double>{1, 2}));
    EXPECT_TRUE(store.slice(3, 3).empty());
    EXPECT_THROW(store.slice(2, 1), FatalError);
    EXPECT_THROW(store.slice(0, 4), FatalError);
    // A range error under the read lock does not poison the store.
    EXPECT_FALSE(store.is_poisoned());
    EXPECT_EQ(store.len(), 3u);
}

// Each column holds one entry per bar in stored order: a cleared open_time shows as nullopt and an
// unset volume as NaN.
TEST(BarStore, ColumnsFollowBarOrder) {
    std::vector<OhlcvBar> bars = numbered(2);
    bars[1].open_time.reset();
    bars[0].volume = 7.0;
    const ArcOhlcv store = ArcOhlcv::from_bars(bars);
    EXPECT_EQ(store.open_time(), (std::vector<OptTime>{at_hour(0), std::nullopt}));
    EXPECT_EQ(store.close(), (std::vector<double>{0, 1}));
    const auto volume = store.volume();
    EXPECT_EQ(volume[0], 7.0);
    EXPECT_TRUE(std::isnan(volume[1]));
}

TEST(BarStore, TimeLookups) {
    // eq skips bars without open_time and returns the first of equal times.
    const ArcOhlcv dup = ArcOhlcv::from_bars({bar_at(std::nullopt), bar_at(at_hour(9)), bar_at(at_hour(9))});
    // Index 1, not 2: bar 0 has no open_time and is skipped, and of the two 9:00 bars the earlier
    // one wins.
    EXPECT_EQ(dup.find_open_time_eq(at_hour(9)), 1u);
    EXPECT_FALSE(dup.find_open_time_eq(at_hour(10)));

    // The walk is in stored order, not time order: geq finds 10:00 at index 0 before 11:00.
    const ArcOhlcv unsorted = ArcOhlcv::from_bars({bar_at(at_hour(10)), bar_at(at_hour(9)), bar_at(at_hour(11))});
    // 9:30 matches index 0 because 10:00 is the first stored bar at or after it; 10:30 skips 10:00
    // and 9:00 and lands on 11:00 at index 2.
    EXPECT_EQ(unsorted.find_open_time_geq(at_hour(9, 30)), 0u);
    EXPECT_EQ(unsorted.find_open_time_geq(at_hour(10, 30)), 2u);
    // Even with an exact 9:00 at index 1, index 0 wins, since 10:00 already satisfies the
    // condition.
    EXPECT_EQ(unsorted.find_open_time_geq(at_hour(9)), 0u);
    EXPECT_FALSE(unsorted.find_open_time_geq(at_hour(11, 1)));

    // Nanoseconds count.
    const DateTime t = *DateTime::from_civil(2024, 1, 2, 9, 0, 0, 1);
    const ArcOhlcv fine = ArcOhlcv::from_bars({bar_at(at_hour(9)), bar_at(t)});
    EXPECT_EQ(fine.find_open_time_eq(t), 1u);
    EXPECT_EQ(fine.find_open_time_geq(t), 1u);
}

// Copying a handle shares the store and raises use_count, and clone_box adds one more handle
// behind the OhlcvReader interface.
TEST(BarStore, HandlesShareOneStore) {
    ArcOhlcv a = ArcOhlcv::from_bars(numbered(1));
    const ArcOhlcv b = a;
    EXPECT_TRUE(a.same_store(b));
    EXPECT_EQ(a.use_count(), 2);

    std::unique_ptr<OhlcvReader> boxed = b.clone_box();
    EXPECT_EQ(a.use_count(), 3);
    // write hands the callback the bars and the timeframe by mutable reference, and every handle
    // sees both changes afterwards.
    a.write([](std::vector<OhlcvBar>& bars, Timeframe& tf) {
        bars.push_back(bar_at(std::nullopt, 5.0));
        tf = Timeframe{Timeframe::Kind::Days, 1};
    });
    EXPECT_EQ(b.len(), 2u);
    EXPECT_EQ(boxed->len(), 2u);
    EXPECT_EQ(b.timeframe().kind, Timeframe::Kind::Days);

    // The type-identifiable view leads back to the handle.
    const auto* back = std::any_cast<const ArcOhlcv*>(boxed->as_any());
    EXPECT_TRUE(back->same_store(a));

    // Dropping the box drops one handle.
    boxed.reset();
    EXPECT_EQ(a.use_count(), 2);

    // A new store shares nothing.
    const ArcOhlcv other = ArcOhlcv::new_store(a.bars(), a.timeframe());
    EXPECT_FALSE(other.same_store(a));
    EXPECT_EQ(other.len(), 2u);
}

// bars() returns a copy: editing the copy leaves the store alone, and clearing the store leaves
// the copy with its 2 bars.
TEST(BarStore, SnapshotIsIndependent) {
    const ArcOhlcv store = ArcOhlcv::from_bars(numbered(2));
    std::vector<OhlcvBar> snap = store.bars();
    snap[0].close = 99.0;
    store.write([](std::vector<OhlcvBar>& bars, Timeframe&) { bars.clear(); });
    EXPECT_EQ(snap.size(), 2u);
    EXPECT_EQ(store.len(), 0u);
}

/// Where a reader's store keeps its version, as a copy of its bars hands it out.
const std::atomic<uint64_t>& version_of(const OhlcvReader& reader) { return *reader.copy_bars(0, {}).version_source; }

// Each store keeps one atomic version that copy_bars exposes both as a value and as the counter's
// address. Reads must leave it unchanged, while every write moves it to a value not seen before.
TEST(BarStore, VersionChangesWithEveryWriteAndNoTwoStoresShareOne) {
    const ArcOhlcv a = ArcOhlcv::from_bars(numbered(2));
    const ArcOhlcv b = ArcOhlcv::new_store(a.bars(), a.timeframe());
    const std::unique_ptr<OhlcvReader> boxed = a.clone_box();
    const std::atomic<uint64_t>& version = version_of(a);
    EXPECT_EQ(&version_of(*boxed), &version);  // every handle shows its store's
    EXPECT_EQ(a.copy_bars(0, {}).version, version.load());
    // Holds a's version and b's version at the start; because they must differ, two stores never
    // start out sharing a version.
    std::vector<uint64_t> seen{version.load(), version_of(b).load()};
    EXPECT_NE(seen[0], seen[1]);
    a.bar(0);
    a.bars();
    EXPECT_EQ(version.load(), seen[0]);  // reads leave it
    a.write([](std::vector<OhlcvBar>&, Timeframe&) {});  // even a write that changes nothing
    seen.push_back(version.load());
    a.set_timeframe(Timeframe{Timeframe::Kind::Days, 1});
    seen.push_back(version.load());
    // This failed write poisons a, as FatalErrorUnderWriteLockPoisons shows. The next load still
    // works because it reads the atomic directly instead of going through the store.
    EXPECT_THROW(a.write([](std::vector<OhlcvBar>& bars, Timeframe&) {
        bars.clear();
        fatal("half done");
    }),
                 FatalError);
    seen.push_back(version.load());  // a failed write too
    std::sort(seen.begin(), seen.end());
    // After sorting, adjacent_find finds no equal neighbours only if all five versions are
    // distinct, so b's version also differs from every later version of a.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// Each thread captures its own copy of the handle by value. All 4 × 1000 appends must land, and
// once the threads are joined those copies are gone, leaving use_count at 1.
TEST(BarStore, HandlesCrossThreads) {
    const ArcOhlcv store = ArcOhlcv::from_bars({});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([copy = store] {
            for (int i = 0; i < 1000; ++i)
                copy.write([](std::vector<OhlcvBar>& bars, Timeframe&) { bars.push_back(OhlcvBar{}); });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(store.len(), 4000u);
    EXPECT_EQ(store.use_count(), 1);
}

namespace {

/// Bar k: every field follows from k, so a bar copied while half written would show.
OhlcvBar keyed(int64_t k) {
    OhlcvBar b;
    // The open_time also follows from k, so a stale time mixed with fresh prices fails whole.
    b.open_time = DateTime::from_days(k);
    b.open = static_cast<double>(k) + 0.25;
    b.high = static_cast<double>(k) + 0.5;
    b.low = static_cast<double>(k) - 0.5;
    b.close = static_cast<double>(k);
    b.volume = 2.0 * static_cast<double>(k);
    return b;
}

// Rebuilds k from close and compares every field with keyed(k); a non-integral close, or any field
// taken from a different bar, fails.
bool whole(const OhlcvBar& b) {
    const auto k = static_cast<int64_t>(b.close);
    const OhlcvBar want = keyed(k);
    return static_cast<double>(k) == b.close && b.open_time == want.open_time && b.open == want.open &&
           b.high == want.high && b.low == want.low && b.volume == want.volume;
}

}  // namespace

TEST(BarStore, ChangedAndReadByManyThreads) {
    // Writers append distinct bars, one thread sorts and reverses, one extends a second store by this
    // one and this one by a few bars of the second (one store locked at a time), and readers copy
    // bars, columns and cuts. Every bar read is one that was written; the lengths add up.
    const ArcOhlcv store = ArcOhlcv::from_bars({keyed(0)});
    const ArcOhlcv other = ArcOhlcv::from_bars({keyed(1)});
    constexpr int writers = 3, rounds = 1000;
    // Counts the threads still changing stores: the writers plus the sorter and the extender.
    // Readers keep looping until it reaches zero.
    std::atomic<int> writing{writers + 2};
    std::atomic<long> torn{0}, reads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < rounds; ++i) {
                // Keys are even and start at 10, with k + 1 the next odd number, so they never
                // collide across writers or rounds: writer 0 round 0 gives 10 and 11, and writer 1
                // round 0 gives 2010 and 2011. The initial keys 0 and 1 stay unique too.
                const int64_t k = 10 + (int64_t{w} * rounds + i) * 2;
                store.push(keyed(k));
                store.extend({keyed(k + 1)});
            }
            --writing;
        });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds / 5; ++i) {
            store.sort(i % 2 == 0);
            store.reverse();
        }
        --writing;
    });
    threads.emplace_back([&] {
        // store.bars() is copied before other is locked, so only one store is ever locked at a
        // time. There are just 40 rounds because each one copies the whole store.
        for (int i = 0; i < rounds / 25; ++i) other.extend(store.bars());
        --writing;
    });
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            while (writing > 0) {
                for (const auto& b : store.bars()) torn += !whole(b);
                const uint64_t n = store.len();
                // The store starts with one bar, and sort and reverse keep its length, so n is at
                // least 1 and bar n - 1 must still exist when asked for.
                if (auto b = store.bar(n - 1); !b || !whole(*b)) ++torn;   // it only grows
                for (const auto& b : store.tail(5).bars()) torn += !whole(b);
                const auto close = store.close();
                const auto volume = store.volume();
                // close is copied before volume and the length only grows, so a longer close
                // column means a torn read.
                if (close.size() > volume.size()) ++torn;                  // read one after the other
                for (const auto& b : other.slice(0, other.len())) torn += !whole(b);
                (void)store.sanity_check();
                ++reads;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
    // One initial bar plus two per writer round: 1 + 2 × 3 × 1000 = 6001. The key set of the same
    // size shows that no bar was lost or duplicated.
    EXPECT_EQ(store.len(), 1u + 2u * writers * rounds);
    std::set<int64_t> keys;
    for (const auto& b : store.bars()) keys.insert(static_cast<int64_t>(b.close));
    EXPECT_EQ(keys.size(), store.len());
    for (const auto& b : other.bars()) EXPECT_TRUE(whole(b));
    // Threads capture the handle by reference, and tail makes separate stores, so only the
    // original handle remains.
    EXPECT_EQ(store.use_count(), 1);
    EXPECT_FALSE(store.is_poisoned());
}

TEST(BarStore, FatalErrorUnderWriteLockPoisons) {
    const ArcOhlcv store = ArcOhlcv::from_bars(numbered(3));
    const ArcOhlcv other_handle = store;
    // Removes a bar before failing, leaving the store half changed; the FatalError thrown under
    // the write lock is what sets the poison flag.
    EXPECT_THROW_MSG(store.write([](std::vector<OhlcvBar>& bars, Timeframe&) {
        bars.pop_back();  // half done
        fatal("boom");
    }),
                     FatalError, "boom");
    EXPECT_TRUE(store.is_poisoned());
    // Every later access, through every handle, fails; the lock is released each time (no hang).
    const std::string poisoned = "the bar store is poisoned: an earlier change failed while it was write-locked";
    // The flag lives in the shared store, so a second handle fails with the same message as the
    // first.
    EXPECT_THROW_MSG(other_handle.len(), FatalError, poisoned);
    EXPECT_THROW_MSG(store.bars(), FatalError, poisoned);
    EXPECT_THROW_MSG(store.at(0), FatalError, poisoned);
    EXPECT_THROW_MSG(store.timeframe(), FatalError, poisoned);
    EXPECT_THROW_MSG(store.set_timeframe({}), FatalError, poisoned);
    EXPECT_THROW_MSG(store.find_open_time_eq(at_hour(0)), FatalError, poisoned);
    EXPECT_THROW_MSG(store.sanity_check(), FatalError, poisoned);
    // A write from another thread must fail rather than block, which shows that the failed write
    // released its lock.
    std::thread([&] { EXPECT_THROW(other_handle.write([](auto&, auto&) {}), FatalError); }).join();
    // The text form still shows the record, with the flag.
    EXPECT_NE(store.debug_fmt().find("poisoned: true"), std::string::npos);
}

// read hands the callback a const view of the bars and the timeframe by value; a fatal error there
// leaves the data untouched and the store unpoisoned.
TEST(BarStore, FatalErrorUnderReadLockDoesNotPoison) {
    const ArcOhlcv store = ArcOhlcv::from_bars(numbered(1));
    EXPECT_THROW(store.read([](const std::vector<OhlcvBar>&, Timeframe) { fatal("read failure"); }), FatalError);
    EXPECT_FALSE(store.is_poisoned());
    EXPECT_EQ(store.len(), 1u);
}

TEST(BarStore, TextForms) {
    // Bars print as a bracketed list and the timeframe by its kind, with the count in parentheses:
    // Days(1).
    EXPECT_EQ(Ohlcv{}.debug_text(), "Ohlcv { bars: [], timeframe: Unknown }");
    const Ohlcv one{{OhlcvBar{}}, Timeframe{Timeframe::Kind::Days, 1}};
    EXPECT_EQ(one.debug_text(),
              "Ohlcv { bars: [OhlcvBar { open_time: None, close_time: None, open: NaN, high: NaN, low: NaN, "
              "close: NaN, volume: NaN }], timeframe: Days(1) }");
    const Ohlcv two{{OhlcvBar{}, OhlcvBar{}}, {}};
    EXPECT_NE(two.debug_text().find("NaN }, OhlcvBar {"), std::string::npos);

    const ArcOhlcv store;
    EXPECT_EQ(store.debug_fmt(),
              "ArcOhlcv { inner: RwLock { data: Ohlcv { bars: [], timeframe: Unknown }, poisoned: false, .. } }");
    // While another thread holds the write lock the text never waits.
    std::string seen;
    // The inner thread is joined while the write lock is held, so a debug_fmt that waited for the
    // lock would hang; instead it prints <locked> in place of the data.
    store.write([&](std::vector<OhlcvBar>&, Timeframe&) { std::thread([&] { seen = store.debug_fmt(); }).join(); });
    EXPECT_EQ(seen, "ArcOhlcv { inner: RwLock { data: <locked>, poisoned: false, .. } }");
}

// ---- new stores cut out of a store ------------------------------------------------------------

struct CutCase {
    // Bounds use Python conventions: negatives count from the end, and out-of-range values are
    // clamped to the length.
    int64_t start, stop, step;
    std::vector<double> closes;  // of the ten numbered bars
};

class SliceBy : public testing::TestWithParam<CutCase> {};

// Each cut is a new store that carries over the source's timeframe.
TEST_P(SliceBy, TakesPythonBoundsAndTheTimeframe) {
    const ArcOhlcv store = ArcOhlcv::new_store(numbered(10), {Timeframe::Kind::Hours, 1});
    const CutCase& c = GetParam();
    const ArcOhlcv cut = store.slice_by(c.start, c.stop, c.step);
    EXPECT_FALSE(cut.same_store(store));
    EXPECT_EQ(closes(cut.bars()), c.closes);
    EXPECT_EQ(cut.timeframe().kind, Timeframe::Kind::Hours);
}

// Stands for a missing stop and is clamped to the length, so (-3, big) on ten bars resolves to
// 7..10.
constexpr int64_t big = INT64_MAX;  // a missing stop, as a slice of positive step unpacks it

INSTANTIATE_TEST_SUITE_P(Bounds, SliceBy, testing::Values(
    CutCase{2, 5, 1, {2, 3, 4}},
    CutCase{-3, big, 1, {7, 8, 9}},             // negative counts from the end
    CutCase{0, 100, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},  // clamped to the length
    CutCase{0, 10, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},   // a step above 1 takes every bar
    CutCase{-100, 2, 1, {0, 1}},
    CutCase{4, 4, 1, {}}));

// Negative bounds are resolved before the order check: -1 on ten bars becomes 9, hence "start 9
// lies after its end 0".
TEST(SliceBy, RefusesNegativeStepAndReversedBounds) {
    const ArcOhlcv store = ArcOhlcv::from_bars(numbered(10));
    EXPECT_FATAL(store.slice_by(big, -big, -1), "Negative step is not supported");
    EXPECT_FATAL(store.slice_by(5, 2, 1), "range start 5 lies after its end 2");
    EXPECT_FATAL(store.slice_by(-1, 0, 1), "range start 9 lies after its end 0");
    EXPECT_FALSE(store.is_poisoned());  // a refused read leaves the store usable
}

// head treats n as a strict range end and fails beyond the length, while tail clamps: tail(11) on
// ten bars gives all ten. Empty cuts still carry the timeframe.
TEST(HeadTail, HeadRefusesMoreThanThereAreTailClamps) {
    const ArcOhlcv store = ArcOhlcv::new_store(numbered(10), {Timeframe::Kind::Days, 1});
    EXPECT_EQ(closes(store.head(3).bars()), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(closes(store.tail(3).bars()), (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(store.head(10).len(), 10u);
    EXPECT_EQ(store.tail(11).len(), 10u);
    EXPECT_EQ(store.head(0).len(), 0u);
    EXPECT_EQ(store.tail(0).timeframe().kind, Timeframe::Kind::Days);
    EXPECT_FATAL(store.head(11), "range end 11 lies beyond the 10 bars");
}

// ---- changes in place -------------------------------------------------------------------------

TEST(StoreChanges, PopAndShiftTakeFromEachEndUntilEmpty) {
    // pop takes from the end and shift from the front; both return an empty optional once the
    // store is empty.
    const ArcOhlcv store = ArcOhlcv::from_bars(numbered(3));
    EXPECT_EQ(store.pop()->close, 2.0);
    EXPECT_EQ(store.shift()->close, 0.0);
    EXPECT_EQ(closes(store.bars()), (std::vector<double>{1}));
    EXPECT_EQ(store.shift()->close, 1.0);
    EXPECT_FALSE(store.pop());
    EXPECT_FALSE(store.shift());
}

// After reverse, the order is [0@00:00 (from extend), 9@00:30, 1@01:00, 0@00:00]. An ascending
// stable sort keeps the two 00:00 bars in that order and gives 0, 0, 9, 1.
TEST(StoreChanges, AppendReverseSortClearKeepTheTimeframe) {
    const ArcOhlcv store = ArcOhlcv::new_store(numbered(2), {Timeframe::Kind::Minutes, 5});
    store.push(bar_at(at_hour(0, 30), 9.0));
    store.extend(numbered(1));
    EXPECT_EQ(closes(store.bars()), (std::vector<double>{0, 1, 9, 0}));
    store.reverse();
    EXPECT_EQ(closes(store.bars()), (std::vector<double>{0, 9, 1, 0}));
    store.sort(true);  // stable: the two bars opening at hour 0 keep their order
    EXPECT_EQ(closes(store.bars()), (std::vector<double>{0, 0, 9, 1}));
    store.clear();
    EXPECT_EQ(store.len(), 0u);
    EXPECT_EQ(store.timeframe().count, 5u);
}

// bars() returns a copy before extend locks the store, so extending a store by its own bars
// doubles it without deadlock.
TEST(StoreChanges, ExtendByItsOwnSnapshotDoubles) {
    const ArcOhlcv store = ArcOhlcv::from_bars(numbered(2));
    const ArcOhlcv other = store;  // a second handle on the same store
    store.extend(other.bars());
    EXPECT_EQ(closes(other.bars()), (std::vector<double>{0, 1, 0, 1}));
}

// Absent columns fill their fields with NaN or no time, and the number of bars comes from the
// columns that are present.
TEST(ZipBars, OnlyClose) {
    const auto bars = zip_ohlcv_bars(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::vector<double>{1.5, 2.5}, std::nullopt);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(closes(bars), (std::vector<double>{1.5, 2.5}));
    for (const auto& b : bars) {
        EXPECT_FALSE(b.open_time);
        EXPECT_FALSE(b.close_time);
        EXPECT_TRUE(std::isnan(b.open) && std::isnan(b.high) && std::isnan(b.low) && std::isnan(b.volume));
    }
}

// Columns are paired by index: row 1 takes the second entry of each column, and a nullopt inside a
// time column stays a missing time.
TEST(ZipBars, AllColumns) {
    const auto bars = zip_ohlcv_bars(std::vector<OptTime>{at_hour(1), std::nullopt},
                                     std::vector<OptTime>{std::nullopt, at_hour(3)}, std::vector<double>{1, 2},
                                     std::vector<double>{3, 4}, std::vector<double>{5, 6}, std::vector<double>{7, 8},
                                     std::vector<double>{9, 10});
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].open_time, at_hour(1));
    EXPECT_FALSE(bars[0].close_time);
    EXPECT_FALSE(bars[1].open_time);
    EXPECT_EQ(bars[1].close_time, at_hour(3));
    EXPECT_EQ(bars[1].open, 2);
    EXPECT_EQ(bars[1].high, 4);
    EXPECT_EQ(bars[1].low, 6);
    EXPECT_EQ(bars[1].close, 8);
    EXPECT_EQ(bars[1].volume, 10);
}

// Only present columns set the length, so with none present, or only empty ones, there are no
// bars.
TEST(ZipBars, NoColumnsNoBars) {
    EXPECT_TRUE(zip_ohlcv_bars(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt)
                    .empty());
    // Present but empty columns are no bars too.
    EXPECT_TRUE(zip_ohlcv_bars(std::vector<OptTime>{}, std::nullopt, std::vector<double>{}, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt)
                    .empty());
}

// Every column is checked against the first present one in field order, and the first mismatch is
// reported. Here open has 2 items, so high with 3 is reported before close with 1.
TEST(ZipBars, LengthMismatchNamesFirstColumn) {
    EXPECT_THROW_MSG(zip_ohlcv_bars(std::nullopt, std::nullopt, std::vector<double>{1, 2},
                                    std::vector<double>{1, 2, 3}, std::nullopt, std::nullopt, std::vector<double>{1}),
                     FatalError, "column high has 3 items, but open has 2");
    // The time columns come first in field order.
    EXPECT_THROW_MSG(zip_ohlcv_bars(std::vector<OptTime>{std::nullopt}, std::vector<OptTime>{}, std::nullopt,
                                    std::nullopt, std::nullopt, std::vector<double>{}, std::nullopt),
                     FatalError, "column close_time has 0 items, but open_time has 1");
}

// Ascending puts bars without a time first (1, 4), then 1:00 (2), then 2:00 (0, 3). Descending
// gives 2:00 (0, 3), 1:00 (2) and the untimed bars (1, 4), which stay last. Ties keep their stored
// order both ways.
TEST(SortBars, StableInBothDirections) {
    // [t2, None, t1, t2', None'], told apart by close.
    const std::vector<OhlcvBar> bars = {bar_at(at_hour(2), 0), bar_at(std::nullopt, 1), bar_at(at_hour(1), 2),
                                        bar_at(at_hour(2), 3), bar_at(std::nullopt, 4)};
    auto up = bars;
    sort_bars(up, true);
    EXPECT_EQ(closes(up), (std::vector<double>{1, 4, 2, 0, 3}));
    auto down = bars;
    sort_bars(down, false);
    EXPECT_EQ(closes(down), (std::vector<double>{0, 3, 2, 1, 4}));
}

// An empty series gets two series-wide lines, and sanity_check on an empty store returns the same
// report.
TEST(SanityCheck, EmptySeries) {
    EXPECT_EQ(sanity_report({}), (SanityReport{"ohlcv is empty", "ohlcv volume is all NaN"}));
    EXPECT_EQ(ArcOhlcv().sanity_check(), (SanityReport{"ohlcv is empty", "ohlcv volume is all NaN"}));
}

TEST(SanityCheck, ConsistentSeries) {
    // One bar's close_time equal to the next one's open_time is fine.
    std::vector<OhlcvBar> bars;
    for (unsigned h = 0; h < 3; ++h) {
        // Fields in order: open_time, close_time, open, high, low, close, volume. Each bar closes
        // at the hour the next one opens.
        OhlcvBar b{at_hour(h), at_hour(h + 1), 1, 2, 0.5, 1.5, 10};
        bars.push_back(b);
    }
    EXPECT_TRUE(sanity_report(bars).empty());
    EXPECT_FALSE(ArcOhlcv::from_bars(bars).sanity_check());
}

// Missing times count as failing close_time <= open_time. Each NaN price gets its own entry,
// listed in field order on one line labelled with index, open_time and close_time.
TEST(SanityCheck, NaNNumbersWithoutTimes) {
    OhlcvBar b;
    b.volume = 1.0;
    EXPECT_EQ(sanity_report({b}),
              (SanityReport{"bar[0 | None | None]: close_time <= open_time, open is NaN, high is NaN, low is NaN, "
                            "close is NaN"}));
}

// A per-bar "volume is NaN" appears only when some bar has a volume; when no bar has one, the
// single series-wide line replaces it.
TEST(SanityCheck, VolumeNaNOnlyWhenSomeVolumeIsPresent) {
    OhlcvBar ok{at_hour(0), at_hour(1), 1, 1, 1, 1, 1};
    OhlcvBar no_volume{at_hour(1), at_hour(2), 1, 1, 1, 1, zelto_core::nan};
    EXPECT_EQ(sanity_report({ok, no_volume}),
              (SanityReport{"bar[1 | Some(2024-01-02T01:00:00Z) | Some(2024-01-02T02:00:00Z)]: volume is NaN"}));
    ok.volume = zelto_core::nan;
    EXPECT_EQ(sanity_report({ok, no_volume}), (SanityReport{"ohlcv volume is all NaN"}));
}

// Bar 1 equals bar 0, so both previous-bar rules fail, None against None included. Bar 2 opens at
// the same midnight as bar 1, and bar 3 opens at 0:30, before bar 2 closes at 1:00.
TEST(SanityCheck, RulesAgainstPreviousBar) {
    const DateTime day = *DateTime::from_civil(2024, 1, 2);
    OhlcvBar a{day, std::nullopt, 1, 1, 1, 1, 1};
    OhlcvBar b = a;
    OhlcvBar overlapping{at_hour(0, 30), at_hour(2), 1, 1, 1, 1, 1};
    OhlcvBar before{at_hour(0), at_hour(1), 1, 1, 1, 1, 1};
    const auto report = sanity_report({a, b, before, overlapping});
    EXPECT_EQ(report, (SanityReport{
                          "bar[0 | Some(2024-01-02T00:00:00Z) | None]: close_time <= open_time",
                          "bar[1 | Some(2024-01-02T00:00:00Z) | None]: close_time <= open_time, "
                          "close_time <= prev_bar.close_time, open_time <= prev_bar.open_time",
                          "bar[2 | Some(2024-01-02T00:00:00Z) | Some(2024-01-02T01:00:00Z)]: "
                          "open_time <= prev_bar.open_time",
                          "bar[3 | Some(2024-01-02T00:30:00Z) | Some(2024-01-02T02:00:00Z)]: "
                          "open_time < prev_bar.close_time",
                      }));
    // A bar without open_time after the first always gets the open_time rule.
    OhlcvBar no_open{std::nullopt, at_hour(5), 1, 1, 1, 1, 1};
    // A missing open_time fails both open_time rules against the previous bar, not just one.
    EXPECT_EQ(sanity_report({before, no_open}),
              (SanityReport{"bar[1 | None | Some(2024-01-02T05:00:00Z)]: open_time < prev_bar.close_time, "
                            "open_time <= prev_bar.open_time"}));
}

// Fractions print in the fewest groups of three digits that hold them: 500 ms as .500, 250 µs as
// .000250, 7 ns as nine digits. Half a second is also later than the close at 250 µs, hence the
// rule.
TEST(SanityCheck, FractionsInTimes) {
    const DateTime half = *DateTime::from_civil(2024, 1, 2, 12, 0, 0, 500'000'000);
    const DateTime micro = *DateTime::from_civil(2024, 1, 2, 12, 0, 0, 250'000);
    const DateTime nano = *DateTime::from_civil(2024, 1, 2, 12, 0, 0, 7);
    OhlcvBar b{half, micro, 1, 1, 1, 1, 1};
    OhlcvBar c{nano, nano, 1, 1, 1, 1, 1};
    EXPECT_EQ(sanity_report({b}),
              (SanityReport{"bar[0 | Some(2024-01-02T12:00:00.500Z) | Some(2024-01-02T12:00:00.000250Z)]: "
                            "close_time <= open_time"}));
    // Compares only the first 60 characters, which are enough to show the nine-digit fraction.
    EXPECT_EQ(sanity_report({c})[0].substr(0, 60), "bar[0 | Some(2024-01-02T12:00:00.000000007Z) | Some(2024-01-");
}
