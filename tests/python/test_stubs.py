"""Type-stub registry: the four load-time lists read through the library's C accessor with ctypes.

The library is loaded with ctypes from the directory of zelto_core's module file; nothing here
imports zelto_core except where a test says so (in a fresh interpreter), so the lists can also be
checked right after loading, before any module import.
"""
import ctypes
import importlib.util
import os
import re
import subprocess
import sys
import textwrap
import threading
from ctypes import CFUNCTYPE, POINTER, Structure, c_bool, c_size_t, c_uint8, c_void_p

import pytest


def library_path():
    spec = importlib.util.find_spec("zelto_core")  # finds the file, imports nothing
    here = os.path.dirname(spec.origin)
    # An installed wheel keeps the library in its package-private folder; a build tree beside the modules.
    installed = os.path.join(here, "zelto_core.libs", "libzelto_core_impl.so")
    return installed if os.path.exists(installed) else os.path.join(here, "libzelto_core_impl.so")


def load(kind=ctypes.CDLL):
    """CDLL lets go of the interpreter lock for each call, PyDLL keeps it held."""
    lib = kind(library_path())
    lib.zelto_stub_heads.argtypes = [POINTER(c_void_p)]
    lib.zelto_stub_heads.restype = None
    lib.zelto_stub_type.argtypes = [c_void_p, ctypes.c_char_p, c_size_t]
    lib.zelto_stub_type.restype = c_size_t
    lib.zelto_stub_default_text.argtypes = [c_void_p, POINTER(c_size_t)]
    lib.zelto_stub_default_text.restype = c_void_p
    lib.zelto_stub_default_renders.argtypes = []
    lib.zelto_stub_default_renders.restype = c_size_t
    return lib


# ---- the record layouts, field by field as core/stubs.h declares them -------------------------------

class Str(Structure):
    _fields_ = [("data", c_void_p), ("size", c_size_t)]

    def text(self):
        assert self.data, "a text without characters"
        return ctypes.string_at(self.data, self.size).decode()


class Seq(Structure):
    _fields_ = [("data", c_void_p), ("size", c_size_t)]

    def items(self, cls):
        assert self.data or self.size == 0
        return [cls.from_address(self.data + i * ctypes.sizeof(cls)) for i in range(self.size)]


class OptStr(Structure):
    _fields_ = [("value", Str), ("present", c_bool)]


class OptSeq(Structure):
    _fields_ = [("value", Seq), ("present", c_bool)]


NOT_GIVEN, PLAIN, WITH_DEFAULT = 0, 1, 2


class Arg(Structure):
    _fields_ = [("name", Str), ("type", c_void_p), ("form", c_uint8), ("default", c_void_p)]


class Member(Structure):
    _fields_ = [("name", Str), ("type", c_void_p)]


class Method(Structure):
    _fields_ = [("name", Str), ("args", Seq), ("doc", Str), ("result", c_void_p), ("is_static", c_bool),
                ("is_class_method", c_bool)]


class FunctionRecord(Structure):
    _fields_ = [("name", Str), ("args", Seq), ("result", c_void_p), ("doc", Str), ("module", OptStr)]


class ClassRecord(Structure):
    _fields_ = [("type_id", c_void_p), ("name", Str), ("doc", Str), ("members", Seq), ("module", OptStr)]


class MethodsRecord(Structure):
    _fields_ = [("type_id", c_void_p), ("getters", Seq), ("methods", Seq), ("constructor", OptSeq)]


class EnumRecord(Structure):
    _fields_ = [("type_id", c_void_p), ("name", Str), ("doc", Str), ("variants", Seq), ("module", OptStr)]


class Node(Structure):
    _fields_ = [("record", c_void_p), ("list", c_void_p), ("next", c_void_p)]


LISTS = [("functions", FunctionRecord), ("classes", ClassRecord), ("method sets", MethodsRecord),
         ("enumerations", EnumRecord)]


def heads(lib):
    out = (c_void_p * 4)()
    lib.zelto_stub_heads(out)
    return list(out)


def snapshot(lib):
    """Per list: (address of the head cell, [(node, record, next) for each node, head first])."""
    result = []
    for head in heads(lib):
        nodes, p, cell = [], head, None
        while p:
            node = Node.from_address(p)
            cell = cell or node.list
            assert node.list == cell, "a node that names another list"
            nodes.append((p, node.record, node.next))
            p = node.next
            assert len(nodes) <= 1000, "a list that does not end"
        result.append((cell, nodes))
    return result


