"""The failing allocator (failing_new.cpp) as a host written in Python drives it, and the sweep
that fails each allocation of a library call in turn. Python itself never allocates through
operator new, so every allocation counted while armed is the libraries' own.

A host runs with the allocator preloaded (preload_environment) and sweeps each of its calls: allocation n = 1, 2, ... of the call fails until a call completes without a fault.
After each fault the call's result is judged (its failure value, or its right result when the
fault was absorbed inside), then the call runs again unarmed and must give its right result:
the library is still whole. A call that ends the process ends the sweep there, which the test
running the host sees in its status and last progress line."""
import ctypes
import json
import math
import os
import sys
import time

LIBRARY = os.environ.get("LUMIVANE_FAILING_NEW_LIBRARY", "")
# Every allocation up to here is failed in turn; beyond it, points a fixed ratio apart (calls
# that allocate tens of thousands of times, such as text recognition, cannot fail every one).
DENSE = 400
RATIO = 1.12
# LUMIVANE_BOUNDARY_FULL=1 fails every allocation of every call, however many there are.
FULL = os.environ.get("LUMIVANE_BOUNDARY_FULL") == "1"


def preload_environment(env=None):
    """`env` (default: this process's) with the allocator preloaded in front of whatever was
    preloaded already (the sanitizer runtimes, which must then allow not coming first)."""
    env = dict(os.environ if env is None else env)
    before = env.get("LD_PRELOAD", "")
    env["LD_PRELOAD"] = LIBRARY + (":" + before if before else "")
    if before:
        options = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (options + ":" if options else "") + "verify_asan_link_order=0"
    return env


class FailingNew:
    def __init__(self):
        # Loaded already through LD_PRELOAD: this is the same copy.
        self.lib = ctypes.CDLL(LIBRARY)
        self.lib.lumivane_failing_new_arm.argtypes = [ctypes.c_long]
        self.lib.lumivane_failing_new_disarm.restype = ctypes.c_long
        self.lib.lumivane_failing_new_fired.restype = ctypes.c_int
        if not self.preloaded():
            raise RuntimeError("the failing allocator is not in front of the C++ library's")

    def run(self, call, n):
        """Runs `call()` with allocation n failing (0: none); returns (result, fired, counted)."""
        self.lib.lumivane_failing_new_arm(n)
        try:
            result = call()
        finally:
            counted = self.lib.lumivane_failing_new_disarm()
        return result, bool(self.lib.lumivane_failing_new_fired()), counted

    def preloaded(self):
        """Whether this allocator is the one C++ code reaches: the operator new that the
        process's global scope resolves counts one allocation."""
        scope = ctypes.CDLL(None)
        new, delete = scope._Znwm, scope._ZdlPv
        new.restype, new.argtypes, delete.argtypes = ctypes.c_void_p, [ctypes.c_size_t], [ctypes.c_void_p]
        self.lib.lumivane_failing_new_arm(0)
        delete(new(8))
        return self.lib.lumivane_failing_new_disarm() == 1


def fault_points(dense=DENSE, ratio=RATIO):
    """1, 2, ... `dense`, then on at `ratio` (or every one with LUMIVANE_BOUNDARY_FULL=1)."""
    n = 1
    while True:
        yield n
        n = n + 1 if FULL or n < dense else max(n + 1, math.ceil(n * ratio))


def progress(**fields):
    """One progress line on standard output: the last one says where a host that died was."""
    print(json.dumps(fields, ensure_ascii=False), flush=True)


class Sweep:
    """One call to sweep: `call()` is armed; `prepare()` (unarmed) sets each run up; after a
    fault `judge(result)` returns "failure" when the call gave its failure value or "absorbed"
    when it gave its right result anyway (it raises on anything else); `normal()` then runs the
    call unarmed and checks its result. Calls that allocate much and run long fail fewer of
    their allocations: every one up to `dense`, then points `ratio` apart."""

    def __init__(self, call, judge, normal, prepare=None, dense=DENSE, ratio=RATIO):
        self.call, self.judge, self.normal, self.prepare = call, judge, normal, prepare
        self.dense, self.ratio = dense, ratio


def sweep(name, plan, failing):
    """Fails allocation n of the plan's call for n from fault_points() until a call completes
    without a fault; returns the summary it prints last."""
    faults = {"failure": 0, "absorbed": 0}
    for n in fault_points(plan.dense, plan.ratio):
        if plan.prepare:
            plan.prepare()
        progress(call=name, n=n)
        result, fired, counted = failing.run(plan.call, n)
        if not fired:
            summary = {"call": name, "faults": faults, "allocations": counted}
            progress(**summary)
            return summary
        verdict = plan.judge(result)
        if verdict not in faults:
            raise AssertionError("%s at allocation %d: judged %r" % (name, n, verdict))
        faults[verdict] += 1
        plan.normal()


def check(condition, what):
    if not condition:
        raise AssertionError(what)


_glib = ctypes.CDLL("libglib-2.0.so.0")
_glib.g_main_context_iteration.argtypes = [ctypes.c_void_p, ctypes.c_int]


def iterate_until(condition, seconds):
    """Iterates GLib's default main context, as a host's main loop does, until `condition()`
    holds; whether it did within `seconds`."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        _glib.g_main_context_iteration(None, 0) or time.sleep(0.005)
    return True


def main_guard(run):
    """Runs a host's `run()`; any failed check ends it with status 1 and the traceback."""
    try:
        run()
    except BaseException:
        import traceback
        traceback.print_exc()
        sys.stdout.flush()
        os._exit(1)
    sys.stdout.flush()
