#!/usr/bin/python3
"""The real program on a desktop: Kestrune on a virtual display under a real
window manager (openbox), against the module simulator, driven by keyboard
and mouse through the X server (xdotool) and read back through the X server
(xprop) and the program's accessibility tree (AT-SPI), never through its
internals.

    desktop_smoke.py <folder of the built programs>

What it checks: the logon box is mapped and the topmost window within a few
seconds of the start; the technician logs on by keyboard; the workspace lists
"Engine" and "Dashboard" and selecting either enables Read (both connected);
Ctrl+D on Engine opens its document window, whose name the frame window's
title shows exactly (no display name appended); "Start monitoring" on the
demo's dashboard page puts a text into the main status bar's panel while it
runs and empties it again; Tools > Print with every table ticked prints the
report to a PDF file (the print dialog's file printer) whose FAULTS table has
no word running over another (pdftotext's word boxes); with an edit still open
in a dashboard spin box, Ctrl+D asks before the module is read again, No
being the button Enter presses (Enter keeps the document with its change,
marked "*"; Yes reads it again, unmarked; the question says that the module is
read again); a comment typed into Information > Comments and given up by Yes
to that question is gone from the memo and from the document saved afterwards
(File > Save proposes the module's name, "Engine.ecu"); a second data-log
recording into the same file asks before replacing the first ("Warning", No
the default; No records nothing into it); in the Calibration tab, "abc" and
"1e400" typed into the idle speed's cell are each refused with an "Input
Error" box and "950" typed after them is stored, the program running on and
the document marked "*"; with an edit still open again, the
document window's close button asks about the unsaved change (Enter keeps
the document, marked "*"; Yes closes it and the workspace below comes
forward), and File > Exit with a modified document asks too (No keeps the
program running; Yes ends it with code 0 and no sanitizer report). KESTRUNE_DESKTOP_SHOTS=folder saves pictures of the
screen on the way.

Every wait has a time limit; a missing tool is a failure, not a skip. Its own
X server, window manager, session bus and simulator are started here and
stopped at the end, whatever happens."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import struct
import time
import zlib

TOOLS = ["Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "dbus-daemon", "pdftotext"]


class SmokeFailure(Exception):
    pass


def log(text):
    print(text, flush=True)


def wait_for(what, probe, seconds, step=0.2):
    """Calls probe until it returns something true; fails after `seconds`."""
    end = time.monotonic() + seconds
    last = None
    while time.monotonic() < end:
        try:
            last = probe()
        except subprocess.SubprocessError:
            last = None
        if last:
            return last
        time.sleep(step)
    raise SmokeFailure(f"timed out after {seconds} s waiting for {what}")


class Desktop:
    """Xvfb, a session bus and openbox, each in a process group of its own."""

    def __init__(self, work):
        self.processes = []
        self.env = dict(os.environ)
        self.work = work

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def run(self, *args, timeout=10):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=timeout)

    def up(self):
        # A free display number, chosen by the server itself.
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                   pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        end = time.monotonic() + 20
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n") and time.monotonic() < end:
            try:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
            except BlockingIOError:
                time.sleep(0.05)
        os.close(read_end)
        if not number.strip().isdigit():
            raise SmokeFailure("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number.strip().decode()
        log(f"display {self.env['DISPLAY']}")

        # A session bus of its own, for the accessibility bus.
        read_end, write_end = os.pipe()
        self.start(["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"], pass_fds=[write_end],
                   env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as address:
            bus = address.readline().strip()
        if not bus:
            raise SmokeFailure("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus
        self.env.pop("AT_SPI_BUS_ADDRESS", None)

        self.start(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 20)

    def down(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(timeout=10)

    # ---- X server ---------------------------------------------------------

    def stacking(self):
        """The managed top-level windows, bottom to top."""
        out = self.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout
        return re.findall(r"0x[0-9a-f]+", out.split("#", 1)[1]) if "#" in out else []

    def title(self, window):
        result = self.run("xdotool", "getwindowname", window)
        return result.stdout.rstrip("\n") if result.returncode == 0 else None

    def viewable(self, window):
        return "IsViewable" in self.run("xwininfo", "-id", window).stdout

    def top_window(self):
        windows = [w for w in self.stacking() if self.viewable(w)]
        return windows[-1] if windows else None

    def key(self, window, *keys):
        self.run("xdotool", "windowactivate", "--sync", window, timeout=20)
        self.run("xdotool", "key", "--clearmodifiers", *keys)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "60", text, timeout=30)

    def screen(self):
        """The screen's picture now: width, height, RGB rows."""
        xwd = os.path.join(self.work, "screen.xwd")
        if self.run("xwd", "-root", "-silent", "-out", xwd, timeout=30).returncode != 0:
            raise SmokeFailure("xwd could not take the screen's picture")
        return read_xwd(xwd)

    def shot(self, name):
        """Saves the screen as name.png in KESTRUNE_DESKTOP_SHOTS, when set."""
        folder = os.environ.get("KESTRUNE_DESKTOP_SHOTS")
        if folder and shutil.which("xwd") is None:
            log("no pictures: xwd (package x11-apps) is missing")
        elif folder:
            os.makedirs(folder, exist_ok=True)
            write_png(*self.screen(), os.path.join(folder, name + ".png"))

    def click(self, x, y):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")


