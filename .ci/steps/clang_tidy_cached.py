#!/usr/bin/env python3
"""Runs clang-tidy over translation units, skipping those already found clean.

A unit is clean when clang-tidy reported nothing for exactly the same input:
the same clang-tidy, the same .clang-tidy files, the same compile command and
the same preprocessed text (comments kept, so NOLINT markers count). Clean
units are remembered in a cache folder outside the clone, so a second run on
an unchanged tree only preprocesses. Units with findings are never cached.

Usage: clang_tidy_cached.py BUILD_DIR JOBS
(every unit of BUILD_DIR/compile_commands.json whose source lies in the clone
outside its build folders)
Environment: KIV_TIDY_CACHE_DIR (default ${XDG_CACHE_HOME:-~/.cache}/kiv-clang-tidy).
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

CLANG_TIDY = "clang-tidy-14"


def cache_dir():
    configured = os.environ.get("KIV_TIDY_CACHE_DIR")
    if configured:
        return configured
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "kiv-clang-tidy")


def config_digest(root):
    """The version of clang-tidy and every .clang-tidy file of the tree."""
    digest = hashlib.sha256()
    digest.update(subprocess.run([CLANG_TIDY, "--version"], capture_output=True, check=True).stdout)
    files = subprocess.run(["git", "ls-files", "*.clang-tidy", ".clang-tidy"], cwd=root,
                           capture_output=True, text=True, check=True).stdout.split()
    for name in sorted(files):
        digest.update(name.encode())
        with open(os.path.join(root, name), "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()


def preprocess_command(entry):
    """The unit's compile command turned into one that preprocesses it."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg in ("-c",):
            continue
        out.append(arg)
    return out + ["-E", "-C", "-o", "-"]


def unit_key(entry, root, base):
    """The cache key of one unit, or None when it cannot be preprocessed."""
    command = preprocess_command(entry)
    result = subprocess.run(command, cwd=entry["directory"], capture_output=True)
    if result.returncode != 0:
        return None
    digest = hashlib.sha256(base.encode())
    # Paths under the clone are hashed relative to it, so that clones in
    # different folders share the cache.
    digest.update(" ".join(command).replace(root, "<root>").encode())
    digest.update(result.stdout.replace(root.encode(), b"<root>"))
    return digest.hexdigest()


def check(entry, build_dir, root, base, cache):
    source = entry["file"]
    key = unit_key(entry, root, base)
    marker = os.path.join(cache, key) if key else None
    if marker and os.path.exists(marker):
        return source, True, "", True
    result = subprocess.run([CLANG_TIDY, "-p", build_dir, "--quiet", source],
                            capture_output=True, text=True)
    text = result.stdout + result.stderr
    # clang-tidy's own chatter, not findings.
    text = "\n".join(line for line in text.splitlines()
                     if not re.match(r"^\d+ warnings? (and \d+ errors? )?generated\.$", line)
                     and not line.startswith("Suppressed ")
                     and not line.startswith("Use -header-filter")
                     and not line.startswith("Error while processing"))
    clean = result.returncode == 0 and "warning:" not in text and "error:" not in text
    if clean and marker:
        os.makedirs(cache, exist_ok=True)
        tmp = marker + ".tmp." + str(os.getpid())
        with open(tmp, "w") as f:
            f.write(os.path.relpath(source, root) + "\n")
        os.replace(tmp, marker)
    return source, clean, text, False


def main():
    build_dir, jobs = sys.argv[1], int(sys.argv[2])
    root = os.getcwd()
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = {}
        for entry in json.load(f):
            # The first command of a source compiled by several targets, as
            # clang-tidy itself takes it.
            entries.setdefault(entry["file"], entry)
    ours = re.compile("^" + re.escape(root) + "/(?!build[^/]*/)")
    files = sorted(f for f in entries if ours.match(f))
    base = config_digest(root)
    cache = cache_dir()
    failed = 0
    cached = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(check, entries[f], build_dir, root, base, cache) for f in files]
        for future in concurrent.futures.as_completed(futures):
            source, clean, text, hit = future.result()
            cached += hit
            if not clean:
                failed += 1
                print("---- " + os.path.relpath(source, root))
                print(text.strip())
    print(f"clang-tidy: {len(files)} units, {cached} unchanged since a clean run (cache: {cache}), "
          f"{failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
