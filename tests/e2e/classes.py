"""Prints MODULE.CLASS for each test class of the given test modules, one a
line: the units CTest runs in a process each, so that a long file spreads
over the workers. A module that can't be loaded is printed whole, so that
running it shows why."""
import sys
import unittest


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


if __name__ == "__main__":
    units = []
    for module in sys.argv[1:]:
        for test in cases(unittest.defaultTestLoader.loadTestsFromName(module)):
            failed = isinstance(test, unittest.loader._FailedTest)
            unit = module if failed else "%s.%s" % (module, type(test).__name__)
            if unit not in units:
                units.append(unit)
    print("\n".join(units))