def read_xwd(xwd):
    """A picture of the screen as xwd writes it (true colour, 24 or 32 bits
    a pixel): width, height and rows of RGB bytes."""
    data = open(xwd, "rb").read()
    header = struct.unpack(">25I", data[:100])
    size, width, height = header[0], header[4], header[5]
    bits, line, colours = header[11], header[12], header[19]
    if bits not in (24, 32):
        raise SmokeFailure(f"screen picture with {bits} bits a pixel")
    step = bits // 8
    pixels = data[size + colours * 12:]
    big_endian = header[7] == 1
    rows = []
    for y in range(height):
        row = pixels[y * line:y * line + width * step]
        rgb = bytearray(width * 3)
        first = step - 3
        if big_endian:
            rgb[0::3], rgb[1::3], rgb[2::3] = row[first::step], row[first + 1::step], row[first + 2::step]
        else:
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::step], row[1::step], row[0::step]
        rows.append(bytes(rgb))
    return width, height, rows


def write_png(width, height, rows, png):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(png, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows), 6)))
        out.write(chunk(b"IEND", b""))


class Accessibility:
    """The program's accessibility tree, read over the AT-SPI bus."""

    def __init__(self, env, program_name):
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = env["DISPLAY"]
        try:
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi, GLib
        except (ImportError, ValueError) as missing:
            raise SmokeFailure(f"no accessibility client ({missing}; bash scripts/setup.sh installs it)")
        self.Atspi, self.GLib = Atspi, GLib
        Atspi.init()
        self.program_name = program_name

    def application(self):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == self.program_name:
                return app
        return None

    def find(self, predicate, limit=4000):
        """The first object of the program's tree for which predicate holds."""
        app = self.application()
        return None if app is None else self.find_below(app, predicate, limit)

    def find_below(self, root, predicate, limit=4000):
        """The first object below root (root included) for which predicate holds."""
        stack, seen = [root], 0
        while stack and seen < limit:
            node = stack.pop()
            seen += 1
            try:
                if predicate(node):
                    return node
                count = node.get_child_count()
                # Grids are many cells: only small ones are walked.
                if count > 300:
                    continue
                stack.extend(node.get_child_at_index(i) for i in reversed(range(count)))
            except Exception:  # an object that went away while walked
                continue
        return None

    def window(self, title):
        """The program's showing top-level window (dialog or frame) with that title."""
        app = self.application()
        if app is None:
            return None
        for i in range(app.get_child_count()):
            node = app.get_child_at_index(i)
            try:
                if node is not None and node.get_name() == title and self.showing(node):
                    return node
            except Exception:
                continue
        return None

    def named_in(self, root, name, roles=None):
        def match(node):
            return node is not None and node.get_name() == name and (
                roles is None or node.get_role_name() in roles) and self.showing(node)
        return self.find_below(root, match)

    def named(self, name, roles=None):
        def match(node):
            return node is not None and node.get_name() == name and (
                roles is None or node.get_role_name() in roles) and self.showing(node)
        return self.find(match)

    def states(self, node):
        # Asked anew each time: the client library may keep old answers.
        node.clear_cache()
        return node.get_state_set()

    def showing(self, node):
        return self.states(node).contains(self.Atspi.StateType.SHOWING)

    def enabled(self, node):
        states = self.states(node)
        return states.contains(self.Atspi.StateType.ENABLED) or states.contains(self.Atspi.StateType.SENSITIVE)

    def centre(self, node):
        box = node.get_extents(self.Atspi.CoordType.SCREEN)
        return box.x + box.width // 2, box.y + box.height // 2

    def box(self, node):
        box = node.get_extents(self.Atspi.CoordType.SCREEN)
        return box.x, box.y, box.width, box.height

    def renamings(self, node, action, seconds, enough=2):
        """Runs action and counts the changes of node's accessible name, until
        `enough` have come or `seconds` have passed."""
        changes = []

        def on_event(event):
            if event.source == node:
                changes.append(event.type)
                if len(changes) == enough:
                    self.Atspi.event_quit()

        listener = self.Atspi.EventListener.new(on_event)
        listener.register("object:property-change:accessible-name")

        def start():
            action()
            return False

        def stop():
            self.Atspi.event_quit()
            return False

        self.GLib.timeout_add(300, start)
        self.GLib.timeout_add(int(seconds * 1000), stop)
        self.Atspi.event_main()
        listener.deregister("object:property-change:accessible-name")
        return len(changes)


def make_installation(bin_dir, folder):
    """The demo installation linked in, with what the program writes (users.dat,
    "Ecu Files") and the simulated bus's settings as copies of its own, and the
    program itself (its folder is where its file really is)."""
    for name in os.listdir(bin_dir):
        source = os.path.join(bin_dir, name)
        target = os.path.join(folder, name)
        if name in ("users.dat", "simbus.ini"):
            shutil.copy(source, target)
        elif name == "Kestrune":
            try:
                os.link(source, target)
            except OSError:
                shutil.copy2(source, target)
        elif name not in ("Ecu Files", "simbus"):
            os.symlink(source, target)
    os.mkdir(os.path.join(folder, "Ecu Files"))


SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:")


def smoke(bin_dir, work):
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        raise SmokeFailure("missing tools (bash scripts/setup.sh installs them): " + " ".join(missing))
    install = os.path.join(work, "install")
    os.mkdir(install)
    make_installation(bin_dir, install)

    desktop = Desktop(work)
    try:
        desktop.up()
        env = desktop.env
        env["KESTRUNE_SIMBUS"] = os.path.join(install, "simbus.ini")
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.pop("KESTRUNE_BIN_DIR", None)
        # A home of its own: nothing of the machine's user settings, and the
        # print dialog proposes its PDF file there.
        env["HOME"] = work

        simulator_log = open(os.path.join(work, "ecusim.log"), "w+")
        desktop.start([os.path.join(install, "ecusim"), "run", os.path.join(install, "demo-vehicle.xml")],
                      env=env, cwd=install, stdout=simulator_log, stderr=subprocess.STDOUT)
        wait_for("the simulator", lambda: "ecusim: ready" in open(simulator_log.name).read(), 30)

        program_log = open(os.path.join(work, "Kestrune.log"), "w+")
        program = desktop.start([os.path.join(install, "Kestrune")], env=env, cwd=install, stdout=program_log,
                                stderr=subprocess.STDOUT)
        try:
            check_program(desktop, program, work, bin_dir)
        except SmokeFailure:
            # A picture that cannot be taken must not hide the failure itself.
            try:
                desktop.shot("failure")
            except SmokeFailure as shot_failure:
                log(f"no picture of the failure: {shot_failure}")
            raise
        finally:
            if program.poll() is None:
                log("--- the program did not end: stopped")
        program_log.seek(0)
        output = program_log.read()
        if SANITIZER_REPORT.search(output):
            raise SmokeFailure("sanitizer report:\n" + output[-6000:])
        log("the program ended with code 0 and no sanitizer report")
    finally:
        desktop.down()


def check_program(desktop, program, work, bin_dir):
    def running():
        if program.poll() is not None:
            raise SmokeFailure(f"the program ended early with code {program.returncode}")

    # The logon box: mapped and on top of every other window.
    def logon_on_top():
        running()
        top = desktop.top_window()
        return top if top and desktop.title(top) == "Orlix Logon" else None

    try:
        logon = wait_for('the logon box "Orlix Logon" as the topmost window', logon_on_top, 60)
    except SmokeFailure:
        windows = [(w, desktop.title(w)) for w in desktop.stacking()]
        raise SmokeFailure(f"the logon box is not the topmost window; windows, bottom to top: {windows}")
    log("logon box mapped and topmost")
    desktop.shot("start-up")

    # Logon by keyboard: the user list, then the password.
    desktop.key(logon, "shift+Tab")
    desktop.type("Technician")
    desktop.key(logon, "Tab")
    desktop.type("service")
    desktop.key(logon, "Return")

    version_title = re.compile(r"^KESTRUNE \d+(\.\d+)*( - \[[^\]]*\])?$")

    def frame():
        running()
        for window in reversed(desktop.stacking()):
            title = desktop.title(window) or ""
            if title.startswith("KESTRUNE ") and desktop.viewable(window):
                return window, title
        return None

    main, title = wait_for("the frame window", frame, 60)
    if not version_title.match(title):
        raise SmokeFailure(f"frame window title {title!r}: not the program's own (nothing appended)")
    log(f"logged on; frame window {title!r}")
    base_title = title.split(" - [")[0]

    a11y = Accessibility(desktop.env, "KESTRUNE")
    wait_for("the program's accessibility tree", a11y.application, 30)
    wait_for("the Read button", lambda: a11y.named("Read", ("push button",)), 30)

    # Both modules listed; selecting one enables Read, which needs it connected.
    for module in ("Dashboard", "Engine"):
        item = wait_for(f'"{module}" in the workspace', lambda: a11y.named(module, ("table cell", "tree item")), 60)

        clicked = [0.0]

        def connected():
            running()
            # Clicked again now and then: the module may connect later.
            if time.monotonic() - clicked[0] > 3:
                desktop.click(*a11y.centre(item))
                clicked[0] = time.monotonic()
            # Found anew: the tool bar's objects of the first moments may be gone.
            read_button = a11y.named("Read", ("push button",))
            return read_button is not None and a11y.enabled(read_button)

        wait_for(f'"{module}" connected (Read enabled once selected)', connected, 60, step=0.3)
        log(f"{module}: listed and connected")

    # Read with Ctrl+D: the document window "Engine", maximised, named in the
    # frame window's title.
    desktop.key(main, "ctrl+d")
    expected = base_title + " - [Engine]"
    wait_for(f"the frame window titled {expected!r}", lambda: desktop.title(main) == expected, 90, step=0.5)
    log(f"document window open: {expected!r}")
    desktop.shot("document")

    # The demo's dashboard page "Engine": its button runs StartMonitoring and
    # the status bar says so while it runs.
    tab = wait_for('the dashboard page tab "Engine"', lambda: a11y.named("Engine", ("page tab",)), 60)
    desktop.click(*a11y.centre(tab))
    button = wait_for('the button "Start monitoring"', lambda: a11y.named("Start monitoring", ("push button",)), 30)
    # The status bar's panel: empty before, given the command's text while it
    # runs and emptied again. The program is busy while the command runs, so
    # the text itself cannot be asked for then, and the events of the change
    # do not carry it: the test sees the panel change twice and end empty.
    # The text itself is the frame window's and the dashboard's own tests'
    # concern.
    bar = wait_for("the status bar", lambda: a11y.find(lambda n: n.get_role_name() == "status bar" and a11y.showing(n)), 30)
    panel = wait_for("the status bar's panel", lambda: bar.get_child_at_index(0) if bar.get_child_count() else None, 30)
    if panel.get_name():
        raise SmokeFailure(f"the status bar is not empty before the command: {panel.get_name()!r}")
    changes = a11y.renamings(panel, lambda: desktop.click(*a11y.centre(button)), 60)
    if changes < 2:
        raise SmokeFailure(f"the status bar's panel changed {changes} times for the command, not twice (shown, put back)")
    panel.clear_cache()
    if panel.get_name() != "":
        raise SmokeFailure(f"the status bar was not put back after the command: {panel.get_name()!r}")
    log("the status bar's panel took the command's text and was emptied afterwards")

    print_report(desktop, a11y, main, work, running)
    check_data_log_replace_asks(desktop, a11y, main, work, running)

    check_calibration_refusals(desktop, a11y, main, base_title, running)

    # Unsaved work: reading the module again, closing the document and ending
    # the program ask first.
    check_read_asks(desktop, a11y, main, base_title, running)
    check_comment_given_up(desktop, a11y, main, base_title, bin_dir, work, running)
    check_close_asks(desktop, a11y, main, base_title, running)
    exit_asks_then_ends(desktop, a11y, main, base_title, program, running)


