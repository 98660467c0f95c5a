"""Two modules, one library state: zelto_core and _lib share type objects and the fatal-error class.

Each test runs in a fresh interpreter, so that the import order is the test's own and nothing
imported by other tests hides a module that was created twice.
"""
import os
import subprocess
import sys
import textwrap

import pytest

import _lib
import zelto_core

VERSION = "0.0.1-dev.29"


def run_fresh(code: str) -> str:
    """Runs code in a new interpreter that imports from where this one does; returns its stdout."""
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(p for p in sys.path if p)},
                          timeout=60)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


@pytest.mark.parametrize("first, second", [
    ("_lib", "zelto_core"),  # _lib never imports zelto_core itself, yet must find the same state
    ("zelto_core", "_lib"),
])
def test_both_orders_report_one_version(first, second):
    out = run_fresh(f"""
        import sys
        import {first}
        assert "{second}" not in sys.modules
        import {second}
        import _lib, zelto_core
        print(_lib.get_core_version(), zelto_core._get_core_version())
    """)
    assert out.split() == [VERSION, VERSION]


def test_reload_and_reimport_keep_modules_and_types():
    run_fresh("""
        import importlib, sys
        import _lib, zelto_core
        modules = (_lib, zelto_core)
        classes = {name: getattr(zelto_core, name) for name in zelto_core.__all__
                   if isinstance(getattr(zelto_core, name), type)}
        bar = zelto_core.OhlcvBar(open=1.0)
        assert [importlib.reload(m) for m in modules] == list(modules)
        for m in modules:
            del sys.modules[m.__name__]
        assert (importlib.import_module("_lib"), importlib.import_module("zelto_core")) == modules
        for name, cls in classes.items():
            assert getattr(zelto_core, name) is cls, name
        assert isinstance(bar, zelto_core.OhlcvBar)
    """)


# A fatal error of each module, as code that binds the caught exception to `error`.
FATAL_FROM_CORE = """
    try:
        zelto_core.Timeframe.Days(2**64 - 1).duration  # a span past the time-span range
    except BaseException as e:
        error = e
"""
FATAL_FROM_LIB = """
    try:
        _lib.Incr_fn_accdist_648dad(zelto_core.Ctx()).next()  # no bar at the cursor
    except BaseException as e:
        error = e
"""


def fatal_error_types(*snippets: str) -> list[str]:
    """Runs each snippet after importing _lib, then zelto_core again (second import path), and
    reports whether each caught error has the type of the first, which is a BaseException only."""
    body = "\n".join(f"""
error = None
{textwrap.dedent(snippet)}
assert error is not None
assert not isinstance(error, Exception), type(error).__mro__
seen.append(type(error))
del sys.modules["zelto_core"]
import zelto_core
""" for snippet in snippets)
    out = run_fresh("import sys\nimport _lib\nimport zelto_core\nseen = []\n" + body +
                    "\nprint(*[t is seen[0] for t in seen])")
    return out.split()


def test_fatal_error_class_is_one_object_across_imports():
    assert fatal_error_types(FATAL_FROM_CORE, FATAL_FROM_CORE) == ["True", "True"]


def test_fatal_error_class_is_the_same_from_lib():
    # A Ctx made by zelto_core is accepted by _lib, and _lib's fatal error is zelto_core's class.
    assert fatal_error_types(FATAL_FROM_CORE, FATAL_FROM_LIB, FATAL_FROM_CORE) == ["True"] * 3