def records(lib):
    """The records of each list, head first, as ctypes views."""
    return {name: [cls.from_address(rec) for _, rec, _ in nodes]
            for (name, cls), (_, nodes) in zip(LISTS, snapshot(lib))}


def type_of(lib, fn):
    """(annotation text, import set); the own module is the empty name."""
    assert fn, "a missing type descriptor"
    size = 64
    while True:
        buf = ctypes.create_string_buffer(size)
        need = lib.zelto_stub_type(fn, buf, size)
        if need <= size:
            text, *imports = buf.raw[:need].decode().split("\n")
            return text, set(imports)
        size = need


def default_text(lib, cell):
    size = c_size_t()
    p = lib.zelto_stub_default_text(cell, ctypes.byref(size))
    return ctypes.string_at(p, size.value).decode(), p


def identity(fn):
    return CFUNCTYPE(c_void_p)(fn)()


# ---- the records as text, for comparing whole ------------------------------------------------------

def arg_text(lib, a):
    text = f"{a.name.text()}: {type_of(lib, a.type)[0]}"
    return text + f" = {default_text(lib, a.default)[0]}" if a.form == WITH_DEFAULT else text


def signature(lib, name, args, result):
    params = ", ".join(arg_text(lib, a) for a in args.items(Arg))
    return f"{name.text()}({params}) -> {type_of(lib, result)[0]}"


def method_text(lib, m):
    return ("static " if m.is_static else "") + signature(lib, m.name, m.args, m.result)


def method_set_text(lib, ms):
    ctor = ([arg_text(lib, a) for a in ms.constructor.value.items(Arg)] if ms.constructor.present else None)
    return {"ctor": ctor,
            "getters": [f"{g.name.text()}: {type_of(lib, g.type)[0]}" for g in ms.getters.items(Member)],
            "methods": [method_text(lib, m) for m in ms.methods.items(Method)]}


# The registration order of each list (each list holds them newest first).
FUNCTIONS = [
    "order_size_for_equity_pct(equity_pct: float, equity: float, current_position: float, instrument_price: float,"
    " point_value: float, exchange_rate: float) -> float",
    "order_size(equity_pct: float, equity: float, exchange_rate: float, instrument_price: float,"
    " point_value: float) -> float",
    "validate_contracts(size: float, min_qty: float) -> bool",
    "round_contracts(size: float, min_qty: float, price_scale: float) -> float",
    "round_to_min_tick(value: float, min_tick: float) -> float",
    "f1(precision: float, recall: float) -> float",
    "recall(tp_count: float, fn_count: float) -> float",
    "precision(tp_count: float, fp_count: float) -> float",
    "accuracy(tp_count: float, fp_count: float, fn_count: float, tn_count: float) -> float",
    "short_net_profit_pct(short_net_profit: float, initial_capital: float) -> float",
    "long_net_profit_pct(long_net_profit: float, initial_capital: float) -> float",
    "gross_loss_pct(gross_loss: float, initial_capital: float) -> float",
    "gross_profit_pct(gross_profit: float, initial_capital: float) -> float",
    "net_profit_pct(net_profit: float, initial_capital: float) -> float",
    "omega_ratio_from_returns(returns: typing.Sequence[float], risk_free_rate: float) -> float",
    "omega_ratio(positive_returns_sum: float, negative_returns_sum: float, risk_free_rate: float) -> float",
    "sortino_ratio_from_returns(returns: typing.Sequence[float], risk_free_rate: float) -> float",
    "sortino_ratio(mean_returns: float, negative_returns_stdev: float, risk_free_rate: float) -> float",
    "sharpe_ratio_from_returns(returns: typing.Sequence[float], risk_free_rate: float) -> float",
    "sharpe_ratio(mean_returns: float, std_returns: float, risk_free_rate: float) -> float",
    "avg_win_loss_ratio(avg_winning_trade: float, avg_losing_trade: float) -> float",
    "avg_losing_trade(gross_loss: float, losing_trades: int) -> float",
    "avg_winning_trade(gross_profit: float, winning_trades: int) -> float",
    "avg_trade(net_profit: float, closed_trades: int) -> float",
    "win_rate(profitable_trades: int, total_trades: int) -> float",
    "long_net_profit_ratio(long_net_profit: float, short_net_profit: float) -> float",
    "profit_factor(gross_profit: float, gross_loss: float) -> float",
    "pnl(qty: float, entry_price: float, current_price: float) -> float",
    "expectancy_score(expectancy: float, opportunity_bars: float) -> float",
    "expectancy(pnl: typing.Sequence[float]) -> float",
    "py_zip_ohlcv_bars("
    + ", ".join([f"{n}: typing.Optional[typing.Sequence[typing.Optional[datetime.datetime]]] = None"
                 for n in ("open_time", "close_time")]
                + [f"{n}: typing.Optional[typing.Sequence[float]] = None"
                   for n in ("open", "high", "low", "close", "volume")])
    + ") -> builtins.list[OhlcvBar]",
]
CLASSES = ["BacktestSummary", "Backtest", "Timeframe", "OhlcvBar", "Signal", "Trade", "TradeEvent", "CtxSkip",
           "Ctx", "Sym", "SymKind", "Ohlcv"]