# ---- Unsaved work -----------------------------------------------------------

UNSAVED_QUESTION = "Document contains unsaved changes. Do you want to close it and lose them?"
READ_QUESTION = "Document contains unsaved changes. Do you want to read it again and lose them?"


def edit_max_speed(desktop, a11y):
    """Steps the spin box of the demo's "Engine dashboard" page up once: an
    edit still open (nothing written into the document yet)."""
    tab = wait_for('the dashboard page tab "Engine dashboard"', lambda: a11y.named("Engine dashboard", ("page tab",)), 30)
    desktop.click(*a11y.centre(tab))
    spin = wait_for("the spin box of the dashboard page",
                    lambda: a11y.find(lambda n: n.get_role_name() == "spin button" and a11y.showing(n)), 30)
    desktop.click(*a11y.centre(spin))
    desktop.run("xdotool", "key", "--clearmodifiers", "Up")


def question_box(desktop, running):
    """The "Warning" question, mapped and on top."""
    def on_top():
        running()
        top = desktop.top_window()
        return top if top and desktop.title(top) == "Warning" else None

    return wait_for('the question box "Warning" on top', on_top, 30)


def window_picture(desktop, window):
    """The window's own picture (xwd of the window: a capture of the whole
    screen here shows a dialog of the program black while it is painted)."""
    xwd = os.path.join(desktop.work, "window.xwd")
    if desktop.run("xwd", "-id", window, "-silent", "-out", xwd, timeout=30).returncode != 0:
        raise SmokeFailure("xwd could not take the window's picture")
    return read_xwd(xwd)


