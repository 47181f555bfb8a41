"""The probe programs that the differential tests drive: a child process built
with the C++ tests, fed length-prefixed requests on stdin."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def probe_path(env, name):
    """The probe program: $env when set, else <name> in $ZELTO_PROBE_DIR (the
    build that the suite runs against, e.g. build/asan), else build/py/<name>."""
    if os.environ.get(env):
        return pathlib.Path(os.environ[env])
    return pathlib.Path(os.environ.get("ZELTO_PROBE_DIR") or ROOT / "build" / "py") / name


def require(path, env):
    """Skips (fails under CI) when the probe has not been built."""
    if not path.exists():
        message = f"{path.name} not built at {path} (set {env})"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)


class ProbeProcess:
    def __init__(self, path, *args):
        self.proc = subprocess.Popen([str(path), *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def request(self, head, text):
        """Sends `head` + the text's byte length + the text; returns the answer's
        status word and the texts whose sizes follow it."""
        data = text.encode("utf-8")
        self.proc.stdin.write(head + b"%d\n" % len(data) + data)
        self.proc.stdin.flush()
        words = self.proc.stdout.readline().split()
        assert words, f"probe died on {text[:80]!r}"
        return words[0].decode(), [self.proc.stdout.read(int(n)).decode("utf-8") for n in words[1:]]

    def close(self):
        self.proc.stdin.close()
        assert self.proc.wait(timeout=60) == 0
