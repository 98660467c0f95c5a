"""The wheel is self-contained: importing it loads no library but glibc's and its own, and the checks
that scripts/test.sh runs on the wheel (scripts/check_wheel.py, scripts/tag_wheel.py) catch the faults
they are there for.
"""
import os
import subprocess
import sys
import textwrap
from dataclasses import replace
from pathlib import Path

import pytest

SCRIPTS = Path(__file__).resolve().parents[2] / "scripts"
sys.path.insert(0, str(SCRIPTS))
from check_wheel import Elf, elf_problems  # noqa: E402
from tag_wheel import platform_tags  # noqa: E402

while str(SCRIPTS) in sys.path:  # check_wheel adds it too; the suite imports nothing else from there
    sys.path.remove(str(SCRIPTS))


def mapped_files_after_import() -> list[str]:
    """The files a fresh interpreter has mapped once it has imported both modules."""
    code = textwrap.dedent("""
        import _lib, zelto_core
        with open("/proc/self/maps") as maps:
            print("\\n".join(sorted({line.split()[-1] for line in maps if "/" in line})))
    """)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(p for p in sys.path if p)})
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.splitlines()


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/maps")
def test_import_loads_the_own_library_and_no_other_runtime():
    import zelto_core

    files = mapped_files_after_import()
    if any("libasan" in f for f in files):
        pytest.skip("a sanitizer build uses the shared C++ runtime")
    names = [os.path.basename(f) for f in files]
    for runtime in ("libutf8proc", "libstdc++", "libgcc_s"):
        assert not [n for n in names if n.startswith(runtime)], f"importing loads {runtime}"
    here = Path(zelto_core.__file__).resolve().parent
    impl = [Path(f).resolve() for f in files if f.endswith("/libzelto_core_impl.so")]
    # The installed wheel's private folder, or a build tree's own folder: never another copy.
    assert impl and set(impl) <= {here / "zelto_core.libs" / "libzelto_core_impl.so",
                                  here / "libzelto_core_impl.so"}, impl


MODULE = Elf("zelto_core.abi3.so", None, ("libzelto_core_impl.so", "libc.so.6"), ("$ORIGIN/zelto_core.libs",),
             ("PyInit_zelto_core",))
IMPL = Elf("zelto_core.libs/libzelto_core_impl.so", "libzelto_core_impl.so",
           ("libm.so.6", "libc.so.6", "ld-linux-x86-64.so.2"), (), ("zelto_core_module_entry", "zelto_stub_heads"))


@pytest.mark.parametrize("objects, complaint", [
    ([MODULE, IMPL], None),
    ([replace(MODULE, runpath=("${ORIGIN}/zelto_core.libs",)), IMPL], None),  # the braced spelling
    ([replace(MODULE, needed=("libzelto_core_impl.so", "libpthread.so.0", "libdl.so.2", "librt.so.1")), IMPL],
     None),  # glibc's own, split out before 2.34
    ([replace(MODULE, runpath=("$ORIGIN/../zelto_core.libs", "$ORIGIN/zelto_core.libs")), IMPL], None),
    # the library moved but the RUNPATH did not follow
    ([replace(MODULE, runpath=("$ORIGIN",)), IMPL], "needs libzelto_core_impl.so"),
    ([MODULE], "needs libzelto_core_impl.so"),  # left out of the wheel
    ([MODULE, replace(IMPL, soname="libzelto_core_impl.so.1")], "needs libzelto_core_impl.so"),
    ([MODULE, replace(IMPL, needed=("libstdc++.so.6", "libc.so.6"))], "needs libstdc++.so.6"),
    ([MODULE, replace(IMPL, needed=("libgcc_s.so.1",))], "needs libgcc_s.so.1"),
    ([MODULE, replace(IMPL, needed=("libutf8proc.so.2",))], "needs libutf8proc.so.2"),
    ([MODULE, replace(IMPL, needed=("libcrypt.so.1",))], "needs libcrypt.so.1"),  # a libc-like name
    ([MODULE, replace(IMPL, needed=("libpython3.11.so.1.0",))], "needs libpython3.11.so.1.0"),
    # the build machine's folders, or an empty entry (the working directory), kept in the RUNPATH
    ([replace(MODULE, runpath=("$ORIGIN/zelto_core.libs", "/work/build")), IMPL], "'/work/build'"),
    ([replace(MODULE, runpath=("$ORIGIN/zelto_core.libs", "")), IMPL], "''"),
    ([replace(MODULE, runpath=("$ORIGINAL",)), IMPL], "'$ORIGINAL'"),
    # the static C++ runtime or a template instance visible to other libraries
    ([MODULE, replace(IMPL, exports=IMPL.exports + ("_ZSt4cout",))], "exports _ZSt4cout"),
    ([replace(MODULE, exports=("PyInit_zelto_core", "zelto_core_module_entry")), IMPL],
     "exports zelto_core_module_entry"),
    ([replace(MODULE, exports=("PyInit__lib",)), IMPL], "does not export PyInit_zelto_core"),
])
def test_elf_check(objects, complaint):
    problems = elf_problems(objects)
    if complaint is None:
        assert problems == []
    else:
        assert any(complaint in problem for problem in problems), problems


@pytest.mark.parametrize("report, tags", [
    ({"overall_tag": "manylinux_2_35_x86_64", "external_libs": {}}, "manylinux_2_35_x86_64"),
    # the first policies also go by their legacy names
    ({"overall_tag": "manylinux_2_17_x86_64", "external_libs": {}}, "manylinux_2_17_x86_64.manylinux2014_x86_64"),
    ({"overall_tag": "manylinux_2_5_i686", "external_libs": {}}, "manylinux_2_5_i686.manylinux1_i686"),
    ({"overall_tag": "manylinux_2_28_aarch64", "external_libs": {}}, "manylinux_2_28_aarch64"),
])
def test_platform_tags(report, tags):
    assert platform_tags(report) == tags


@pytest.mark.parametrize("report, reason", [
    ({"overall_tag": "linux_x86_64", "external_libs": {}}, "no manylinux policy"),
    ({"overall_tag": "musllinux_1_2_x86_64", "external_libs": {}}, "no manylinux policy"),
    ({}, "no manylinux policy"),
    # a library that only a repair could bundle
    ({"overall_tag": "manylinux_2_35_x86_64", "external_libs": {"libutf8proc.so.2": {}}}, "libutf8proc.so.2"),
    ({"overall_tag": "manylinux_2_35_x86_64", "external_libs": {}, "unsupported_isa": True}, "unsupported_isa"),
])
def test_platform_tags_refused(report, reason):
    with pytest.raises(ValueError, match=reason):
        platform_tags(report)
