"""Fails unless a pytest JUnit XML report shows at least one executed test.

pytest exits 0 when every test was skipped or deselected; CI must not count
such a run as a pass.

    python3 tools/check_tests_ran.py REPORT.xml [--must-run TEST_NAME ...]

--must-run names a test function that has to be in the report and not be
skipped, for tests that skip themselves when the machine lacks something CI
is meant to provide.
"""

import argparse
import xml.etree.ElementTree as ET

parser = argparse.ArgumentParser()
parser.add_argument("report")
parser.add_argument("--must-run", action="append", default=[], metavar="TEST_NAME")
args = parser.parse_args()

root = ET.parse(args.report).getroot()
suites = [root] if root.tag == "testsuite" else list(root.iter("testsuite"))
ran = sum(int(s.get("tests", 0)) - int(s.get("skipped", 0)) for s in suites)
if ran <= 0:
    raise SystemExit(f"{args.report}: no test was executed")
for name in args.must_run:
    cases = [c for c in root.iter("testcase") if c.get("name", "").split("[")[0] == name]
    if not cases:
        raise SystemExit(f"{args.report}: {name} is not in the report")
    for case in cases:
        skipped = case.find("skipped")
        if skipped is not None:
            raise SystemExit(f"{args.report}: {case.get('name')} was skipped: "
                             f"{skipped.get('message', '')}")
print(f"{ran} tests executed")
