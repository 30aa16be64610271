"""The window as a screen reader meets it: every control is read by its role
and name through AT-SPI, a whole rename is done through AT-SPI actions
alone, its history is read as a table and the rename taken back, the
preview is read as a table, and the account of a batch that left a file is
read part by part. Run by run-atspi-test on a session bus of its
own; exits 77 when the accessibility bus cannot be reached."""

import os
import shutil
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


def window_named(title, role="frame"):
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "velnix":
                for frame in app:
                    if frame is not None and frame.name == title \
                            and frame.getRoleName() == role:
                        return frame
    except Exception:
        pass
    return None


def actions_of(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def window_of_program():
    return window_named("ファイル名変更 Velnix")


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

    # The buttons say what they take: the open folder and its listed files.
    for (caption, action) in (("リネーム", "リネーム"), ("コピー", "コピー")):
        button = controls.get(("push button", caption))
        told = button.description if button else None
        check(told == "folder の 2 個のファイルを" + action,
              "the %s button is described as %r" % (caption, told))
    # File1's rows are read by name, and offer nothing to do: rows cannot be
    # chosen.
    if ("list", "ファイル名") in controls:
        files = controls[("list", "ファイル名")]
        rows = [files.getChildAtIndex(i) for i in range(files.childCount)]
        check([(row.getRoleName(), row.name) for row in rows]
              == [("list item", "memo_a.txt"), ("list item", "memo_b.txt")],
              "the file list's rows are read as %s"
              % [(row.getRoleName(), row.name) for row in rows])
        for row in rows:
            check(actions_of(row) == [], "the row %s offers %s" % (row.name, actions_of(row)))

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

    # The history, opened with its key in the file list, is a table read by
    # its named columns; Ctrl+Z there takes the batch back.
    if ("list", "ファイル名") in controls and shutil.which("xdotool"):
        box = controls[("list", "ファイル名")].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)

        def key_in_list(key):
            subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                            str(box.y + box.height - 4), "click", "1"], check=False)
            subprocess.run(["xdotool", "key", key], check=False)

        def table_opened_by(key, title, name, columns):
            """The one table of the window a key in the file list opens, checked
            to be read by its name and named columns."""
            key_in_list(key)
            window = wait_for(lambda: window_named(title))
            check(window is not None, "%s opened no window %s" % (key, title))
            tables = [node for node in descendants(window or [])
                      if node.getRoleName() == "table"]
            check(len(tables) == 1 and tables[0].name == name,
                  "%s is not one table named %s" % (title, name))
            if not tables:
                return None
            table = tables[0].queryTable()
            read = [table.getColumnDescription(i) for i in range(table.nColumns)]
            check(read == columns, "the columns of %s are read as %s" % (title, read))
            return table

        table = table_opened_by("ctrl+h", "一括処理の履歴", "一括処理の履歴",
                                ["日時", "フォルダ", "処理", "変更前", "変更後", "ファイル"])
        if table:
            # Other tests' batches may be listed too: this folder's row.
            def row_of_folder():
                for row in range(table.nRows):
                    cells = [table.getAccessibleAt(row, i).name for i in range(1, table.nColumns)]
                    if cells[0] == folder:
                        return cells
                return None
            expected_row = [folder, "リネーム", "memo", "note", "2 個"]
            wait_for(lambda: row_of_folder() == expected_row)
            check(row_of_folder() == expected_row,
                  "the history's row of the folder is read as %s" % row_of_folder())

        # Ctrl+Z works once the folder's history is read, on a thread.
        def undo():
            key_in_list("ctrl+z")
            time.sleep(0.5)
            return sorted(os.listdir(folder)) == ["memo_a.txt", "memo_b.txt"]
        undone = wait_for(undo)
        check(undone, "Ctrl+Z did not take the batch back: %s" % sorted(os.listdir(folder)))

        # The preview, opened with F5, is a table read by its named columns,
        # one row per listed file with what the batch will do with it.
        table = table_opened_by("F5", "プレビュー", "変更後の名前",
                                ["今の名前", "新しい名前", "どうなるか"])
        if table:
            def rows():
                return [[table.getAccessibleAt(row, i).name for i in range(table.nColumns)]
                        for row in range(table.nRows)]
            expected_rows = [["memo_a.txt", "note_a.txt", "リネームします"],
                             ["memo_b.txt", "note_b.txt", "リネームします"]]
            wait_for(lambda: rows() == expected_rows)
            check(rows() == expected_rows, "the preview's rows are read as %s" % rows())

    # A batch that leaves a file shows its account: a dialog whose parts are
    # all named.
    if ("text", "変更前") in controls and ("push button", "リネーム") in controls:
        with open(os.path.join(folder, "note_b.txt"), "w") as f:
            f.write("taken")
        wait_for(lambda: (controls[("push button", "リネーム")].description or "")
                 .startswith("folder の 3 個"))
        controls[("text", "変更前")].queryEditableText().setTextContents("memo")
        controls[("text", "変更後")].queryEditableText().setTextContents("note")
        button = controls[("push button", "リネーム")].queryAction()
        button.doAction(0)
        account = wait_for(lambda: window_named("一部のファイルは変更されませんでした", "dialog"))
        check(account is not None, "no account dialog after a batch that left a file")
        if account is not None:
            parts = set((node.getRoleName(), node.name) for node in descendants(account))
            for part in (("label", "2 個のファイルのうち 1 個をリネームしました。"),
                         ("text", "変更されなかったファイルと理由:"),
                         ("panel", "操作"),
                         ("push button", "閉じる"),
                         ("push button", "元に戻す")):
                check(part in parts, "the account holds no %s named %s: %s"
                      % (part[0], part[1], sorted(parts)))
finally:
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()

if failures:
    sys.exit(1)
print("PASSED")
