"""scripts/check_wheel.py: checks the wheel handed to users: its tags, its modules, what its files need.

    python scripts/check_wheel.py WHEEL ABI3AUDIT_REPORT.json AUDITWHEEL_REPORT.json

The reports are those of `abi3audit --report` and `auditwheel show --json` on WHEEL. Fails (exit 1,
with the reasons) when
- the wheel is not tagged cp311-abi3 with the manylinux policy that auditwheel reports for it,
  or a module is missing;
- a shared object was not audited, uses a symbol outside the stable ABI or needs a stable ABI
  newer than 3.11;
- a shared object needs (NEEDED) a library other than the C library family or a file of the
  wheel found on its own $ORIGIN-relative RUNPATH, or exports a symbol other than its entry points.
"""

import io
import json
import posixpath
import re
import sys
import zipfile
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tag_wheel import platform_tags  # noqa: E402

PREFIX = "cp311-abi3"
MODULES = ("zelto_core.abi3.so", "_lib.abi3.so")
BASELINE = (3, 11)

# What glibc provides on every Linux the manylinux policies cover; libpthread, libdl and librt are
# separate files before glibc 2.34 and mere stubs after.
SYSTEM_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1"}
LOADER = re.compile(r"ld-linux(-[a-z0-9_-]+)?\.so\.\d+")
ORIGIN = re.compile(r"\$(ORIGIN|\{ORIGIN\})(?=/|$)")
# A module exports its init function; the library beneath them its two module entries and the
# C accessor of the type-stub registry. Anything else (a C++ runtime or utf8proc symbol) could
# bind to another library's copy of it.
LIBRARY_EXPORT = re.compile(r"zelto_\w+")


@dataclass(frozen=True)
class Elf:
    """The dynamic section and exports of one shared object, by its path inside the wheel."""
    name: str
    soname: str | None = None
    needed: tuple[str, ...] = ()
    runpath: tuple[str, ...] = ()  # DT_RUNPATH, else DT_RPATH, split at ':'
    exports: tuple[str, ...] = ()  # defined dynamic symbols of global, weak or unique binding


def read_elf(name: str, data: bytes) -> Elf | None:
    """The Elf of a file's bytes, or None for a file that is no ELF object."""
    if not data.startswith(b"\x7fELF"):
        return None
    from elftools.elf.elffile import ELFFile  # pyelftools comes with auditwheel

    elf = ELFFile(io.BytesIO(data))
    soname, needed, runpath, rpath = None, [], [], []
    dynamic = elf.get_section_by_name(".dynamic")
    for tag in dynamic.iter_tags() if dynamic else ():
        kind = tag.entry.d_tag
        if kind == "DT_NEEDED":
            needed.append(tag.needed)
        elif kind == "DT_SONAME":
            soname = tag.soname
        elif kind == "DT_RUNPATH":
            runpath += tag.runpath.split(":")
        elif kind == "DT_RPATH":
            rpath += tag.rpath.split(":")
    symbols = elf.get_section_by_name(".dynsym")
    exports = [s.name for s in (symbols.iter_symbols() if symbols else ())
               if s.name and s["st_shndx"] != "SHN_UNDEF"
               and s["st_info"]["bind"] in ("STB_GLOBAL", "STB_WEAK", "STB_GNU_UNIQUE")]
    # The loader ignores DT_RPATH where DT_RUNPATH is present.
    return Elf(name, soname, tuple(needed), tuple(runpath or rpath), tuple(sorted(exports)))


def elf_problems(objects: list[Elf]) -> list[str]:
    """What keeps the shared objects of a wheel from loading on a machine with glibc alone."""
    by_name = {elf.name: elf for elf in objects}
    problems = []
    for elf in objects:
        folder = posixpath.dirname(elf.name)
        dirs = []
        for entry in elf.runpath:
            if origin := ORIGIN.match(entry):
                dirs.append(posixpath.join(folder, entry[origin.end():].lstrip("/")))
            else:  # empty (the working directory) or absolute (the build machine's)
                problems.append(f"{elf.name} has the RUNPATH entry {entry!r}, which is not below $ORIGIN")
        for lib in elf.needed:
            if lib in SYSTEM_LIBRARIES or LOADER.fullmatch(lib):
                continue
            found = [by_name.get(posixpath.normpath(posixpath.join(d, lib))) for d in dirs]
            if not any(own and own.soname in (None, lib) for own in found):
                problems.append(f"{elf.name} needs {lib}, which is neither glibc's nor a file of the wheel "
                                f"on its RUNPATH {list(elf.runpath)}")
        base = posixpath.basename(elf.name)
        if folder == "" and base.endswith(".abi3.so"):
            init = "PyInit_" + base.removesuffix(".abi3.so")
            if init not in elf.exports:
                problems.append(f"{elf.name} does not export {init}")
            unwanted = [s for s in elf.exports if s != init]
        else:
            unwanted = [s for s in elf.exports if not LIBRARY_EXPORT.fullmatch(s)]
        if unwanted:
            more = f" and {len(unwanted) - 5} more" if len(unwanted) > 5 else ""
            problems.append(f"{elf.name} exports {', '.join(unwanted[:5])}{more}")
    return problems