METHOD_SETS = ["BacktestSummary", "Backtest", "Timeframe", "Signal", "CtxSkip", "Ctx", "Trade", "TradeEvent",
               "Sym", "SymKind", "Ohlcv", "OhlcvBar"]

OPT_STR, OPT_DT = "typing.Optional[str]", "typing.Optional[datetime.datetime]"
SYM_FIELDS = [("id", OPT_STR), ("ticker_id", OPT_STR), ("kind", "SymKind"), ("min_tick", "float"),
              ("min_qty", "float"), ("prefix", OPT_STR), ("currency", OPT_STR), ("base_currency", OPT_STR),
              ("ticker", OPT_STR), ("country", OPT_STR), ("price_scale", "float"), ("point_value", "float"),
              ("metadata", OPT_STR)]
BAR_FIELDS = [("open_time", OPT_DT), ("close_time", OPT_DT)] + [(n, "float") for n in
                                                                 ("open", "high", "low", "close", "volume")]
TF_UNITS = ["Years", "Months", "Weeks", "Days", "Hours", "Minutes", "Seconds", "Ticks", "Ranges"]

EXPECTED_SETS = {
    "BacktestSummary": {"ctor": None, "getters": [], "methods": ["print() -> None", "to_dict() -> typing.Any"]},
    "Backtest": {
        "ctor": ["ctx: Ctx", "initial_capital: float = 1000.0", "process_orders_on_close: bool = False",
                 "debug: bool = False"],
        "getters": ["initial_capital: float", "process_orders_on_close: bool", "ctx: Ctx", "equity: float",
                    "net_equity: float", "equity_list: builtins.list[float]", "net_equity_list: builtins.list[float]",
                    "pnl_list: builtins.list[float]", "open_profit: float", "net_profit: float",
                    "gross_profit: float", "gross_loss: float", "position_size: float",
                    "trades: builtins.list[Trade]"],
        "methods": ["on_bar_open() -> None", "on_bar_close() -> None", "signal(signal: Signal) -> None",
                    "signal_list(signals: typing.Sequence[typing.Optional[Signal]]) -> None",
                    "signal_dict(signals: typing.Mapping[int, Signal]) -> None", "skip(skip: CtxSkip) -> None",
                    "__len__() -> int", "__next__() -> int", "__iter__() -> Backtest", "to_pine() -> str",
                    "summary(risk_free_rate: float = 0.0) -> BacktestSummary"]},
    "Timeframe": {
        "ctor": None,
        "getters": [f"{u.lower()}: typing.Optional[int]" for u in TF_UNITS]
        + ["unknown: bool", "duration: datetime.timedelta"],
        "methods": ["__str__() -> str", "static from_str(timeframe: str) -> Timeframe", "__repr__() -> str"]
        + [f"static {u}(value: int) -> Timeframe" for u in TF_UNITS]
        + ["static Unknown() -> Timeframe", "static from_duration(duration: datetime.timedelta) -> Timeframe"]},
    "Signal": {
        "ctor": None, "getters": [f"id: {OPT_STR}", f"comment: {OPT_STR}"],
        "methods": ["static Hold() -> Signal", "static Size(size: float) -> Signal",
                    "static Equity_pct(equity_pct: float) -> Signal", "static Close_all() -> Signal",
                    "static Long() -> Signal", "static Short() -> Signal",
                    f"py_set_id(id: {OPT_STR}) -> None", f"py_set_comment(comment: {OPT_STR}) -> None"]},
    "CtxSkip": {
        "ctor": None, "getters": [],
        "methods": ["static end() -> CtxSkip", "static bars(bars: int) -> CtxSkip",
                    "static bar_index(bar_index: int) -> CtxSkip",
                    "static open_time_eq(open_time: datetime.datetime) -> CtxSkip",
                    "static open_time_geq(open_time: datetime.datetime) -> CtxSkip"]},
    "Ctx": {
        "ctor": ["ohlcv: typing.Optional[Ohlcv] = None", "sym: typing.Optional[Sym] = None"],
        "getters": ["bar_index: int", "bar: OhlcvBar", "is_initialized: bool", "sym: Sym", "ohlcv: Ohlcv"],
        "methods": ["copy() -> Ctx", "reset() -> None", "next() -> typing.Optional[int]", "__len__() -> int",
                    "__next__() -> int", "__iter__() -> Ctx", "skip(skip: CtxSkip) -> None"]},
    "Trade": {
        "ctor": None,
        "getters": ["size: float", "entry: typing.Optional[TradeEvent]", "exit: typing.Optional[TradeEvent]",
                    "pnl: float", "direction: TradeDirection", "is_active: bool", "is_closed: bool"],
        "methods": ["to_dict() -> typing.Any"]},
    "TradeEvent": {
        "ctor": None,
        "getters": [f"id: {OPT_STR}", "order_bar_index: int", "fill_bar_index: int", "price: float",
                    f"comment: {OPT_STR}"],
        "methods": ["to_dict() -> typing.Any"]},
    "Sym": {
        "ctor": [],
        "getters": [f"{n}: {t}" for n, t in SYM_FIELDS],
        "methods": ["__str__() -> str", "__repr__() -> str"]
        + [f"py_set_{n}({n}: {t}) -> None" for n, t in SYM_FIELDS]
        + ["static from_dict(dict: typing.Any) -> Sym", "to_dict() -> typing.Any", "static BTC_USD() -> Sym",
           "static ETH_USD() -> Sym", "static SOL_USD() -> Sym", "static DOGE_USD() -> Sym"]},
    "SymKind": {
        "ctor": None, "getters": [],
        "methods": ["__str__() -> str", "__repr__() -> str", "static from_str(kind: str) -> SymKind"]
        + [f"static {k}() -> SymKind" for k in ("Stock", "Future", "Option", "Forex", "Crypto", "Unknown")]
        + ["static Other(kind: str) -> SymKind"]},
    "Ohlcv": {
        "ctor": [],
        "getters": ["timeframe: Timeframe", f"open_time: builtins.list[{OPT_DT}]",
                    f"close_time: builtins.list[{OPT_DT}]"]
        + [f"{n}: builtins.list[float]" for n in ("open", "high", "low", "close", "volume")]
        + ["bars: builtins.list[OhlcvBar]"],
        "methods": ["static from_bars(bars: typing.Sequence[OhlcvBar]) -> Ohlcv",
                    "py_set_timeframe(timeframe: Timeframe) -> None",
                    "__getitem__(index: int) -> typing.Optional[OhlcvBar]", "__len__() -> int",
                    "slice(slice: slice) -> Ohlcv", "head(count: int) -> Ohlcv", "tail(count: int) -> Ohlcv",
                    "copy() -> Ohlcv", "extend(other: Ohlcv) -> None",
                    "resample(timeframe: Timeframe, align_utc: bool) -> Ohlcv", "sort(ascending: bool) -> None",
                    "reverse() -> None", "clear() -> None", "pop() -> typing.Optional[OhlcvBar]",
                    "shift() -> typing.Optional[OhlcvBar]", "push(bar: OhlcvBar) -> None",
                    "push_many(bars: typing.Sequence[OhlcvBar]) -> None",
                    "static from_pandas(df: typing.Any) -> Ohlcv", "to_pandas() -> pandas.DataFrame",
                    "static read_csv(path: str) -> Ohlcv", "static read_parquet(path: str) -> Ohlcv",
                    "write_csv(path: str) -> None", "write_parquet(path: str) -> None",
                    "sanity_check() -> tuple[bool, builtins.list[str]]", "ref() -> Ohlcv"]},
    "OhlcvBar": {
        "ctor": [f"{n}: typing.Optional[{'datetime.datetime' if t == OPT_DT else t}] = None" for n, t in BAR_FIELDS],
        "getters": [f"{n}: {t}" for n, t in BAR_FIELDS],
        "methods": ["__str__() -> str", "__repr__() -> str"]
        + [f"py_set_{n}({n}: {t}) -> None" for n, t in BAR_FIELDS]
        + ["merge(other: OhlcvBar) -> OhlcvBar", "to_dict() -> typing.Any",
           "static from_dict(obj: typing.Any) -> OhlcvBar"]},
}