def wait_painted(desktop, window, what, shot):
    """Waits until the window shows more than a few colours (it has been
    painted) and keeps its picture as shot.png in KESTRUNE_DESKTOP_SHOTS."""
    picture = []

    def painted():
        width, height, rows = window_picture(desktop, window)
        colours = {row[i:i + 3] for row in rows[::3] for i in range(0, width * 3, 9)}
        if len(colours) <= 4:
            return False
        picture[:] = [width, height, rows]
        return True

    wait_for(f"{what} painted", painted, 20, step=0.3)
    folder = os.environ.get("KESTRUNE_DESKTOP_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        write_png(*picture, os.path.join(folder, shot + ".png"))


def press_at(desktop, x, y):
    """A click where the pointer may already be (xdotool's --sync would wait
    for a move that never comes)."""
    desktop.run("xdotool", "mousemove", str(x // 2), str(y + 200))
    desktop.click(x, y)


def check_question_text(a11y, question=UNSAVED_QUESTION):
    def asked():
        return a11y.find(lambda n: (n.get_name() or "").startswith(question) and a11y.showing(n))
    label = wait_for("the question's text", asked, 10)
    return label.get_name()


def check_no_is_default(a11y, box):
    """The question's "No" is its default button: Enter presses it."""
    no = wait_for('the question\'s button "No"', lambda: a11y.named("No", ("push button",)), 10)
    if not a11y.states(no).contains(a11y.Atspi.StateType.IS_DEFAULT):
        raise SmokeFailure('the question\'s default button is not "No"')


def check_read_asks(desktop, a11y, main, base_title, running):
    """An edit still open in the document: Ctrl+D asks whether to read it
    again and lose the change, No its default button; Enter (No) reads
    nothing and keeps the edit, the title marked; Yes reads the module again,
    the title unmarked."""
    edit_max_speed(desktop, a11y)
    desktop.key(main, "ctrl+d")
    box = question_box(desktop, running)
    text = check_question_text(a11y, READ_QUESTION)
    if text != READ_QUESTION + "\nEngine":
        raise SmokeFailure(f"Read asks {text!r}")
    check_no_is_default(a11y, box)
    wait_painted(desktop, box, "the question box", "read-question-box")
    desktop.shot("read-question")
    log(f"Ctrl+D with an edit open asks: {text!r}")
    desktop.key(box, "Return")
    marked = base_title + " - [*Engine]"
    wait_for(f"the document kept and marked, frame titled {marked!r}", lambda: desktop.title(main) == marked, 30)
    wait_for("the question answered", lambda: desktop.title(desktop.top_window()) != "Warning", 10)
    # Nothing was read: the title stays marked a while later too.
    time.sleep(1)
    running()
    if desktop.title(main) != marked:
        raise SmokeFailure(f"after No the frame window is titled {desktop.title(main)!r}, not {marked!r}")
    log("Enter (No): nothing read; the document keeps its change")

    desktop.key(main, "ctrl+d")
    box = question_box(desktop, running)
    desktop.key(box, "y")
    opened = base_title + " - [Engine]"
    wait_for(f"the module read again, frame titled {opened!r}", lambda: desktop.title(main) == opened, 90, step=0.5)
    log("Yes: the module read again; the change is gone")


def comments_memo(a11y):
    """The editable text of the Information tab's "Comments" box."""
    # Deep in a tree of many tabs: a wider walk than the default. (The
    # database grid has a row "Comments" too: its cell holds no text field.)
    box = wait_for('the box "Comments"', lambda: a11y.find(
        lambda n: n is not None and n.get_name() == "Comments" and n.get_role_name() != "table cell"
        and a11y.showing(n), limit=40000), 30)
    return wait_for("the comments memo", lambda: a11y.find_below(
        box, lambda n: n.get_role_name() == "text" and a11y.showing(n)), 10)


def memo_text(memo):
    memo.clear_cache()
    return memo.get_text(0, -1)


def check_comment_given_up(desktop, a11y, main, base_title, bin_dir, work, running):
    """A comment typed into Information > Comments, then Ctrl+D and Yes: the
    memo shows what the document holds (nothing), the title is unmarked, and
    File > Save (proposing "Engine.ecu") stores no comment."""
    info = wait_for('the tab "Information"', lambda: a11y.named("Information", ("page tab",)), 30)
    desktop.click(*a11y.centre(info))
    memo = comments_memo(a11y)
    desktop.click(*a11y.centre(memo))
    desktop.type("note")
    marked = base_title + " - [*Engine]"
    wait_for(f"the comment marking the document, frame titled {marked!r}", lambda: desktop.title(main) == marked, 30)
    if memo_text(memo) != "note":
        raise SmokeFailure(f"the comments memo holds {memo_text(memo)!r} after typing, not 'note'")
    desktop.key(main, "ctrl+d")
    box = question_box(desktop, running)
    text = check_question_text(a11y, READ_QUESTION)
    if text != READ_QUESTION + "\nEngine":
        raise SmokeFailure(f"Read over a comment asks {text!r}")
    desktop.key(box, "y")
    opened = base_title + " - [Engine]"
    wait_for(f"the module read again, frame titled {opened!r}", lambda: desktop.title(main) == opened, 90, step=0.5)
    info = wait_for('the tab "Information"', lambda: a11y.named("Information", ("page tab",)), 30)
    desktop.click(*a11y.centre(info))
    memo = comments_memo(a11y)
    wait_for("the comments memo emptied by the read", lambda: memo_text(memo) == "", 10)
    desktop.shot("comment-given-up")
    log("Yes over a typed comment: the memo shows what the document holds")

    # File > Save: the dialog proposes the module's name in "Ecu Files".
    saved = os.path.join(work, "install", "Ecu Files", "Engine.ecu")
    desktop.key(main, "ctrl+s")

    def save_dialog():
        running()
        top = desktop.top_window()
        return top if top and top != main and desktop.title(top) != "Warning" and (
            desktop.title(top) or "").startswith("Save") else None

    dialog = wait_for("the save dialog", save_dialog, 30)
    wait_painted(desktop, dialog, "the save dialog", "save-dialog")
    desktop.key(dialog, "Return")
    wait_for(f"the document saved as {saved!r}", lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, 30)
    xml = os.path.join(work, "saved.xml")
    unpack = desktop.run(os.path.join(bin_dir, "doctool"), "unpack", saved, xml, timeout=60)
    if unpack.returncode != 0:
        raise SmokeFailure(f"doctool could not read the saved document: {unpack.stderr!r}")
    content = open(xml, encoding="latin-1").read()
    if "note" in content:
        comments = re.findall(r"<COMMENTS>.*?</COMMENTS>", content, re.S)
        raise SmokeFailure(f"the saved document holds the comment given up: {comments}")
    log("the document saved after Yes holds no comment")


def check_data_log_replace_asks(desktop, a11y, main, work, running):
    """DataLog tab: a recording into log.txt, then a second one into the same
    file asks first ("Warning", No the default); Enter (No) records nothing
    into it, Yes records again."""
    tab = wait_for('the tab "DataLog"', lambda: a11y.named("DataLog", ("page tab",)), 30)
    desktop.click(*a11y.centre(tab))
    # The tab's panel of buttons: found from its "Select..." button, deep in
    # a tree of many tabs (a wider walk than the default).
    def named_deep(name):
        return a11y.find(lambda n: n is not None and n.get_name() == name and a11y.showing(n), limit=40000)

    select = wait_for('the button "Select..."', lambda: named_deep("Select..."), 30)
    panel = select.get_parent()
    start = wait_for('the button "Start recording"', lambda: a11y.named_in(panel, "Start recording"), 10)
    stop = wait_for('the button "Stop recording"', lambda: a11y.named_in(panel, "Stop recording"), 10)
    field = wait_for("the log file field", lambda: a11y.find_below(
        panel, lambda n: n.get_role_name() == "text" and a11y.showing(n)), 10)
    path = os.path.join(work, "log.txt")
    desktop.click(*a11y.centre(field))
    desktop.type(path)

    def record(seconds):
        press_at(desktop, *a11y.centre(start))
        wait_for("the recording started", lambda: a11y.enabled(stop), 10)
        time.sleep(seconds)
        press_at(desktop, *a11y.centre(stop))
        wait_for("the recording stopped", lambda: a11y.enabled(start), 10)

    record(3)
    if not os.path.exists(path):
        raise SmokeFailure(f"the recording made no file {path!r}")
    first = open(path, "rb").read()
    if not first.startswith(b"Time(s)"):
        raise SmokeFailure(f"the recording wrote {first[:80]!r}")
    lines = first.count(b"\n")
    log(f"first recording: {lines} lines")

    question = "log.txt already exists.\nDo you want to replace it?"
    press_at(desktop, *a11y.centre(start))
    box = question_box(desktop, running)
    text = check_question_text(a11y, question)
    if text != question:
        raise SmokeFailure(f"the second recording asks {text!r}")
    check_no_is_default(a11y, box)
    wait_painted(desktop, box, "the question box", "data-log-replace-box")
    desktop.shot("data-log-replace")
    desktop.key(box, "Return")
    wait_for("the question answered", lambda: desktop.title(desktop.top_window()) != "Warning", 10)
    time.sleep(2)
    running()
    if a11y.enabled(stop) or not a11y.enabled(start):
        raise SmokeFailure("after No the recording started")
    if open(path, "rb").read() != first:
        raise SmokeFailure("after No the first recording was changed")
    log("a second recording into the same file asks; No keeps the first recording whole")

    press_at(desktop, *a11y.centre(start))
    box = question_box(desktop, running)
    desktop.key(box, "y")
    wait_for("the recording started after Yes", lambda: a11y.enabled(stop), 10)
    press_at(desktop, *a11y.centre(stop))
    wait_for("the recording stopped", lambda: a11y.enabled(start), 10)
    log("Yes: a new recording replaced the first")


def box_on_top(desktop, caption, running):
    """A box of the program with this caption, mapped and on top."""
    def on_top():
        running()
        top = desktop.top_window()
        return top if top and desktop.title(top) == caption else None

    return wait_for(f'the box "{caption}" on top', on_top, 30)


def check_calibration_refusals(desktop, a11y, main, base_title, running):
    """Calibration tab, the idle speed's value cell: "abc" and Enter is
    refused with an "Input Error" box (OK), then "1e400" and Enter the same,
    then "950" and Enter is stored: the program keeps running, the cell shows
    950 and the document is marked changed."""
    tab = wait_for('the tab "Calibration"', lambda: a11y.named("Calibration", ("page tab",)), 30)
    desktop.click(*a11y.centre(tab))
    idle = re.compile(r"^(> )?Idle ?[Ss]peed$")
    name = wait_for("the idle speed's row", lambda: a11y.find(
        lambda n: n is not None and n.get_role_name() == "table cell" and idle.match(n.get_name() or "")
        and a11y.showing(n), limit=40000), 30)
    x, y, width, height = a11y.box(name)
    # The value column is the next one to the right.
    value_at = (x + width + 20, y + height // 2)
    press_at(desktop, *value_at)
    time.sleep(0.5)
    for text in ("abc", "1e400"):
        desktop.type(text)
        desktop.run("xdotool", "key", "--clearmodifiers", "Return")
        box = box_on_top(desktop, "Input Error", running)
        said = check_question_text(a11y, f'"{text}" is not a number.')
        if said != f'"{text}" is not a number. The value is kept.':
            raise SmokeFailure(f"the refusal of {text!r} says {said!r}")
        if text == "abc":
            wait_painted(desktop, box, "the input error box", "calibration-input-error")
        desktop.key(box, "Return")
        wait_for("the input error box answered", lambda: desktop.title(desktop.top_window()) != "Input Error", 10)
        running()
        log(f"calibration cell: {text!r} refused with a word")
    desktop.type("950")
    desktop.run("xdotool", "key", "--clearmodifiers", "Return")
    stored = wait_for("the idle speed's cell showing 950", lambda: running() or a11y.find(
        lambda n: n is not None and n.get_role_name() == "table cell" and n.get_name() == "950"
        and a11y.showing(n), limit=40000), 20)
    marked = base_title + " - [*Engine]"
    wait_for(f"the document marked changed, frame titled {marked!r}", lambda: desktop.title(main) == marked, 30)
    time.sleep(1)
    running()
    desktop.shot("calibration-after-refusals")
    log("calibration cell: refused, refused, then 950 stored; the program runs on")


def close_button_of_document(a11y):
    """The close button of the maximised document window: the last of the
    window buttons at the right end of the menu bar."""
    bar = wait_for("the menu bar", lambda: a11y.find(lambda n: n.get_role_name() == "menu bar" and a11y.showing(n)), 10)
    x, y, width, height = a11y.box(bar)
    return x + width - 9, y + height // 2


def check_close_asks(desktop, a11y, main, base_title, running):
    """An edit still open in the document: its close button asks; Enter
    (No) keeps it (the edit committed, the title marked), Yes closes it and
    the workspace below comes forward (not the minimised console)."""
    edit_max_speed(desktop, a11y)
    press_at(desktop, *close_button_of_document(a11y))
    box = question_box(desktop, running)
    text = check_question_text(a11y)
    wait_painted(desktop, box, "the question box", "close-question-box")
    if not text.endswith("Engine"):
        raise SmokeFailure(f"the question does not name the document: {text!r}")
    check_no_is_default(a11y, box)
    desktop.shot("close-question")
    log(f"closing the document asks: {text!r}")
    desktop.key(box, "Return")
    marked = base_title + " - [*Engine]"
    wait_for(f"the document kept and marked, frame titled {marked!r}", lambda: desktop.title(main) == marked, 30)
    log("Enter (No): the document stays open with its change")

    press_at(desktop, *close_button_of_document(a11y))
    box = question_box(desktop, running)
    desktop.key(box, "y")
    below = base_title + " - [WorkSpace]"
    wait_for(f"the document closed and the workspace in front, frame titled {below!r}",
             lambda: desktop.title(main) == below, 30)
    log("Yes: the document closed; the workspace below it came forward")


def exit_asks_then_ends(desktop, a11y, main, base_title, program, running):
    """A modified document again (Read, an edit committed by a tab change):
    File > Exit asks; No keeps the program running, Yes ends it with code 0."""
    desktop.key(main, "ctrl+d")
    opened = base_title + " - [Engine]"
    wait_for(f"the document read again, frame titled {opened!r}", lambda: desktop.title(main) == opened, 90, step=0.5)
    edit_max_speed(desktop, a11y)
    info = wait_for('the tab "Information"', lambda: a11y.named("Information", ("page tab",)), 30)
    desktop.click(*a11y.centre(info))
    marked = base_title + " - [*Engine]"
    wait_for(f"the frame titled {marked!r}", lambda: desktop.title(main) == marked, 30)

    def exit_menu():
        desktop.key(main, "alt+f")
        wait_for('the menu item "Exit"', lambda: a11y.named("Exit", ("menu item",)), 10)
        desktop.run("xdotool", "key", "x")

    exit_menu()
    box = question_box(desktop, running)
    check_question_text(a11y)
    wait_painted(desktop, box, "the question box", "exit-question-box")
    desktop.shot("exit-question")
    desktop.key(box, "n")
    wait_for("the question answered", lambda: desktop.title(desktop.top_window()) != "Warning", 10)
    time.sleep(1)
    running()
    if desktop.title(main) != marked:
        raise SmokeFailure(f"after No the frame window is titled {desktop.title(main)!r}, not {marked!r}")
    log("File > Exit asks; No keeps the program and the document")

    exit_menu()
    box = question_box(desktop, running)
    desktop.key(box, "y")
    try:
        code = program.wait(timeout=120)
    except subprocess.TimeoutExpired:
        raise SmokeFailure("File > Exit (Yes) did not end the program within 120 s")
    if code != 0:
        raise SmokeFailure(f"the program ended with code {code}")


def pdf_words(pdf):
    """The words of a PDF file with their boxes, as pdftotext -bbox-layout
    gives them: (page from 1, x0, y0, x1, y1, text)."""
    import xml.etree.ElementTree as ElementTree
    result = subprocess.run(["pdftotext", "-bbox-layout", pdf, "-"], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise SmokeFailure(f"pdftotext could not read the printed report: {result.stderr[-400:]!r}")
    words, page = [], 0
    for element in ElementTree.fromstring(result.stdout).iter():
        tag = element.tag.rsplit("}", 1)[-1]
        if tag == "page":
            page += 1
        elif tag == "word":
            box = [float(element.get(k)) for k in ("xMin", "yMin", "xMax", "yMax")]
            words.append((page, *box, element.text or ""))
    return words


def overlapping(words):
    """Pairs of words whose boxes share an area (boxes that only touch share none)."""
    found = []
    for i, a in enumerate(words):
        for b in words[i + 1:]:
            if a[0] == b[0] and min(a[3], b[3]) - max(a[1], b[1]) > 0.01 and min(a[4], b[4]) - max(a[2], b[2]) > 0.01:
                found.append(f"{a[5]!r} {a[1:5]} / {b[5]!r} {b[1:5]} (page {a[0]})")
    return found


def table_words(words, heading, next_heading):
    """The words from the heading to the next one, in page order."""
    start = next((w for w in words if w[5] == heading), None)
    end = next((w for w in words if w[5] == next_heading and start and (w[0], w[2]) > (start[0], start[2])), None)
    if start is None or end is None:
        raise SmokeFailure(f"the printed report has no {heading} section before {next_heading}")
    return [w for w in words if (start[0], start[2]) < (w[0], w[2]) < (end[0], end[2])]


def print_report(desktop, a11y, main, work, running):
    """Tools > Print, Select All, the print dialog's PDF file, Print: the
    report of the document window read from the module, its FAULTS table as
    the faults grid of the real window lays it out."""
    # The file the print dialog proposes: the document's name in the
    # program's folder (under the test's home).
    pdf = os.path.join(work, "install", "Report.pdf")
    # The Faults tab looked at first, as a technician does: its grid is then
    # laid out over the window's width, its last column stretched over the
    # spare room, and the report takes its columns from those widths.
    tab = wait_for('the tab "Faults"', lambda: a11y.named("Faults", ("page tab",)), 30)
    desktop.click(*a11y.centre(tab))
    wait_for('the button "Read Faults"', lambda: a11y.named("Read Faults", ("push button",)), 30)
    desktop.key(main, "alt+t")
    wait_for('the menu item "Print"', lambda: a11y.named("Print", ("menu item",)), 10)
    desktop.run("xdotool", "key", "p")
    form = wait_for('the dialog "Print Report"', lambda: a11y.window("Print Report"), 30)
    desktop.click(*a11y.centre(wait_for('"Select All"', lambda: a11y.named_in(form, "Select All", ("push button",)), 10)))
    desktop.click(*a11y.centre(wait_for('"Printer Setup..."',
                                        lambda: a11y.named_in(form, "Printer Setup...", ("push button",)), 10)))
    setup = wait_for("the print dialog", lambda: a11y.window("Print"), 30)
    # The file printer, to the file proposed in the (test's) home.
    printers = wait_for("the printer list", lambda: a11y.find_below(
        setup, lambda n: n.get_role_name() == "combo box" and a11y.showing(n)), 10)
    if printers.get_name() != "Print to File (PDF)":
        raise SmokeFailure(f"the print dialog offers {printers.get_name()!r}, not the PDF file printer")
    field = wait_for("the output file field", lambda: a11y.find_below(
        setup, lambda n: n.get_role_name() == "text" and a11y.showing(n)), 10)
    proposed = field.get_text(0, -1)
    if proposed != pdf:
        raise SmokeFailure(f"the print dialog proposes {proposed!r}, not {pdf!r}")
    desktop.click(*a11y.centre(wait_for('the print dialog\'s "Print"',
                                        lambda: a11y.named_in(setup, "Print", ("push button",)), 10)))
    wait_for("the print dialog closed", lambda: a11y.window("Print") is None, 30)
    desktop.shot("print-report")
    desktop.click(*a11y.centre(wait_for('"Print"', lambda: a11y.named_in(form, "Print", ("push button",)), 10)))

    def printed():
        running()
        if not os.path.exists(pdf):
            return None
        size = os.path.getsize(pdf)
        time.sleep(0.5)
        return size > 0 and size == os.path.getsize(pdf) and subprocess.run(
            ["pdftotext", pdf, os.devnull], capture_output=True, timeout=60).returncode == 0
    wait_for("the printed report", printed, 120, step=0.5)
    desktop.click(*a11y.centre(wait_for('"Cancel"', lambda: a11y.named_in(form, "Cancel", ("push button",)), 10)))
    wait_for('the dialog "Print Report" closed', lambda: a11y.window("Print Report") is None, 30)
    folder = os.environ.get("KESTRUNE_DESKTOP_SHOTS")
    if folder:
        shutil.copy(pdf, os.path.join(folder, "Report.pdf"))

    words = pdf_words(pdf)
    table = table_words(words, "FAULTS", "MONITORING")
    overlaps = overlapping(table)
    if overlaps:
        raise SmokeFailure("words of the printed FAULTS table run over each other:\n" + "\n".join(overlaps))
    texts = {w[5] for w in table}
    for expected in ("Code", "Status", "Description", "Warning", "lamp", "0123", "Coolant", "On"):
        if expected not in texts:
            # Texts that touch are read as one word ("CodeStatus").
            raise SmokeFailure(f"the printed FAULTS table lacks the word {expected!r}: {sorted(texts)}")
    log(f"the report printed to a PDF file: its FAULTS table ({len(table)} words) has no overlapping words")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    # Stopped from outside (a time-out): the desktop is still taken down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    bin_dir = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="kestrune-desktop-")
    try:
        smoke(bin_dir, work)
    except SmokeFailure as failure:
        log(f"FAILED: {failure}")
        for name in ("Kestrune.log", "ecusim.log"):
            path = os.path.join(work, name)
            if os.path.exists(path):
                log(f"--- {name} (end) ---\n" + open(path, errors="replace").read()[-4000:])
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
