"""Runs one suite as `python3 -m unittest -v SUITE` does. With QUARN_TIER=root (the root tier of
scripts/test.sh) it runs only the tests marked with harness.needs_root or also_as_root: the
others have run as an unprivileged user already."""

import os
import sys
import unittest


def marked(test):
    method = getattr(test, test._testMethodName, None)
    return any(getattr(where, mark, False) for where in (method, type(test)) for mark in ("needs_root", "also_as_root"))


def only_root(suite):
    kept = unittest.TestSuite()
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            kept.addTest(only_root(test))
        elif marked(test) or type(test).__name__ == "_FailedTest":  # a suite that did not load fails
            kept.addTest(test)
    return kept


if __name__ == "__main__":
    suite = unittest.defaultTestLoader.loadTestsFromNames(sys.argv[1:])
    if os.environ.get("QUARN_TIER") == "root":
        suite = only_root(suite)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