# ---- in this process ------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def lib():
    return load()


@pytest.fixture(scope="module")
def recs(lib):
    return records(lib)


def class_names(recs):
    """type identity -> class name."""
    return {identity(c.type_id): c.name.text() for c in recs["classes"]}


def test_lists_hold_their_counts_and_end_in_null(lib):
    snap = snapshot(lib)
    assert [len(nodes) for _, nodes in snap] == [31, 12, 12, 1]
    for (cell, nodes), head in zip(snap, heads(lib)):
        # the node's list is the cell the accessor reads the head from
        assert c_void_p.from_address(cell).value == head == nodes[0][0]
        assert [n for _, _, n in nodes] == [p for p, _, _ in nodes[1:]] + [None]
    assert len({cell for cell, _ in snap}) == 4


def test_function_list_is_newest_first(lib, recs):
    assert [signature(lib, f.name, f.args, f.result) for f in recs["functions"]] == FUNCTIONS[::-1]
    assert recs["functions"][0].name.text() == "py_zip_ohlcv_bars"
    assert recs["functions"][-1].name.text() == "order_size_for_equity_pct"


def test_class_and_enum_lists(recs):
    assert [c.name.text() for c in recs["classes"]] == CLASSES[::-1]
    (enum,) = recs["enumerations"]
    assert enum.name.text() == "TradeDirection"
    assert [v.text() for v in enum.variants.items(Str)] == ["Long", "Short"]


