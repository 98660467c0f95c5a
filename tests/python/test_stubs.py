"""Type-stub registry: the four load-time lists read through the library's C accessor with ctypes.

The library is loaded with ctypes from the directory of zelto_core's module file. The records are
checked against the live module (names and parameter names of every member it has), not restated;
the fresh-interpreter tests read the lists before any module is imported.
"""
import ctypes
import importlib.util
import inspect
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


# ---- the record layouts, field by field as stubs/registry.h declares them -------------------------------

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


def test_lists_are_linked_head_first_and_end_in_null(lib):
    snap = snapshot(lib)
    for (cell, nodes), head in zip(snap, heads(lib)):
        assert nodes, "an empty list"
        # the node's list is the cell the accessor reads the head from
        assert c_void_p.from_address(cell).value == head == nodes[0][0]
        assert [n for _, _, n in nodes] == [p for p, _, _ in nodes[1:]] + [None]
    assert len({cell for cell, _ in snap}) == 4


def test_each_class_has_exactly_one_method_set(recs):
    names = class_names(recs)
    assert len(names) == len(recs["classes"])  # identities differ between classes
    set_ids = [identity(m.type_id) for m in recs["method sets"]]
    assert sorted(set_ids) == sorted(names)
    # class and method set carry the very same identity function
    assert sorted(m.type_id for m in recs["method sets"]) == sorted(c.type_id for c in recs["classes"])
    for enum in recs["enumerations"]:
        assert identity(enum.type_id) not in names


# ---- the records against the live module ------------------------------------------------------------
# Records of members the module does not have yet are left out; every member it has must have a record
# with its name and parameter names.

SLOT_METHODS = {"__len__", "__next__", "__iter__", "__str__", "__repr__", "__getitem__"}
NOT_MEMBERS = {"__new__", "__doc__", "__module__", "__text_signature__"}


def live_params(fn):
    """Parameter names and default texts of a live callable, from its text signature."""
    params = list(inspect.signature(fn).parameters.values())
    if params and params[0].name == "self":
        params = params[1:]
    return [(p.name, None if p.default is inspect.Parameter.empty else repr(p.default)) for p in params]


def record_params(lib, args):
    return [(a.name.text(), default_text(lib, a.default)[0] if a.form == WITH_DEFAULT else None)
            for a in args.items(Arg)]


@pytest.fixture(scope="module")
def core():
    import zelto_core
    return zelto_core


def live_classes(core, recs):
    """(name, live class, method set) for every registered class that the module has."""
    names = class_names(recs)
    for ms in recs["method sets"]:
        name = names[identity(ms.type_id)]
        if hasattr(core, name):
            yield name, getattr(core, name), ms


def test_the_module_has_registered_classes(core, recs):
    found = [name for name, _, _ in live_classes(core, recs)]
    assert {"Timeframe", "Ohlcv", "OhlcvBar", "Ctx", "CtxSkip", "Sym", "SymKind"} <= set(found)
    for name, cls, _ in live_classes(core, recs):
        assert cls.__name__ == name and name in core.__all__


def test_every_live_member_has_a_record(core, recs):
    for name, cls, ms in live_classes(core, recs):
        recorded = {m.name.text() for m in ms.methods.items(Method)} | {g.name.text() for g in ms.getters.items(Member)}
        assert set(cls.__dict__) - NOT_MEMBERS - recorded == set(), name


def test_method_records_match_the_live_methods(core, lib, recs):
    checked = 0
    for name, cls, ms in live_classes(core, recs):
        for m in ms.methods.items(Method):
            method = m.name.text()
            if method.startswith("py_set_"):  # the setter of an attribute: it must exist with that name
                (arg,) = m.args.items(Arg)
                attribute = method[len("py_set_"):]
                if attribute in cls.__dict__:
                    assert arg.name.text() == attribute and inspect.isdatadescriptor(cls.__dict__[attribute])
                continue
            if method not in cls.__dict__:
                continue  # not built yet
            assert m.is_static == isinstance(cls.__dict__[method], staticmethod), f"{name}.{method}"
            if method not in SLOT_METHODS:  # slot wrappers carry the interpreter's parameter names
                assert record_params(lib, m.args) == live_params(getattr(cls, method)), f"{name}.{method}"
                checked += 1
    assert checked > 40


def test_getter_records_name_live_attributes(core, recs):
    for name, cls, ms in live_classes(core, recs):
        for g in ms.getters.items(Member):
            attribute = cls.__dict__.get(g.name.text())
            assert attribute is not None and inspect.isdatadescriptor(attribute), f"{name}.{g.name.text()}"


def test_constructor_records_match_the_live_constructors(core, lib, recs):
    for name, cls, ms in live_classes(core, recs):
        assert ms.constructor.present == (cls.__text_signature__ is not None), name
        if ms.constructor.present:
            assert record_params(lib, ms.constructor.value) == live_params(cls), name


def test_function_records_match_the_live_functions(core, lib, recs):
    recorded = {f.name.text(): f for f in recs["functions"]}
    for name in core.__all__:
        fn = getattr(core, name)
        if isinstance(fn, type) or name.startswith("_"):
            continue
        assert name in recorded, name
        assert record_params(lib, recorded[name].args) == live_params(fn), name


def test_enumeration_records_match_the_live_values(core, recs):
    for enum in recs["enumerations"]:
        if hasattr(core, enum.name.text()):
            cls = getattr(core, enum.name.text())
            for v in enum.variants.items(Str):
                assert isinstance(getattr(cls, v.text()), cls)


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


def test_argument_forms(recs):
    cells = [a.default for _, a in all_args(recs) if a.form == WITH_DEFAULT]
    assert all(cells) and len(set(cells)) == len(cells)  # one cell per argument, also for equal defaults
    assert not any(a.default for _, a in all_args(recs) if a.form != WITH_DEFAULT)
    assert {a.form for _, a in all_args(recs)} <= {NOT_GIVEN, PLAIN, WITH_DEFAULT}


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
        assert all(nodes for _, nodes in before), before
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
