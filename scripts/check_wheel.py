"""scripts/check_wheel.py: checks the built wheel's tags, its modules and the abi3audit report of it.

    python scripts/check_wheel.py WHEEL ABI3AUDIT_REPORT.json

Fails (exit 1, with the reasons) when the wheel is not tagged cp311-abi3, when a module is missing,
or when any shared object in it was not audited, uses a symbol outside the stable ABI or needs a
stable ABI newer than 3.11.
"""

import json
import sys
import zipfile
from pathlib import Path

TAG_PREFIX = "cp311-abi3-"
MODULES = ("zelto_core.abi3.so", "_lib.abi3.so")
BASELINE = (3, 11)


def wheel_problems(wheel: Path) -> tuple[list[str], list[str]]:
    """Problems of the wheel itself, and the names of its shared objects."""
    problems = []
    # name-version-python-abi-platform.whl
    parts = wheel.stem.split("-")
    if len(parts) != 5 or "-".join(parts[2:4]) + "-" != TAG_PREFIX:
        problems.append(f"file name {wheel.name} is not tagged {TAG_PREFIX}<platform>")
    with zipfile.ZipFile(wheel) as zf:
        names = zf.namelist()
        wheel_files = [n for n in names if n.endswith(".dist-info/WHEEL")]
        if len(wheel_files) != 1:
            problems.append(f"expected one .dist-info/WHEEL file, found {wheel_files}")
        else:
            meta = zf.read(wheel_files[0]).decode().splitlines()
            tags = [line.split(":", 1)[1].strip() for line in meta if line.startswith("Tag:")]
            if not tags or any(not tag.startswith(TAG_PREFIX) for tag in tags):
                problems.append(f"WHEEL tags {tags} are not all {TAG_PREFIX}<platform>")
            if "Root-Is-Purelib: false" not in meta:
                problems.append("WHEEL does not say Root-Is-Purelib: false")
    problems += [f"module {m} is missing from the wheel" for m in MODULES if m not in names]
    objects = [n for n in names if n.endswith(".so") or ".so." in n]
    return problems, objects


def audit_problems(report_path: Path, objects: list[str]) -> list[str]:
    problems = []
    report = json.loads(report_path.read_text())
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
    wheel, report = Path(argv[1]), Path(argv[2])
    problems, objects = wheel_problems(wheel)
    if not objects:
        problems.append("the wheel holds no shared object")
    problems += audit_problems(report, objects)
    if problems:
        print(f"{wheel.name} FAILS its checks:", *problems, sep="\n  ", file=sys.stderr)
        return 1
    print(f"{wheel.name}: tagged {TAG_PREFIX}*, {len(objects)} shared objects within the 3.11 stable ABI")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