def test_each_class_has_exactly_one_method_set(recs):
    names = class_names(recs)
    assert len(names) == 12  # identities differ between classes
    set_ids = [identity(m.type_id) for m in recs["method sets"]]
    assert sorted(set_ids) == sorted(names)
    assert [names[i] for i in set_ids] == METHOD_SETS[::-1]
    # class and method set carry the very same identity function
    by_fn = {c.type_id: c.name.text() for c in recs["classes"]}
    assert sorted(by_fn[m.type_id] for m in recs["method sets"]) == sorted(CLASSES)
    enum_id = identity(recs["enumerations"][0].type_id)
    assert enum_id not in names and enum_id not in set_ids


@pytest.mark.parametrize("cls", METHOD_SETS)
def test_method_set_contents(lib, recs, cls):
    names = class_names(recs)
    (ms,) = [m for m in recs["method sets"] if names[identity(m.type_id)] == cls]
    assert method_set_text(lib, ms) == EXPECTED_SETS[cls]


@pytest.mark.parametrize("cls, getters, methods, static", [
    ("Sym", 13, 21, 5),
    ("Ohlcv", 9, 25, 4),
    ("Timeframe", 11, 14, 12),
    ("Backtest", 14, 11, 0),
    ("OhlcvBar", 7, 12, 1),
    ("Ctx", 5, 7, 0),
    ("Signal", 2, 8, 6),
    ("CtxSkip", 0, 5, 5),
    ("Trade", 7, 1, 0),
    ("TradeEvent", 5, 1, 0),
    ("SymKind", 0, 10, 8),
    ("BacktestSummary", 0, 2, 0),
])
def test_method_set_counts(recs, cls, getters, methods, static):
    names = class_names(recs)
    (ms,) = [m for m in recs["method sets"] if names[identity(m.type_id)] == cls]
    assert (ms.getters.size, ms.methods.size) == (getters, methods)
    assert sum(m.is_static for m in ms.methods.items(Method)) == static


