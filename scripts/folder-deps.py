#!/usr/bin/env python3
"""The dependency picture of the source folders, and its check.

Reads every source file's `#include "..."` lines and every CMake file's target links, and
derives which folder depends on which. Prints the picture (text, or Graphviz with --dot) and
exits with status 1 when an arrow points upward against the layer order below, when two
folders depend on each other (directly or round a longer loop), or when a folder has no place
in the layer order. Arrows named in ALLOWED are shown but do not fail the check, each with the
issue it waits for; an allowed arrow that is no longer there fails too, so the list stays true.

  scripts/folder-deps.py [--root DIR] [--dot]
"""

import argparse
import os
import re
import sys
from collections import defaultdict

# The layers, lowest first. A folder may depend on folders of its own layer or of a layer
# below; a folder not listed belongs to the listed folder that is its longest prefix.
LAYERS = [
    ["platform/core"],
    ["platform/text", "platform/device", "platform/audio", "platform/board"],
    ["platform/ui", "platform/speech", "platform/record"],
    ["platform/render", "platform/media", "platform/dialogs", "platform/access"],
    ["board"],
    ["board/client", "board/server", "board/postgres"],
    ["notify", "stories/records"],
    ["app", "tools", "permissions", "accounts", "stories"],
    ["moderation"],
    ["tools/spiritbox", "tools/wordgen", "tools/rods", "tools/catball", "tools/portal",
     "tools/camera"],
    ["hunts"],
    ["assets"],
    ["main"],
    ["tests", "bench", "fuzz"],
]

# Arrows that break the order today, each with the issue that removes it.
ALLOWED = {
}

SOURCE_EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".c", ".in")
SKIPPED_DIRS = {".git", "build", "scenes", "docs", "packaging", "scripts", "cmake", "__pycache__"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
COMMAND = re.compile(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(")
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE"}


def rank_of():
    ranks = {}
    for rank, folders in enumerate(LAYERS):
        for folder in folders:
            ranks[folder] = rank
    return ranks


RANKS = rank_of()


def folder_of(path):
    """The listed folder a relative path (of a file's directory) belongs to, or None."""
    parts = path.split("/")
    for n in range(len(parts), 0, -1):
        prefix = "/".join(parts[:n])
        if prefix in RANKS:
            return prefix
    return None


def source_dirs(root):
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)
        dirs[:] = sorted(d for d in dirs
                         if d not in SKIPPED_DIRS and not d.startswith(("build", ".")))
        if rel == ".":
            continue
        yield rel.replace(os.sep, "/"), files


def cmake_calls(text):
    """(command, arguments) of every command call in a CMake file's text."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in COMMAND.finditer(text):
        depth, i = 1, match.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        yield match.group(1).lower(), text[match.end():i - 1].split()


def collect(root):
    """Arrows {(from, to): [evidence]} and the folders that hold no place in LAYERS."""
    arrows = defaultdict(list)
    unplaced = set()
    target_folder = {}
    links = []  # (folder of the CMake file, target, libraries)
    for rel, files in source_dirs(root):
        folder = folder_of(rel)
        for name in sorted(files):
            path = os.path.join(root, rel, name)
            if name.endswith(SOURCE_EXTENSIONS):
                if folder is None:
                    unplaced.add(rel)
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    target = included if os.path.isfile(os.path.join(root, included)) else None
                    if target is None:
                        continue  # beside the file, or made at build time
                    to = folder_of(os.path.dirname(target))
                    if to is None:
                        unplaced.add(os.path.dirname(target))
                    elif to != folder:
                        arrows[(folder, to)].append(f"{rel}/{name} includes {included}")
            elif name == "CMakeLists.txt" or name.endswith(".cmake"):
                if folder is None:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for command, args in cmake_calls(text):
                    if not args:
                        continue
                    if command in ("add_library", "add_executable", "ghosthunt_test",
                                   "ghosthunt_asset_generator"):
                        target_folder[args[0]] = folder
                    if command == "target_link_libraries":
                        links.append((f"{rel}/{name}", args[0], args[1:]))
                    if command == "ghosthunt_asset_generator" and "LIBS" in args:
                        libs = args[args.index("LIBS") + 1:]
                        links.append((f"{rel}/{name}", args[0], libs))
    for where, target, libs in links:
        source = target_folder.get(target)
        if source is None:
            continue
        for lib in libs:
            to = target_folder.get(lib)
            if lib in LINK_KEYWORDS or to is None or to == source:
                continue
            arrows[(source, to)].append(f"{where} links {target} to {lib}")
    return arrows, unplaced


def loops(arrows):
    """Groups of two or more folders that reach each other (strongly connected components)."""
    graph = defaultdict(set)
    for a, b in arrows:
        graph[a].add(b)
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def print_text(arrows):
    by_source = defaultdict(list)
    for (a, b) in sorted(arrows):
        by_source[a].append(b)
    for rank in range(len(LAYERS) - 1, -1, -1):
        for folder in LAYERS[rank]:
            deps = sorted(by_source.get(folder, []), key=lambda f: (-RANKS[f], f))
            print(f"{folder} -> {', '.join(deps) if deps else '(nothing)'}")


def print_dot(arrows, bad):
    print("digraph folders {")
    print("  node [shape=box];  // each folder above the folders it depends on")
    for rank, folders in enumerate(LAYERS):
        names = " ".join(f'"{f}"' for f in folders)
        print(f"  {{ rank=same; {names} }}")
    for (a, b) in sorted(arrows):
        style = ' [color=red]' if (a, b) in bad else ''
        print(f'  "{a}" -> "{b}"{style};')
    print("}")


def check(arrows, unplaced):
    """The problems found, as lines for people, and the arrows they concern."""
    problems, bad = [], set()
    for folder in sorted(unplaced):
        problems.append(f"folder {folder} has no place in the layer order")
    for (a, b), evidence in sorted(arrows.items()):
        if RANKS[a] < RANKS[b] and (a, b) not in ALLOWED:
            bad.add((a, b))
            problems.append(f"upward: {a} -> {b} ({evidence[0]}"
                            + (f", and {len(evidence) - 1} more" if len(evidence) > 1 else "")
                            + ")")
    for group in loops(arrows):
        inside = [(a, b) for (a, b) in arrows if a in group and b in group]
        if all(pair in ALLOWED for pair in inside):
            continue
        bad.update(inside)
        detail = "; ".join(f"{a} -> {b} ({arrows[(a, b)][0]})" for a, b in sorted(inside))
        problems.append(f"depend on each other: {', '.join(group)}: {detail}")
    for pair, issue in sorted(ALLOWED.items()):
        if pair not in arrows:
            problems.append(f"allowed arrow {pair[0]} -> {pair[1]} ({issue}) is gone: "
                            "take it off the list")
    return problems, bad


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--dot", action="store_true", help="print the picture for Graphviz")
    args = parser.parse_args()
    arrows, unplaced = collect(os.path.abspath(args.root))
    problems, bad = check(arrows, unplaced)
    if args.dot:
        print_dot(arrows, bad)
    else:
        print_text(arrows)
        for (a, b), issue in sorted(ALLOWED.items()):
            if (a, b) in arrows:
                print(f"allowed for now: {a} -> {b} ({issue})")
    for problem in problems:
        print(f"folder-deps: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
