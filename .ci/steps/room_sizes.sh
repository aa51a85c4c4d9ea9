#!/usr/bin/env bash
# Fails when a source file under runner/ (any subfolder; the unit tests,
# *_test.cpp, left out) is over 450 lines, or holds a function over 80 lines,
# and names each one. Before that it checks its own measure on a few made-up
# sources, so a change that blinds it fails here too.
#
# How it measures:
# - A file's size is its number of lines, as `wc -l` counts them.
# - A function's size runs from the line of its opening brace to the line of
#   its closing brace, both counted: a body on one line is 1.
# - Functions are found by a brace matcher, not a compiler. Comments, string
#   and character literals (raw strings too) and preprocessor lines are
#   blanked first, so a brace in them counts for nothing. Each remaining `{`
#   is matched with its `}`; it opens a function body when the text before it
#   (back to the previous `;`, `{` or `}`, with balanced (), [] and {}
#   groups such as brace initialisers taken whole) ends with a parameter list
#   `)` followed only by qualifiers (const, noexcept, override, final,
#   mutable, &, &&, a trailing `-> type`) or a constructor's initialiser
#   list, or with a lambda's capture `]`. Bodies of if, for, while, switch,
#   catch, class, namespace and the like are not functions. Lambdas and local
#   classes' functions are measured on their own as well as inside the
#   function that holds them.
#
# Usage: .ci/steps/room_sizes.sh [folder]   (default: runner)
#        .ci/steps/room_sizes.sh --self-test
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 - "${1:-runner}" <<'PY'
import pathlib
import re
import sys

MAX_FILE_LINES = 450
MAX_FUNCTION_LINES = 80

CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof",
           "decltype", "noexcept", "requires", "static_assert", "co_return"}
QUALIFIER = re.compile(r"(?:\s*(?:const|volatile|noexcept(?:\(\))?|override|final|mutable|&&|&|try))*\s*"
                       r"(?:->\s*[^;(){}]*?)?\s*$")
INIT_ITEM = r"\s*[A-Za-z_][\w:<>, ]*?\s*(?:\(\)|\{\})\s*"
INIT_LIST = re.compile(r"\)(?:\s*(?:noexcept(?:\(\))?|try))*\s*:(?:" + INIT_ITEM + r",)*" + INIT_ITEM + r"$")


PREPROCESSOR = re.compile(r"[ \t]*#")


def starts_character(text, i):
    """Whether the ' at `i` opens a character literal, not a digit separator
    (1'000) that follows a number."""
    word = re.search(r"\w+$", text[max(0, i - 8):i])
    return word is None or word.group(0) in ("u8", "u", "U", "L")


