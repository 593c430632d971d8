"""Every quoted #include of the project's C++ and assembly sources names its file from the
repository's root ("bench/file/pe_file.h"), or from the build folder's root for a header the build
makes: never from the including file's folder, a parent ("../"), or the tests/ folder. And the
layers hold: a test suite includes from tests/ only its own folder and tests/support/, and
nothing outside tests/ (the bench, its fuzzers, the modules) includes from tests/.
    includes_test.py SOURCE_DIR BUILD_DIR"""

import os
import re
import sys

FOLDERS = ("panel", "frame", "gauges", "bench", "tests", "tools")
SUFFIXES = (".cpp", ".h", ".hpp", ".c", ".S")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main(source_dir, build_dir):
    faults, files = [], 0
    for folder in FOLDERS:
        for top, dirs, names in os.walk(os.path.join(source_dir, folder)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(names):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(top, name)
                files += 1
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        included = match.group(1)
                        rooted = not included.startswith(("./", "../")) and any(
                            os.path.isfile(os.path.join(root, included)) for root in (source_dir, build_dir))
                        shown = os.path.relpath(path, source_dir)
                        if not rooted:
                            faults.append(f'{shown}:{number}: "{included}" is not named from the repository\'s root')
                        elif included.startswith("tests/"):
                            own = shown.split(os.sep)[:2]
                            suite = included.split("/")[1]
                            if own[0] != "tests":
                                faults.append(f'{shown}:{number}: "{included}": only the tests include from tests/')
                            elif suite not in (own[1], "support"):
                                faults.append(f'{shown}:{number}: "{included}" is another suite\'s file; a helper '
                                              "that suites share goes in tests/support/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} includes out of place, in {files} files")
        return 1
    print(f"every include of {files} files is named from the repository's root, and in its layer")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        sys.exit(0)
    if len(sys.argv) != 3:
        sys.exit("usage: includes_test.py SOURCE_DIR BUILD_DIR")
    sys.exit(main(sys.argv[1], sys.argv[2]))
