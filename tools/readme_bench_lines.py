"""The command lines of the README's bench section, as a user pastes them from the project's root:
read by tools/docs, which draws the pictures of docs/ with them, and by the test that runs them."""

import re


def bench_lines(readme_path):
    """Every line of the code blocks in the README's section "The bench", in order."""
    lines, in_section, in_code = [], False, False
    with open(readme_path, encoding="utf-8") as readme:
        for line in readme:
            line = line.rstrip("\n")
            if line.startswith("## "):
                in_section = line.strip() == "## The bench"
                continue
            if not in_section:
                continue
            if line.startswith("```"):
                in_code = not in_code
                continue
            if in_code and line.strip():
                lines.append(line.strip())
    return lines


def command_of(line):
    """The bench's command a line runs ("panel"), or None for a line that sets a variable."""
    match = re.match(r"\$bench\s+(\w+)", line)
    return match.group(1) if match else None


def without_comment(line):
    """The line without its trailing "# ..." remark."""
    return re.sub(r"\s+#\s.*$", "", line)


def outputs(line):
    """The files a line writes: the values of -o, --output and --animation, other than "-"."""
    words = without_comment(line).split()
    return [words[i + 1] for i, w in enumerate(words[:-1]) if w in ("-o", "--output", "--animation") and words[i + 1] != "-"]


def with_free_port(line):
    """A serve line that listens on any free port instead of the default one, so that it can run
    beside another live view (a test of another checkout on the same machine)."""
    return re.sub(r"\$bench\s+serve\b", "$bench serve --port 0", without_comment(line), count=1)