def test_constructor_field(recs):
    names = class_names(recs)
    ctors = {names[identity(m.type_id)]: (m.constructor.present, m.constructor.value.size)
             for m in recs["method sets"]}
    assert ctors == {
        "BacktestSummary": (False, 0), "Timeframe": (False, 0), "Signal": (False, 0), "CtxSkip": (False, 0),
        "Trade": (False, 0), "TradeEvent": (False, 0), "SymKind": (False, 0),
        "Sym": (True, 0), "Ohlcv": (True, 0),  # present but empty: a constructor without arguments
        "Backtest": (True, 4), "Ctx": (True, 2), "OhlcvBar": (True, 7),
    }


def all_args(recs):
    """(owner, arg) for every argument of every function, method and constructor."""
    names = class_names(recs)
    for f in recs["functions"]:
        for a in f.args.items(Arg):
            yield f.name.text(), a
    for ms in recs["method sets"]:
        cls = names[identity(ms.type_id)]
        for m in ms.methods.items(Method):
            for a in m.args.items(Arg):
                yield f"{cls}.{m.name.text()}", a
        if ms.constructor.present:
            for a in ms.constructor.value.items(Arg):
                yield cls, a


def test_only_the_listed_defaults_exist(lib, recs):
    found = sorted((owner, a.name.text(), default_text(lib, a.default)[0])
                   for owner, a in all_args(recs) if a.form == WITH_DEFAULT)
    bar = ["open_time", "close_time", "open", "high", "low", "close", "volume"]
    assert found == sorted(
        [("Backtest", "initial_capital", "1000.0"), ("Backtest", "process_orders_on_close", "False"),
         ("Backtest", "debug", "False"), ("Backtest.summary", "risk_free_rate", "0.0"),
         ("Ctx", "ohlcv", "None"), ("Ctx", "sym", "None")]
        + [("OhlcvBar", n, "None") for n in bar] + [("py_zip_ohlcv_bars", n, "None") for n in bar])


def test_argument_forms(recs):
    forms = {(owner, a.name.text()): a.form for owner, a in all_args(recs) if a.form != WITH_DEFAULT}
    assert {k for k, f in forms.items() if f != NOT_GIVEN} == {("Backtest", "ctx")}
    assert forms[("Backtest", "ctx")] == PLAIN
    cells = [a.default for _, a in all_args(recs) if a.form == WITH_DEFAULT]
    assert all(cells) and len(set(cells)) == len(cells)  # one cell per argument, also for equal defaults
    assert not any(a.default for _, a in all_args(recs) if a.form != WITH_DEFAULT)


def test_docs_empty_modules_absent_no_members(recs):
    for f in recs["functions"]:
        assert f.doc.text() == "" and not f.module.present
    for c in recs["classes"]:
        assert c.doc.text() == "" and not c.module.present and c.members.size == 0
    for e in recs["enumerations"]:
        assert e.doc.text() == "" and not e.module.present
    for ms in recs["method sets"]:
        for m in ms.methods.items(Method):
            assert m.doc.text() == "" and not m.is_class_method


def expected_imports(text):
    """The import set a type text needs, read off its names; "" is the library's own module."""
    out = set()
    for name in re.findall(r"[A-Za-z_][\w.]*", text):
        if "." in name:
            out.add(name.split(".")[0])
        elif name in ("float", "int", "bool", "str"):
            out.add("builtins")
        elif name not in ("None", "slice", "tuple"):
            out.add("")
    return out


def all_types(recs):
    for f in recs["functions"]:
        yield f.result
        yield from (a.type for a in f.args.items(Arg))
    for ms in recs["method sets"]:
        yield from (g.type for g in ms.getters.items(Member))
        for m in ms.methods.items(Method):
            yield m.result
            yield from (a.type for a in m.args.items(Arg))
        yield from (a.type for a in ms.constructor.value.items(Arg))


def test_every_import_set_follows_its_text(lib, recs):
    seen = set()
    for fn in all_types(recs):
        text, imports = type_of(lib, fn)
        assert imports == expected_imports(text), text
        seen.add(text)
    assert {"slice", "None", "pandas.DataFrame", "tuple[bool, builtins.list[str]]"} <= seen


