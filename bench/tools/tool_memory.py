#!/usr/bin/env python3
"""Memory of the app across tool visits: the built program, driven headless, opens every tool
ten times (its description put away, the tool switched on where it has a switch, left running
for a second, then back to the menu) and reads its resident memory after each round.

usage: tool_memory.py PATH_TO_GHOSTHUNT [ROUNDS [SCENE...]]  (only those tools when named)
Prints the resident memory after each round; exits 1 when the last round is above LIMIT_MB or
more than GROWTH above the first round (a tool's clips or pictures are kept after its scene)."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from driven_app import App, sign_up  # noqa: E402

LIMIT_MB = 150.0
GROWTH = 1.05
TOOLS = [  # (menu button, scene, has a power button)
    ("Spirit Box", "SpiritBoxScene", True),
    ("Word Generator", "WordGeneratorScene", True),
    ("Cat Ball", "CatBallScene", True),
    ("Portal", "PortalScene", False),
    ("Camera View", "CameraScene", False),
    ("Dowsing Rods", "SquareDowsingRodsVingette", False),
    ("Rod Test Rig", "DowsingRodTestScene", False),
]


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def visit(app, label, scene, powered):
    app.tap({"text": label})
    app.until(f"the {scene}", lambda: scene in app.scenes())
    app.until("the loading cover to go", lambda: "LoadingOverlay" not in str(app.ok(cmd="tree")))
    if app.active(f"{scene}/Screen/Description/Card"):
        app.tap(f"{scene}/Screen/Description/DontShow")
    if powered:
        app.tap(f"{scene}/Screen/Tool/PowerButton")
    app.wait(1.0)
    app.tap(f"{scene}/Screen/TopBar/Back")
    app.until("the menu", lambda: app.scenes() == ["Persistent", "MenuScene"])


def main():
    program = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    tools = [t for t in TOOLS if not sys.argv[3:] or t[1] in sys.argv[3:]]
    work = tempfile.mkdtemp(prefix="gh-memory-")
    app = App(program, os.path.join(work, "data"), "--camera", "lavfi:testsrc", "--grant-all")
    try:
        sign_up(app, "Casper", "casper@example.com", "friendly-ghost")
        print(f"signed in: {resident_mb(app.proc.pid):.1f} MB")
        after = []
        for n in range(rounds):
            for label, scene, powered in tools:
                visit(app, label, scene, powered)
            after.append(resident_mb(app.proc.pid))
            print(f"round {n + 1}: {after[-1]:.1f} MB")
    finally:
        app.quit()
        shutil.rmtree(work, ignore_errors=True)
    first, last = after[0], after[-1]
    print(f"first round {first:.1f} MB, last {last:.1f} MB ({last / first:.3f} of the first)")
    ok = last < LIMIT_MB and last <= first * GROWTH
    print("within the limits" if ok else f"over the limits ({LIMIT_MB} MB, {GROWTH} of the first)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
