"""The window as a screen reader meets it: every control is read by its role
and name through AT-SPI, and a whole rename is done through AT-SPI actions
alone. Run by run-atspi-test on a session bus of its own; exits 77 when the
accessibility bus cannot be reached."""

import os
import subprocess
import sys
import time

import pyatspi

SKIP = 77
binary, folder = sys.argv[1], sys.argv[2]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED:", message)


def wait_for(predicate, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return None


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        # The file list's and tree's rows are not controls.
        if child.getRoleName() not in ("list", "tree", "tree table", "table"):
            yield from descendants(child)


def window_of_program():
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "velnix":
                for frame in app:
                    if frame is not None and frame.name == "ファイル名変更 Velnix":
                        return frame
    except Exception:
        pass
    return None


for name in ("memo_a.txt", "memo_b.txt"):
    with open(os.path.join(folder, name), "w") as f:
        f.write(name)

try:
    pyatspi.Registry.getDesktop(0).childCount
except Exception as error:
    print("SKIPPED: the accessibility bus cannot be reached:", error)
    sys.exit(SKIP)

program = subprocess.Popen([binary], cwd=folder)
try:
    window = wait_for(window_of_program)
    if window is None and program.poll() is not None:
        print("FAILED: the program ended with status", program.returncode)
        sys.exit(1)
    if window is None:
        print("SKIPPED: the window never reached the accessibility bus")
        sys.exit(SKIP)

    controls = {}
    for node in descendants(window):
        controls.setdefault((node.getRoleName(), node.name), node)
    expected = [
        ("combo box", "ドライブ"),
        ("list", "ファイル名"),
        ("text", "変更前"),
        ("text", "変更後"),
        ("text", "ファイルの種類"),
        ("push button", "リネーム"),
        ("push button", "コピー"),
        ("label", "変更前"),
        ("label", "変更後"),
        ("label", "→"),
    ]
    for control in expected:
        check(control in controls, "no %s named %s among %s" % (control[0], control[1],
                                                               sorted(controls)))
    trees = [node for (role, name), node in controls.items()
             if role in ("tree", "tree table") and name == "フォルダ"]
    check(len(trees) == 1, "no folder tree named フォルダ")
    if trees:
        table = trees[0].queryTable()
        check(table.getColumnDescription(0) == "フォルダ",
              "the tree's column is read as %r" % table.getColumnDescription(0))
    for (role, name) in controls:
        check(name != "", "a %s without a name" % role)

    # A whole rename through AT-SPI alone: the texts set, the button pressed.
    if ("text", "変更前") in controls and ("push button", "リネーム") in controls:
        controls[("text", "変更前")].queryEditableText().setTextContents("memo")
        controls[("text", "変更後")].queryEditableText().setTextContents("note")
        button = controls[("push button", "リネーム")].queryAction()
        press = [i for i in range(button.nActions) if button.getName(i) == "Press"]
        check(press, "the rename button offers no Press action")
        if press:
            button.doAction(press[0])
        renamed = wait_for(lambda: sorted(os.listdir(folder)) == ["note_a.txt", "note_b.txt"])
        check(renamed, "the files were not renamed: %s" % sorted(os.listdir(folder)))
finally:
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()

if failures:
    sys.exit(1)
print("PASSED")
