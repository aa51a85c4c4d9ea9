#!/usr/bin/env python3
"""Runs clang-tidy over translation units, skipping those already found clean.

The units are those the build compiles: a source of a target built in unity
batches is checked inside its batch (CMake's unity_<n>_cxx.cxx, which
includes the target's sources by absolute path), so the standard and
GoogleTest headers are parsed once per batch instead of once per source. The
header filter of .clang-tidy covers the project's .cpp files as well as its
headers, so a finding in a source of a batch is reported at its line, and a
NOLINT there counts as in a unit of its own. Each batch is checked as a copy
(BUILD_DIR/tidy-batches/) whose include lines carry a NOLINT for
bugprone-suspicious-include, the one check that a batch's own lines meet,
and with the configuration of its sources' folder (kiv/.clang-tidy and the
other narrowing files apply to a batch of their folder as to a source).
Sources of one batch under different .clang-tidy files make one copy each.

A unit is clean when clang-tidy reported nothing for exactly the same input:
the same clang-tidy, the same .clang-tidy files, the same compile command and
the same preprocessed text (comments kept, so NOLINT markers count). Clean
units are remembered in a cache folder outside the clone, so a second run on
an unchanged tree only preprocesses. Units with findings are never cached.

Usage: clang_tidy_cached.py BUILD_DIR JOBS
(every unit of BUILD_DIR/compile_commands.json whose source lies in the clone
outside its build folders, and every unity batch of BUILD_DIR)
Environment: KIV_TIDY_CACHE_DIR (default ${XDG_CACHE_HOME:-~/.cache}/kiv-clang-tidy).
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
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


UNITY_FILE = re.compile(r"/CMakeFiles/([^/]+)\.dir/Unity/unity_(\d+)_cxx\.cxx$")
UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"\s*$')


def config_folder(source, root):
    """The folder of the .clang-tidy file that governs `source`."""
    folder = os.path.dirname(source)
    while folder != root and not os.path.exists(os.path.join(folder, ".clang-tidy")):
        folder = os.path.dirname(folder)
    return folder


class Batches:
    """Copies of CMake's unity batches for clang-tidy, with their compile commands."""

    def __init__(self, build_dir, root):
        self.root = root
        self.folder = os.path.join(os.path.abspath(build_dir), "tidy-batches")
        shutil.rmtree(self.folder, ignore_errors=True)  # no copy of a batch that is gone
        os.makedirs(self.folder)
        self.entries = []
        self.sources = {}  # batch copy -> the sources it includes
        self.configs = {}  # batch copy -> the configuration file it is checked with
        self.config_files = {}  # config folder -> its effective configuration, dumped

    def config_file(self, folder, source):
        if folder not in self.config_files:
            dumped = subprocess.run([CLANG_TIDY, "--dump-config", source], capture_output=True,
                                    text=True, check=True).stdout
            name = os.path.relpath(folder, self.root).replace("/", "_").replace(".", "root")
            path = os.path.join(self.folder, "config." + name + ".yaml")
            with open(path, "w") as f:
                f.write(dumped)
            self.config_files[folder] = path
        return self.config_files[folder]

    def add(self, entry):
        match = UNITY_FILE.search(entry["file"])
        with open(entry["file"]) as f:
            includes = [m.group(1) for m in map(UNITY_INCLUDE.match, f) if m]
        if not includes:
            raise SystemExit(f"no sources found in the unity batch {entry['file']}")
        groups = {}
        for source in includes:
            if not source.startswith(self.root + "/"):
                raise SystemExit(f"{entry['file']} includes {source}, outside the clone")
            groups.setdefault(config_folder(source, self.root), []).append(source)
        for index, (folder, sources) in enumerate(sorted(groups.items())):
            name = f"{match.group(1)}.unity_{match.group(2)}"
            if len(groups) > 1:
                name += f".{index}"
            copy = os.path.join(self.folder, name + ".cpp")
            text = "// A unity batch of " + match.group(1) + " for clang-tidy.\n" + "".join(
                f'#include "{s}"  // NOLINT(bugprone-suspicious-include)\n' for s in sources)
            with open(copy, "w") as f:
                f.write(text)
            batch = dict(entry)
            batch["file"] = copy
            batch["command"] = entry["command"].replace(entry["file"], copy)
            self.entries.append(batch)
            self.sources[copy] = sources
            self.configs[copy] = self.config_file(folder, sources[0])

    def write_database(self):
        with open(os.path.join(self.folder, "compile_commands.json"), "w") as f:
            json.dump(self.entries, f, indent=1)


def check(entry, build_dir, root, base, cache, config=None):
    source = entry["file"]
    key = unit_key(entry, root, base)
    marker = os.path.join(cache, key) if key else None
    if marker and os.path.exists(marker):
        return source, True, "", True
    command = [CLANG_TIDY, "-p", build_dir, "--quiet", source]
    if config:
        command.insert(1, "--config-file=" + config)
    result = subprocess.run(command, capture_output=True, text=True)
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
    batches = Batches(build_dir, root)
    for f in sorted(entries):
        if f.startswith(os.path.abspath(build_dir) + "/") and UNITY_FILE.search(f):
            batches.add(entries[f])
    batches.write_database()
    base = config_digest(root)
    cache = cache_dir()
    failed = 0
    cached = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        # The batches first: they take longest, and a long unit last would
        # leave a core idle at the end.
        futures = [pool.submit(check, b, batches.folder, root, base, cache, batches.configs[b["file"]])
                   for b in batches.entries]
        futures += [pool.submit(check, entries[f], build_dir, root, base, cache) for f in files]
        for future in concurrent.futures.as_completed(futures):
            source, clean, text, hit = future.result()
            cached += hit
            if not clean:
                failed += 1
                if source in batches.sources:
                    print("---- " + os.path.relpath(source, root) + ", a batch of " +
                          ", ".join(os.path.relpath(s, root) for s in batches.sources[source]))
                else:
                    print("---- " + os.path.relpath(source, root))
                print(text.strip())
    checked = len(set(files).union(*batches.sources.values()))
    print(f"clang-tidy: {len(files) + len(batches.entries)} units ({len(batches.entries)} unity "
          f"batches) of {checked} sources, {cached} unchanged since a clean run "
          f"(cache: {cache}), {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
