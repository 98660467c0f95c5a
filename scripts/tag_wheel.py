"""scripts/tag_wheel.py: gives the wheel that CMake built the manylinux tag that auditwheel finds for it.

    python scripts/tag_wheel.py WHEEL OUT_DIR

Asks `auditwheel show` for the policy of the wheel's files (set by the newest GLIBC symbol version
they use) and writes the wheel retagged for that policy into OUT_DIR, printing its path. Fails
(exit 1, with the reasons) when the files fit no manylinux policy or would need a library grafted in.

Why `wheel tags` and not `auditwheel repair` or a fixed tag in pyproject.toml: a repair would
silently bundle a shared library that the static link is meant to have removed, and a fixed tag
would go on claiming an old policy after the code starts to use a newer symbol. Retagging changes
only the name and the WHEEL file, from what auditwheel measured on this very build.
"""

import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

# The legacy names of the first manylinux policies; a wheel carries both, so older pips find it too.
LEGACY_ALIASES = {"2_5": "manylinux1", "2_12": "manylinux2010", "2_17": "manylinux2014"}


def platform_tags(report: dict) -> str:
    """The platform tag set (joined by dots) for an `auditwheel show --json` report, or ValueError."""
    policy = report.get("overall_tag", "")
    problems = []
    match = re.fullmatch(r"manylinux_(\d+_\d+)_(\w+)", policy)
    if not match:
        problems.append(f"the files fit no manylinux policy (auditwheel says {policy or 'nothing'})")
    if report.get("external_libs"):
        problems.append(f"the files need libraries outside the wheel: {sorted(report['external_libs'])}")
    for key in ("ucs2", "pyfpe", "unsupported_isa"):
        if report.get(key):
            problems.append(f"auditwheel reports {key}")
    if problems:
        raise ValueError("; ".join(problems))
    version, arch = match.groups()
    tags = [policy]
    if version in LEGACY_ALIASES:
        tags.append(f"{LEGACY_ALIASES[version]}_{arch}")
    return ".".join(tags)


def run(*args: str) -> str:
    """The standard output of a tool of this interpreter; its error output is shown when it fails."""
    proc = subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True)
    if proc.returncode != 0:
        raise ValueError(f"{' '.join(args[:2])} failed (exit {proc.returncode}):\n{proc.stderr.strip()}")
    return proc.stdout


def auditwheel_report(wheel: Path) -> dict:
    return json.loads(run("auditwheel", "show", "--json", str(wheel)))


def main(argv: list[str]) -> int:
    wheel, out_dir = Path(argv[1]), Path(argv[2])
    try:
        tags = platform_tags(auditwheel_report(wheel))
        # wheel tags writes beside its input and prints the new file's name.
        name = run("wheel", "tags", "--platform-tag", tags, str(wheel)).strip().splitlines()[-1]
    except ValueError as error:
        print(f"{wheel.name} cannot be tagged manylinux: {error}", file=sys.stderr)
        return 1
    out_dir.mkdir(parents=True, exist_ok=True)
    target = out_dir / name
    shutil.move(wheel.parent / name, target)
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
