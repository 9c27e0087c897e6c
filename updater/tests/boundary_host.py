"""A host of libLumivaneUpdater, run from a bundle made by test_boundary.py (its program a copy
of this interpreter), that makes each C++ allocation of the updater's calls fail in turn with
the failing allocator preloaded, and checks that the host lives on, that each call gave its
failure value or its right result, and that the updater still works afterwards.

    boundary_host.py CALL...

The scripted user driver answers every offer with "install" and logs each step on standard
error, which this host sends to the file named by LUMIVANE_BOUNDARY_LOG so that it can read
its own log. Progress lines on standard output name the call and allocation under way."""
import ctypes
import os
import sys

import failing_new
from failing_new import Sweep, check, iterate_until

START_FAILED = "Lumivane: não foi possível iniciar as atualizações (0)."
BAD_SIGNATURE = "updater-script: error A assinatura da atualização não é válida."

updater = ctypes.CDLL(os.environ["LUMIVANE_UPDATER_LIBRARY"])
for name in ("LVUpdaterSetAutomatic", "LVUpdaterSetBusy"):
    getattr(updater, name).argtypes = [ctypes.c_int]
    getattr(updater, name).restype = None
updater.LVUpdaterCheck.restype = None

failing = failing_new.FailingNew()
SWEEPS = {}
LOG = os.environ["LUMIVANE_BOUNDARY_LOG"]


def sweep(function):
    """Registers a function that sets a call up and returns its failing_new.Sweep."""
    SWEEPS[function.__name__] = function
    return function


class Log:
    """This process's standard error, read from where the last reading ended."""

    def __init__(self):
        self.read_to = 0

    def new_lines(self):
        with open(LOG, encoding="utf-8") as log:
            log.seek(self.read_to)
            text = log.read()
            self.read_to = log.tell()
        return text.splitlines()


log = Log()


@sweep
def start():
    """A start that fails leaves nothing behind: the next armed start is a whole new attempt,
    and the first one that no fault reaches must start the updater."""

    def judge(result):
        lines = log.new_lines()
        if result == 0:
            check(lines[-1:] == [START_FAILED], "the failed start is logged: %r" % lines)
            return "failure"
        return "absorbed"

    return Sweep(updater.LVUpdaterStart, judge, lambda: None)


def queries():
    check(updater.LVUpdaterStart() == 1 and updater.LVUpdaterCanCheck() == 1, "started, and a check is possible")


@sweep
def can_check():
    queries()
    return Sweep(updater.LVUpdaterCanCheck, lambda result: "failure" if result == 0 else "absorbed", queries)


@sweep
def automatic():
    updater.LVUpdaterSetAutomatic(1)

    def normal():
        check(updater.LVUpdaterAutomatic() == 1, "automatic checking is on")

    return Sweep(updater.LVUpdaterAutomatic, lambda result: "failure" if result == 0 else "absorbed", normal)


@sweep
def set_automatic():
    def prepare():
        updater.LVUpdaterSetAutomatic(0)
        iterate_until(lambda: False, 0.05)

    def call():
        # The call, and the rescheduling it posts to the main context.
        updater.LVUpdaterSetAutomatic(1)
        iterate_until(lambda: False, 0.05)

    def normal():
        prepare()
        call()
        check(updater.LVUpdaterAutomatic() == 1, "switched on after a fault")

    return Sweep(call, lambda result: "failure", normal, prepare)


def session_over():
    return updater.LVUpdaterCanCheck() == 1


@sweep
def check_and_download():
    """A whole user-initiated check: the appcast fetched on a worker thread, read on the main
    context, the offer answered, the archive downloaded on a worker (its signature is bad, so
    nothing is installed) and the error shown."""
    log.new_lines()

    def call():
        updater.LVUpdaterCheck()
        return iterate_until(session_over, 30)

    def judge(over):
        lines = log.new_lines()
        check(over, "the check ended after a fault (a check is possible again)")
        return "absorbed" if lines[-1:] == [BAD_SIGNATURE] else "failure"

    def normal():
        call()
        lines = log.new_lines()
        check(session_over(), "the check after a fault ended")
        check("updater-script: found 2.0 notes=Notas" in lines and lines[-1:] == [BAD_SIGNATURE],
              "the check after a fault went through: %r" % lines)

    return Sweep(call, judge, normal)


@sweep
def busy_then_relaunch():
    """A good archive is installed while the host is busy, which holds the relaunch back; then
    leaving the busy state is swept. A fault leaves the held relaunch in place for the next
    call, and the first call that no fault reaches lets it go: the test sees exactly one
    relaunch into the new version once this host has ended."""
    os.rename(os.environ["LUMIVANE_GOOD_APPCAST"], os.environ["LUMIVANE_APPCAST"])
    updater.LVUpdaterSetBusy(1)
    updater.LVUpdaterCheck()
    check(iterate_until(lambda: "updater-script: restart-postponed" in log.new_lines(), 60), "relaunch held back")

    def prepare():
        updater.LVUpdaterSetBusy(1)

    return Sweep(lambda: updater.LVUpdaterSetBusy(0), lambda result: "failure", lambda: None, prepare)


def run():
    os.dup2(os.open(LOG, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644), 2)
    for name in sys.argv[1:]:
        failing_new.sweep(name, SWEEPS[name](), failing)
    iterate_until(lambda: False, 0.5)  # the relaunch, posted to the main context


if __name__ == "__main__":
    failing_new.main_guard(run)