def wheel_problems(wheel: Path, auditwheel: dict) -> tuple[list[str], list[Elf]]:
    """Problems of the wheel's name, metadata and files, and its shared objects."""
    problems = []
    try:
        expected = f"{PREFIX}-{platform_tags(auditwheel)}"
    except ValueError as error:
        problems.append(f"auditwheel: {error}")
        expected = f"{PREFIX}-manylinux_<policy>"
    # name-version-python-abi-platform.whl
    parts = wheel.stem.split("-")
    if len(parts) != 5 or "-".join(parts[2:]) != expected:
        problems.append(f"file name {wheel.name} is not tagged {expected}")
    with zipfile.ZipFile(wheel) as zf:
        names = zf.namelist()
        wheel_files = [n for n in names if n.endswith(".dist-info/WHEEL")]
        if len(wheel_files) != 1:
            problems.append(f"expected one .dist-info/WHEEL file, found {wheel_files}")
        else:
            meta = zf.read(wheel_files[0]).decode().splitlines()
            tags = sorted(line.split(":", 1)[1].strip() for line in meta if line.startswith("Tag:"))
            py, abi, platforms = expected.split("-")
            wanted = sorted(f"{py}-{abi}-{platform}" for platform in platforms.split("."))
            if tags != wanted:
                problems.append(f"WHEEL tags {tags} are not {wanted}")
            if "Root-Is-Purelib: false" not in meta:
                problems.append("WHEEL does not say Root-Is-Purelib: false")
        objects = [elf for n in names if not n.endswith("/") and (elf := read_elf(n, zf.read(n)))]
    problems += [f"module {m} is missing from the wheel" for m in MODULES if m not in names]
    return problems, objects


def audit_problems(report: dict, objects: list[str]) -> list[str]:
    problems = []
    audited = {}
    for spec in report["specs"].values():
        for entry in spec.get("wheel", []):
            audited[entry["name"]] = entry["result"]
    for name in objects:
        result = audited.get(Path(name).name)
        if result is None:
            problems.append(f"{name} was not audited")
            continue
        computed = tuple(int(x) for x in result["computed"].split("."))
        print(f"  {name}: needs stable ABI {result['computed']}, "
              f"{len(result['non_abi3_symbols'])} symbols outside it")
        if result["non_abi3_symbols"]:
            problems.append(f"{name} uses symbols outside the stable ABI: {result['non_abi3_symbols']}")
        if computed > BASELINE or not result["is_abi3_baseline_compatible"]:
            problems.append(f"{name} needs stable ABI {result['computed']} (newer than 3.11): "
                            f"{result['future_abi3_objects']}")
    return problems


def main(argv: list[str]) -> int:
    wheel = Path(argv[1])
    abi3audit, auditwheel = (json.loads(Path(p).read_text()) for p in argv[2:4])
    problems, objects = wheel_problems(wheel, auditwheel)
    glibc = sorted(auditwheel.get("versioned_symbols", {}).get("libc.so.6", []), key=lambda v: [
        int(x) for x in re.findall(r"\d+", v)])
    print(f"  auditwheel: {auditwheel.get('overall_tag')}, from libc symbol versions {', '.join(glibc)}")
    if not objects:
        problems.append("the wheel holds no shared object")
    for elf in objects:
        print(f"  {elf.name}: needs {', '.join(elf.needed)}; exports {', '.join(elf.exports)}")
    problems += elf_problems(objects)
    problems += audit_problems(abi3audit, [elf.name for elf in objects])
    if problems:
        print(f"{wheel.name} FAILS its checks:", *problems, sep="\n  ", file=sys.stderr)
        return 1
    print(f"{wheel.name}: {len(objects)} shared objects within the 3.11 stable ABI, "
          f"needing only glibc and each other")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