def blank(text):
    """Replaces comments, literals and preprocessor lines with spaces, keeping
    every newline so that line numbers stay."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and PREPROCESSOR.match(text, i):
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        if c == "\n":
            out.append(c)
            i += 1
            line_start = True
            continue
        if c not in " \t":
            line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(', text[i:i + 40])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            j = text.find(close, i + raw.end())
            j = n if j < 0 else j + len(close)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
            continue
        if c == '"' or (c == "'" and starts_character(text, i)):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
            continue
        out.append(c)
        i += 1
    return "".join(out)


OPEN = {")": "(", "]": "[", "}": "{"}


def head_before(code, brace, closing_of):
    """The text between the previous ; { or } and the brace at `brace`, with
    balanced groups collapsed to their brackets ("()", "[]", "{}")."""
    parts = []
    i = brace - 1
    while i >= 0:
        c = code[i]
        if c == ";" or c == "{":
            break
        if c == "}":
            # A brace initialiser is followed by `,` or by the body's `{`;
            # a `}` followed by anything else ends the statement before.
            after = code[i + 1:brace].strip()
            if after and not after.startswith(","):
                break
            opener = closing_of.get(i)
            if opener is None:
                break
            parts.append("{}")
            i = opener - 1
            continue
        if c in ")]":
            depth = 0
            j = i
            while j >= 0:
                if code[j] in ")]}":
                    depth += 1
                elif code[j] in "([{":
                    depth -= 1
                    if depth == 0:
                        break
                j -= 1
            parts.append(OPEN[c] + c)
            i = j - 1
            continue
        parts.append(c)
        i -= 1
    return "".join(reversed(parts))


def is_function_head(head):
    text = " ".join(head.split())
    if not text:
        return False
    if re.search(r"\]\s*(?:mutable\s*)?(?:->\s*[^;(){}]*)?$", text) and "[]" in text:
        return True  # a lambda without a parameter list
    m = re.search(r"\)" + QUALIFIER.pattern, text)
    if not m and not INIT_LIST.search(text):
        return False
    # The parameter list's name: the word before the last "()" that the
    # qualifiers or the initialiser list follow.
    before = text[:m.start()] if m else text[:INIT_LIST.search(text).start()]
    if before.endswith("("):
        before = before[:-1]
    words = re.findall(r"[A-Za-z_]\w*|\S", before)
    if not words:
        return False
    last = words[-1]
    if last in CONTROL:
        return False
    if last == ">" and re.search(r"\bstatic_cast|\bdynamic_cast|\bconst_cast|\breinterpret_cast", before):
        return False
    return last.isidentifier() or last in ("]", ">", ")")


def functions(text):
    """(first line, last line) of every function body in `text`."""
    code = blank(text)
    stack = []
    closing_of = {}
    pairs = []
    for i, c in enumerate(code):
        if c == "{":
            stack.append(i)
        elif c == "}" and stack:
            opener = stack.pop()
            closing_of[i] = opener
            pairs.append((opener, i))
    found = []
    line_at = [0] * (len(code) + 1)
    line = 1
    for i, c in enumerate(code):
        line_at[i] = line
        if c == "\n":
            line += 1
    for opener, closer in sorted(pairs):
        if is_function_head(head_before(code, opener, closing_of)):
            found.append((line_at[opener], line_at[closer]))
    return found


def check(paths, root):
    problems = []
    for path in paths:
        text = path.read_text(encoding="utf-8", errors="replace")
        lines = text.count("\n") + (0 if text.endswith("\n") or not text else 1)
        name = path.relative_to(root) if root else path
        if lines > MAX_FILE_LINES:
            problems.append(f"{name}: {lines} lines (at most {MAX_FILE_LINES})")
        for first, last in functions(text):
            size = last - first + 1
            if size > MAX_FUNCTION_LINES:
                problems.append(f"{name}:{first}: a function of {size} lines (at most {MAX_FUNCTION_LINES})")
    return problems


def self_test():
    body = lambda n: "{\n" + "  x();\n" * (n - 2) + "}\n"
    cases = [
        # (source, sizes of the functions found)
        ("void f() " + body(80), [80]),
        ("int Type::f(int a) const noexcept " + body(81), [81]),
        ("auto f() -> std::string " + body(5), [5]),
        ("Run::Run(int a) : a_(a), b_{a, 2}, c_() " + body(6), [6]),
        ("void f() {\n  if (x) {\n  }\n  for (;;) {\n  }\n  auto l = [&](int y) {\n"
         "    return y;\n  };\n  auto m = [this] {\n  };\n}\n", [11, 3, 2]),
        ("class C {\n public:\n  void g() {}\n  int h() const { return 1; }\n};\n", [1, 1]),
        ("namespace n {\nstruct S { int a; };\nconst int t[] = {1, 2};\n}\n", []),
        ('void f() {\n  const char* s = "}}}{";\n  // }\n  /* { */\n  char c = \'{\';\n'
         '  auto r = R"x(})x";\n}\n', [7]),
        ("#define OPEN {\nvoid f() {\n  switch (x) {\n    case 1: {\n    }\n  }\n}\n", [6]),
        ("void f() {\n  int n = 1'000;\n  try {\n  } catch (const E& e) {\n  }\n}\n", [6]),
        ("void f() {\n  while (a) {\n  }\n} // {\nvoid g()\n{\n}\n", [4, 2]),
    ]
    failed = 0
    for source, expected in cases:
        got = sorted((last - first + 1 for first, last in functions(source)), reverse=True)
        if got != sorted(expected, reverse=True):
            failed += 1
            print(f"self-test: found {got}, expected {sorted(expected, reverse=True)} in:\n{source}")
    return failed == 0


if not self_test():
    sys.exit(1)
if sys.argv[1] == "--self-test":
    print("room sizes: self-test passed")
    sys.exit(0)

folder = pathlib.Path(sys.argv[1])
paths = sorted(p for p in folder.rglob("*") if p.suffix in (".cpp", ".hpp") and not p.stem.endswith("_test"))
problems = check(paths, None)
for problem in problems:
    print(problem)
if problems:
    print(f"room sizes: {len(problems)} over the limits in {folder}/ "
          f"(files at most {MAX_FILE_LINES} lines, functions at most {MAX_FUNCTION_LINES})")
    sys.exit(1)
print(f"room sizes: the {len(paths)} files of {folder}/ are within {MAX_FILE_LINES} lines, "
      f"their functions within {MAX_FUNCTION_LINES}")
PY
