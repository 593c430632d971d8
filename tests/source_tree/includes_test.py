"""Every quoted #include of the project's C++ and assembly sources names its file from the
repository's root ("bench/file/pe_file.h"), or from the build folder's root for a header the build
makes: never from the including file's folder, a parent ("../"), or the tests/ folder. And the
layers hold: a test suite includes from tests/ only its own folder and tests/support/, and
nothing outside tests/ (the bench, its fuzzers, the modules) includes from tests/; the modules
(panel/, frame/, gauges/) include nothing of the bench; and a file includes from a folder of the
bench's libraries only what the target it is built in links, directly or through the libraries it
links, as the build's targets say (BUILD_DIR/source_layers.tsv, which CMake writes): a layer of the
bench includes from the layers below it, never from one above it or beside it.
    includes_test.py SOURCE_DIR BUILD_DIR"""

import os
import re
import sys

FOLDERS = ("panel", "frame", "gauges", "bench", "tests", "tools")
SUFFIXES = (".cpp", ".h", ".hpp", ".c", ".S")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class Layers:
    """The build's targets: which compile each source file, and which each links."""

    def __init__(self, source_dir, build_dir):
        self.sources, self.links, self.libraries = {}, {}, {}
        with open(os.path.join(build_dir, "source_layers.tsv"), encoding="utf-8") as table:
            for line in table:
                name, kind, sources, links = (line.rstrip("\n").split("\t") + ["", "", ""])[:4]
                files = {os.path.relpath(f, source_dir) for f in sources.split(";") if f}
                self.sources[name] = {f for f in files if not f.startswith("..")}
                self.links[name] = [l for l in links.split(";") if l]
                if kind.endswith("LIBRARY"):
                    for f in self.sources[name]:
                        self.libraries.setdefault(os.path.dirname(f), set()).add(name)

    def closure(self, target):
        seen, todo = set(), [target]
        while todo:
            t = todo.pop()
            if t in seen or t not in self.links:
                continue
            seen.add(t)
            todo.extend(self.links[t])
        return seen

    def owners(self, path):
        """The targets that build `path`, or for a header those of its source file of the same
        name, else the libraries of its folder."""
        stem = os.path.splitext(path)[0]
        for candidate in (path, stem + ".cpp", stem + ".c", stem + ".S"):
            found = {t for t, files in self.sources.items() if candidate in files}
            if found:
                return found
        return self.libraries.get(os.path.dirname(path), set())

    def fault(self, path, included):
        """Why `path` may not include `included` (both from the repository's root), or None."""
        if not (path.startswith("bench" + os.sep) and included.startswith("bench/")):
            return None  # the bench's layers among themselves; the tests link what they test
        below = self.libraries.get(os.path.dirname(included))
        owners = self.owners(path)
        if not below or not owners:
            return None  # not a folder of the bench's libraries, or a file no target builds
        reach = set().union(*(self.closure(o) for o in owners))
        if reach & below:
            return None
        return (f'"{included}" is of {" and ".join(sorted(below))}, which '
                f'{" and ".join(sorted(owners))} does not link: a layer includes only from those below it')


def main(source_dir, build_dir):
    faults, files = [], 0
    layers = Layers(source_dir, build_dir)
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
                        elif shown.split(os.sep)[0] in ("panel", "frame", "gauges") and included.startswith("bench/"):
                            faults.append(f'{shown}:{number}: "{included}": a module includes nothing of the bench')
                        elif (why := layers.fault(shown, included)) is not None:
                            faults.append(f"{shown}:{number}: {why}")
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
