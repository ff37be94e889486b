#!/usr/bin/env python3
"""What a screen reader meets, through the real AT-SPI bus.

Runs the subject program (atspi_subject) under its own session bus, a virtual X screen and a
window manager (without one the toolkit never joins the accessibility bus), and walks the
accessible tree of each window and dialog it shows. It fails on:
  - a focusable control without a name, a list box labelled by no label (it is then named by
    its current choice alone), a field named like a button of the same window;
  - the vault entry's password or one-time code seed in any name, description or text (a
    field being edited may hold the seed, as the user opened it; never the password);
  - a control placed in a table's cell that is not in the table's accessible tree.
The secrets are made here at random and never printed.
Usage: atspi_walk.py SUBJECT
"""
import base64
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
MARK = 'TESSARIN_WALK_INSIDE'


def skip(reason):
    print('SKIP: ' + reason)
    sys.exit(SKIP)


def wait_for(condition, seconds, what):
    """Polls `condition` until it gives something; fails with `what` after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        found = condition()
        if found:
            return found
        if time.monotonic() > deadline:
            raise RuntimeError('timed out waiting for ' + what)
        time.sleep(0.05)


def run_inside():
    """Re-runs this script under a session bus and a virtual X screen."""
    for tool in ('dbus-run-session', 'xvfb-run', 'openbox'):
        if not shutil.which(tool):
            skip(tool + ' is not installed (Debian packages dbus, xvfb, openbox)')
    if not os.path.exists('/usr/libexec/at-spi-bus-launcher'):
        skip('at-spi2-core is not installed')
    env = dict(os.environ, **{MARK: '1'})
    return subprocess.call(['dbus-run-session', '--', 'xvfb-run', '-a', '-s',
                            '-screen 0 1600x1200x24', sys.executable] + sys.argv, env=env)


def start_window_manager(folder):
    started = os.path.join(folder, 'wm-started')
    wm = subprocess.Popen(['openbox', '--sm-disable', '--startup', 'touch ' + started],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(started), 30, 'the window manager')
    return wm


class Walk:
    def __init__(self, pyatspi, password, seed):
        self.a = pyatspi
        self.password = password
        self.seed = seed.upper()
        self.failures = []

    def redacted(self, words):
        """The words as a report may show them: without the secrets."""
        if self.password in words or self.seed in words.upper():
            return '(a secret)'
        return words

    def fail(self, kind, path, problem):
        line = '%s: %s: %s' % (kind, ' > '.join(path), problem)
        if line not in self.failures:
            self.failures.append(line)

    def text_of(self, node):
        try:
            text = node.queryText()
            return text.getText(0, -1) or ''
        except (NotImplementedError, Exception):
            return ''

    def walk(self, kind, window, expected):
        a = self.a
        controls = []  # (role name, name, path) of the focusable controls shown
        in_tables = set()  # names of everything under a table

        seen = [0]

        def visit(node, path, table_depth):
            seen[0] += 1
            try:
                role = node.getRole()
                role_name = node.getRoleName()
                name = (node.name or '').strip()
                description = node.description or ''
                states = node.getState()
            except Exception:
                return  # gone while walked
            here = path + ['%s "%s"' % (role_name, self.redacted(name))]
            shown = states.contains(a.STATE_SHOWING)
            editing = states.contains(a.STATE_EDITABLE) and states.contains(a.STATE_FOCUSABLE)
            for what, words in (('name', name), ('description', description),
                                ('text', self.text_of(node))):
                if self.password in words:
                    self.fail(kind, here, 'its %s holds the password' % what)
                if self.seed in words.upper() and not (what == 'text' and editing):
                    self.fail(kind, here, 'its %s holds the one-time code seed' % what)
            cell = role in (a.ROLE_TABLE_CELL, a.ROLE_COLUMN_HEADER, a.ROLE_ROW_HEADER,
                            a.ROLE_TABLE_COLUMN_HEADER, a.ROLE_TABLE_ROW_HEADER)
            if table_depth:
                in_tables.add(name)
            if shown and states.contains(a.STATE_FOCUSABLE) and not cell:
                if not name:
                    self.fail(kind, here, 'a focusable control without a name')
                controls.append((role, name, here))
                if role == a.ROLE_COMBO_BOX and not self.labelled(node):
                    self.fail(kind, here, 'a list box no label names (it is named by its '
                              'current choice alone)')
            inside = table_depth or role == a.ROLE_TABLE
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    visit(child, here, inside)

        visit(window, [], False)
        print('%s: %d objects, %d controls shown, %d in tables' %
              (kind, seen[0], len(controls), len(in_tables)))
        if len(controls) == 0:
            self.fail(kind, [], 'no control found: the window is not on the bus')
        buttons = {name for role, name, _ in controls
                   if role in (a.ROLE_PUSH_BUTTON, a.ROLE_TOGGLE_BUTTON)}
        for role, name, here in controls:
            if role in (a.ROLE_TEXT, a.ROLE_ENTRY, a.ROLE_PASSWORD_TEXT, a.ROLE_SPIN_BUTTON,
                        a.ROLE_COMBO_BOX) and name in buttons:
                self.fail(kind, here, 'a field named like a button of the window')
        for name in expected:
            if name not in in_tables:
                self.fail(kind, [], 'the control "%s" in a table is not in the '
                          'table\'s accessible tree' % name)

    def labelled(self, node):
        a = self.a
        for relation in node.getRelationSet():
            if relation.getRelationType() != a.RELATION_LABELLED_BY:
                continue
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if target.getRole() == a.ROLE_LABEL and (target.name or '').strip():
                    return True
        return False


def find_app(pyatspi, pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def find_window(pyatspi, app, title):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == title and \
                window.getState().contains(pyatspi.STATE_SHOWING):
            return window
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    try:
        import pyatspi
    except ImportError:
        # The bindings come with the system's interpreter, which another one on PATH hides.
        system = '/usr/bin/python3'
        if os.path.realpath(sys.executable) != os.path.realpath(system) and \
                os.path.exists(system):
            os.execv(system, [system] + sys.argv)
        skip('python3-pyatspi is not installed')
    if not os.environ.get(MARK):
        return run_inside()
    folder = tempfile.mkdtemp()
    wm = start_window_manager(folder)
    password = 'Pw-' + secrets.token_urlsafe(12)
    seed = base64.b32encode(secrets.token_bytes(20)).decode().rstrip('=')
    env = dict(os.environ, TESSARIN_WALK_PASSWORD=password, TESSARIN_WALK_SEED=seed,
               QT_QPA_PLATFORM='xcb', QT_ACCESSIBILITY='1',
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1')
    subject = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               env=env, text=True)
    walk = Walk(pyatspi, password, seed)
    walked = 0
    try:
        app = None
        while True:
            kind, title, expected = None, None, []
            for line in subject.stdout:
                line = line.rstrip('\n')
                if line == 'READY':
                    break
                word, _, rest = line.partition(' ')
                if word == 'WINDOW':
                    kind = rest
                elif word == 'TITLE':
                    title = rest
                elif word == 'EXPECT':
                    expected.append(rest)
            else:
                break  # the subject ended
            app = app or wait_for(lambda: find_app(pyatspi, subject.pid), 60,
                                  'the program on the accessibility bus')
            window = wait_for(lambda: find_window(pyatspi, app, title), 30,
                              'the window "%s"' % title)
            walk.walk(kind, window, expected)
            walked += 1
            subject.stdin.write('NEXT\n')
            subject.stdin.flush()
        if subject.wait(60) != 0:
            walk.fail('program', [], 'ended with status %d' % subject.returncode)
    finally:
        if subject.poll() is None:
            subject.kill()
        wm.terminate()
        wm.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print('walked %d windows' % walked)
    for failure in walk.failures:
        print('FAIL ' + failure)
    return 1 if walk.failures or walked == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