@pytest.mark.parametrize("text, imports", [
    # the nested case: an optional sequence of optional date-times
    ("typing.Optional[typing.Sequence[typing.Optional[datetime.datetime]]]", {"typing", "datetime"}),
    ("tuple[bool, builtins.list[str]]", {"builtins"}),      # tuple itself adds nothing
    ("typing.Mapping[int, Signal]", {"typing", "builtins", ""}),
    ("pandas.DataFrame", {"pandas"}),
    ("slice", set()),                                        # no import at all
    ("None", set()),
    ("Ohlcv", {""}),                                         # only the own-module marker
])
def test_type_descriptor(lib, recs, text, imports):
    by_text = {}
    for fn in all_types(recs):
        by_text.setdefault(type_of(lib, fn)[0], fn)
    assert type_of(lib, by_text[text]) == (text, imports)
    assert type_of(lib, by_text[text]) == (text, imports)  # a new value each call, the same contents


def test_type_text_longer_than_the_buffer(lib, recs):
    fn = recs["functions"][0].args.items(Arg)[0].type
    need = lib.zelto_stub_type(fn, None, 0)
    buf = ctypes.create_string_buffer(b"#" * 10, 10)
    assert lib.zelto_stub_type(fn, buf, 5) == need
    assert buf.raw == b"typin#####"


def test_reading_defaults_again_renders_nothing(lib, recs):
    cells = [a.default for _, a in all_args(recs) if a.form == WITH_DEFAULT]
    first = [default_text(lib, c) for c in cells]
    renders = lib.zelto_stub_default_renders()
    assert renders >= len(cells)
    assert [default_text(lib, c) for c in cells] == first  # same text at the same address
    assert [default_text(load(ctypes.PyDLL), c) for c in cells] == first  # also with the lock held
    assert lib.zelto_stub_default_renders() == renders


# ---- in a fresh interpreter -----------------------------------------------------------------------

def run_fresh(code):
    """Runs code in a new interpreter that can import this file as `stubs` and find zelto_core."""
    here = os.path.dirname(os.path.abspath(__file__))
    module_dir = os.path.dirname(library_path())
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([here, module_dir, os.environ.get("PYTHONPATH", "")]))
    prelude = "import importlib, sys, threading, ctypes\nimport test_stubs as stubs\n"
    proc = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return proc.stdout


def test_lists_are_full_before_any_import_and_unchanged_by_imports():
    out = run_fresh("""
        assert "zelto_core" not in sys.modules and "_lib" not in sys.modules
        lib = stubs.load()
        before = stubs.snapshot(lib)
        assert [len(nodes) for _, nodes in before] == [31, 12, 12, 1], before
        import zelto_core, _lib
        assert stubs.snapshot(lib) == before
        for name in ("zelto_core", "_lib"):  # import again, and reload
            first = sys.modules.pop(name)
            importlib.import_module(name)
            importlib.reload(sys.modules[name])
            sys.modules[name] = first
        assert stubs.snapshot(lib) == before
        assert lib.zelto_stub_default_renders() == 0  # neither the library nor an import renders a default
        print("ok")
    """)
    assert out == "ok\n"


def test_a_default_renders_once_across_threads():
    out = run_fresh("""
        lib = stubs.load()  # each call lets go of the interpreter lock
        held = stubs.load(ctypes.PyDLL)  # each call keeps it held
        recs = stubs.records(lib)
        args = dict(((owner, a.name.text()), a) for owner, a in stubs.all_args(recs))
        capital = args[("Backtest", "initial_capital")].default
        debug = args[("Backtest", "debug")].default
        gate = threading.Barrier(8)
        seen = []
        def read(via):
            gate.wait()
            seen.append(stubs.default_text(via, capital))
        # readers with and without the lock at once: one waiting with the lock held must not
        # block the one rendering
        threads = [threading.Thread(target=read, args=(held if i % 2 else lib,)) for i in range(8)]
        for t in threads: t.start()
        for t in threads: t.join()
        assert len(set(seen)) == 1 and seen[0][0] == "1000.0", seen
        assert lib.zelto_stub_default_renders() == 1
        assert stubs.default_text(held, debug)[0] == "False"  # a first render with the lock held
        assert stubs.default_text(held, capital) == seen[0]
        assert lib.zelto_stub_default_renders() == 2
        print("ok")
    """)
    assert out == "ok\n"
