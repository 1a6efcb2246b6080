#!/usr/bin/env python3
"""The start-up test's reading of Xvfb's audit trail, on trails as Xvfb writes them.

A reading that never finds the empty moment would let the start-up fault pass
unseen, as the window check alone did; these trails are taken from a viewer
with and without that fault.
"""

import os
import sys
import unittest

# Nothing written into the source tree, which may be read-only.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from only_client import empty_server_moment  # noqa: E402

VIEWER = 4711
HEAD = "AUDIT: Wed Dec 16 21:20:41 2026: 22482: "


def connected(client, pid=VIEWER):
    return f"{HEAD}client {client} connected from local host ( uid=0 gid=0 pid={pid} )"


def disconnected(client):
    return f"{HEAD}client {client} disconnected"


class EmptyServerMoment(unittest.TestCase):
    def test_trails(self):
        cases = [
            # The viewer as it is: GLUT's connection opens before the
            # scale's closes.
            ("kept", [connected(1), connected(2), disconnected(1)], None),
            ("kept, then ended", [connected(1), connected(2), disconnected(1), disconnected(2)], 3),
            # The scale's connection closed before GLUT's opened: the
            # server reset, and numbering started again at 1.
            ("emptied", [connected(1), disconnected(1), connected(1)], 1),
            # A client of another process does not count as the viewer's.
            ("emptied beside a stranger", [connected(1, pid=99), connected(2), disconnected(2), connected(3)], 2),
            # A stranger leaving is not the viewer's server going empty.
            ("stranger leaves", [connected(1, pid=99), connected(2), disconnected(1)], None),
        ]
        for name, trail, moment in cases:
            with self.subTest(name):
                self.assertEqual(empty_server_moment(trail, VIEWER), moment)

    def test_a_trail_without_the_viewer_is_an_error(self):
        # An Xvfb that writes no trail, or another format, must not pass.
        for trail in ([], [connected(1, pid=99), disconnected(1)]):
            with self.subTest(trail=trail), self.assertRaises(ValueError):
                empty_server_moment(trail, VIEWER)


if __name__ == "__main__":
    unittest.main()
