"""Module entry: one module object per process, its fixed order, docs and the class conventions."""
import importlib
import subprocess
import sys
import textwrap

import pytest

import _lib
import zelto_core

ALL_NAMES = [
    "Timeframe", "Sym", "SymKind", "Ohlcv", "Ctx", "Trade", "TradeEvent", "TradeDirection", "Backtest",
    "BacktestSummary", "Signal", "OhlcvBar", "CtxSkip", "_get_core_version",
    "expectancy", "expectancy_score", "pnl", "profit_factor", "long_net_profit_ratio", "win_rate", "avg_trade",
    "avg_winning_trade", "avg_losing_trade", "avg_win_loss_ratio", "sharpe_ratio", "sortino_ratio", "omega_ratio",
    "net_profit_pct", "gross_profit_pct", "gross_loss_pct", "long_net_profit_pct", "short_net_profit_pct",
    "accuracy", "precision", "recall", "f1",
]
# The classes and functions this build offers so far; the rest join at their place as they land.
BUILT = {"Timeframe", "Sym", "SymKind", "Ohlcv", "Ctx", "Trade", "TradeEvent", "TradeDirection", "Backtest", "Signal",
         "OhlcvBar", "CtxSkip", "_get_core_version"}


def present_classes():
    return [getattr(zelto_core, n) for n in zelto_core.__all__ if isinstance(getattr(zelto_core, n), type)]


def test_all_keeps_the_fixed_order():
    names = zelto_core.__all__
    assert names == [n for n in ALL_NAMES if n in names]
    assert BUILT <= set(names)
    for name in names:
        assert hasattr(zelto_core, name)


def test_reimport_returns_the_same_module_object():
    first = zelto_core
    del sys.modules["zelto_core"]
    try:
        again = importlib.import_module("zelto_core")
        assert again is first
    finally:
        sys.modules["zelto_core"] = first
    assert importlib.reload(zelto_core) is first


def test_reimport_keeps_replaced_attributes():
    code = textwrap.dedent("""
        import sys, zelto_core
        zelto_core.Timeframe = 5
        del sys.modules["zelto_core"]
        import zelto_core as again
        assert again.Timeframe == 5, again.Timeframe
    """)
    subprocess.run([sys.executable, "-c", code], check=True)


@pytest.mark.parametrize("module, fn", [(zelto_core, "_get_core_version"), (_lib, "get_core_version")])
def test_version(module, fn):
    f = getattr(module, fn)
    assert f() == "0.0.1-dev.29"
    assert f.__text_signature__ == "()"
    assert f.__doc__ is None
    assert f.__self__ is module
    assert f.__module__ == module.__name__
    with pytest.raises(TypeError, match="takes no arguments"):
        f(1)


def test_module_docs():
    assert zelto_core.__doc__ == ""
    assert _lib.__doc__ == ""


def test_sub_interpreter_import_fails():
    # A legacy (shared-GIL) interpreter reaches the module's own check; an isolated one is refused
    # by CPython itself from 3.12 on, before the entry runs.
    code = textwrap.dedent("""
        import sys
        import zelto_core
        try:
            import _interpreters as interpreters          # 3.13
            interp = interpreters.create("legacy")
        except ImportError:
            import _xxsubinterpreters as interpreters     # 3.11, 3.12
            interp = (interpreters.create(isolated=False) if sys.version_info >= (3, 12)
                      else interpreters.create())
        interpreters.run_string(interp, f"import sys; sys.path[:] = {sys.path!r}")
        try:
            out = interpreters.run_string(interp, "import zelto_core")
        except Exception as exc:                          # 3.11, 3.12 raise RunFailedError
            out = exc
        print("RESULT", getattr(out, "msg", out))
    """)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert "RESULT" in proc.stdout, proc.stderr
    assert "zelto_core does not support sub-interpreters" in proc.stdout, proc.stdout


@pytest.mark.parametrize("cls", present_classes(), ids=lambda c: c.__name__)
def test_class_conventions(cls):
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == cls.__name__
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})  # no class can be subclassed
    assert "__dict__" not in dir(cls)
    assert cls.__weakrefoffset__ == 0


@pytest.mark.parametrize("name, signature", [
    ("Timeframe", None),
    ("Sym", "()"),
    ("SymKind", None),
    ("Ohlcv", "()"),
    ("Ctx", "(ohlcv=None, sym=None)"),
    ("OhlcvBar", "(open_time=None, close_time=None, open=None, high=None, low=None, close=None, volume=None)"),
    ("CtxSkip", None),
])
def test_class_doc_and_signature(name, signature):
    cls = getattr(zelto_core, name, None)
    if cls is None:
        pytest.skip(f"{name} is not built yet")
    assert cls.__text_signature__ == signature
    assert cls.__doc__ == ("" if signature else None)


@pytest.mark.parametrize("name", ["Timeframe", "SymKind", "CtxSkip"])
def test_no_constructor(name):
    cls = getattr(zelto_core, name, None)
    if cls is None:
        pytest.skip(f"{name} is not built yet")
    with pytest.raises(TypeError) as exc:
        cls()
    assert str(exc.value) == f"No constructor defined for {name}"


def test_fatal_error_is_a_base_exception_only():
    with pytest.raises(BaseException) as exc:
        zelto_core.Timeframe.Days(2**64 - 1).duration
    fatal = type(exc.value)
    assert issubclass(fatal, BaseException)
    assert not issubclass(fatal, Exception)
    # One class per process, whichever call raises it.
    with pytest.raises(fatal):
        zelto_core.Timeframe.Years(2**64 - 1).duration
