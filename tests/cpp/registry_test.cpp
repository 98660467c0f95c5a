// tests/cpp/registry_test.cpp: type-descriptor composition and the lock-free push of the stub registry.
#include "stubs/registry.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace zelto_core {
namespace {

namespace ty = stub_type;
using Imports = std::set<std::string, std::less<>>;
// The own module's name as a string, for use in the expected import sets.
const std::string own(stub_own_module);

// One expected composition: the descriptor function, its text and its import set.
struct Case {
    StubTypeFn fn;
    const char* text;
    Imports imports;
};

TEST(StubType, ComposesTextsAndImports) {
    // Composite descriptors join their argument texts and take the union of their imports; slice
    // and None need none, own types import the own module, so mapping<integer, own<"Signal">>
    // needs typing, builtins and own.
    const Case cases[] = {
        {&ty::floating, "float", {"builtins"}},
        {&ty::integer, "int", {"builtins"}},
        {&ty::slice, "slice", {}},
        {&ty::none, "None", {}},
        {&ty::dataframe, "pandas.DataFrame", {"pandas"}},
        {&ty::own<"Ohlcv">, "Ohlcv", {own}},
        {&ty::optional<&ty::sequence<&ty::optional<&ty::datetime>>>,
         "typing.Optional[typing.Sequence[typing.Optional[datetime.datetime]]]", {"typing", "datetime"}},
        {&ty::mapping<&ty::integer, &ty::own<"Signal">>, "typing.Mapping[int, Signal]", {"typing", "builtins", own}},
        {&ty::tuple<&ty::boolean, &ty::list<&ty::text>>, "tuple[bool, builtins.list[str]]", {"builtins"}},
        {&ty::list<&ty::optional<&ty::timedelta>>, "builtins.list[typing.Optional[datetime.timedelta]]",
         {"builtins", "typing", "datetime"}},
    };
    for (const Case& c : cases) {
        // Each call builds a fresh descriptor from its function.
        const StubType t = c.fn();
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.imports, c.imports) << c.text;
    }
}

TEST(StubList, PushesNewestFirst) {
    StubList<StubEnumRecord> list;
    const StubEnumRecord records[3] = {};
    StubNode<StubEnumRecord> nodes[3];
    for (int i = 0; i < 3; ++i) {
        // Each node points to its record and its list, with next empty until push links it at the
        // head.
        nodes[i] = {&records[i], &list, nullptr};
        list.push(nodes[i]);
    }
    const StubNode<StubEnumRecord>* p = list.head.load();
    // The walk from the head meets nodes 2, 1, 0: the newest comes first.
    for (int i = 2; i >= 0; --i, p = p->next) ASSERT_EQ(p, &nodes[i]);
    // After the three nodes the chain ends.
    EXPECT_EQ(p, nullptr);
}

TEST(StubList, ConcurrentPushesLoseNoNode) {
    constexpr int threads = 8;
    constexpr int per_thread = 20'000;
    StubList<StubFunctionRecord> list;
    const StubFunctionRecord record{};
    // 160000 nodes share one record; only their addresses are checked.
    std::vector<StubNode<StubFunctionRecord>> nodes(threads * per_thread);
    for (auto& n : nodes) n = {&record, &list, nullptr};

    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Each thread pushes its own slice in index order while all threads race on the same
            // head.
            for (int i = 0; i < per_thread; ++i) list.push(nodes[t * per_thread + i]);
        });
    for (auto& th : pool) th.join();

    // position of each node counted from the head; -1 while not met
    std::vector<long> position(nodes.size(), -1);
    long pos = 0;
    for (auto* p = list.head.load(); p; p = p->next, ++pos) {
        // Pointer difference maps a node back to its index; the next assert rejects any pointer
        // outside the vector.
        const auto index = static_cast<size_t>(p - nodes.data());
        ASSERT_LT(index, nodes.size());
        // A node met twice would mean the chain loops or was linked twice.
        ASSERT_EQ(position[index], -1) << "a node twice";
        position[index] = pos;
    }
    // The walk visits exactly as many nodes as were pushed, so none was lost.
    EXPECT_EQ(pos, static_cast<long>(nodes.size()));
    // each thread's nodes keep its push order: a later one stands nearer the head
    for (int t = 0; t < threads; ++t)
        for (int i = 1; i < per_thread; ++i)
            ASSERT_LT(position[t * per_thread + i], position[t * per_thread + i - 1]);
}

TEST(StubList, NothingRegistersInThePureLibrary) {
    // The records are built into the shared library only; the core library has empty lists.
    EXPECT_EQ(stub_functions.head.load(), nullptr);
    EXPECT_EQ(stub_classes.head.load(), nullptr);
    EXPECT_EQ(stub_method_sets.head.load(), nullptr);
    EXPECT_EQ(stub_enums.head.load(), nullptr);
}

}  // namespace
}  // namespace zelto_core
