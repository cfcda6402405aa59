#!/usr/bin/env python3
"""scripts/folder-deps.py on small trees that each hold one kind of fault, then on this tree.

  folder_deps_test.py SCRIPT SOURCE_ROOT
"""

import os
import subprocess
import sys
import tempfile

# (name, files {path: text}, whether the check passes, a text its report must hold)
CASES = [
    ("downward arrows pass",
     {"platform/ui/Button.h": '#include "platform/core/Log.h"\n',
      "platform/core/Log.h": "",
      "platform/ui/CMakeLists.txt": "add_library(gh_ui Button.cpp)\n"
                                    "target_link_libraries(gh_ui PUBLIC gh_core)\n",
      "platform/core/CMakeLists.txt": "add_library(gh_core Log.cpp)\n"},
     True, "platform/ui -> platform/core"),
    ("an upward include fails",
     {"platform/core/Log.cpp": '#include "platform/ui/Button.h"\n',
      "platform/ui/Button.h": ""},
     False, "upward: platform/core -> platform/ui (platform/core/Log.cpp includes"),
    ("an upward link fails",
     {"platform/core/CMakeLists.txt": "add_library(gh_core Log.cpp)\n"
                                      "target_link_libraries(gh_core\n  PUBLIC gh_ui)\n",
      "platform/ui/CMakeLists.txt": "add_library(gh_ui Button.cpp)\n"},
     False, "upward: platform/core -> platform/ui (platform/core/CMakeLists.txt links"),
    ("folders of one layer that depend on each other fail",
     {"app/A.h": '#include "stories/B.h"\n', "stories/B.h": '#include "app/A.h"\n'},
     False, "depend on each other: app, stories"),
    ("a loop round three folders fails",
     {"app/A.h": '#include "stories/B.h"\n', "stories/B.h": '#include "accounts/C.h"\n',
      "accounts/C.h": '#include "app/A.h"\n'},
     False, "depend on each other: accounts, app, stories"),
    ("a folder with no layer fails",
     {"gadgets/G.cpp": '#include "platform/core/Log.h"\n', "platform/core/Log.h": ""},
     False, "folder gadgets has no place in the layer order"),
    ("an include of a file made at build time is not an arrow",
     {"platform/core/Log.cpp": '#include "platform/ui/Generated.h"\n'},
     True, "platform/core -> (nothing)"),
]


def run(script, root, *extra):
    return subprocess.run([sys.executable, script, "--root", root, *extra],
                          capture_output=True, text=True)


def main():
    script, source_root = sys.argv[1], sys.argv[2]
    failures = []
    for name, files, passes, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            result = run(script, root)
            report = result.stdout + result.stderr
            if (result.returncode == 0) != passes or expected not in report:
                failures.append(f"{name}: exit {result.returncode}, report:\n{report}")
    dot = run(script, source_root, "--dot")
    if not dot.stdout.startswith("digraph folders {") or '"platform/ui" -> "platform/core"' \
            not in dot.stdout:
        failures.append(f"the Graphviz picture of this tree is not drawn:\n{dot.stdout}")
    tree = run(script, source_root)
    if tree.returncode != 0:
        failures.append(f"this tree's folders break the layer order:\n{tree.stderr}")
    print(tree.stdout, end="")
    for failure in failures:
        print(f"FAIL {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
