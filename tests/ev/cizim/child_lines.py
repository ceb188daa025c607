# What the Wayland overlay and activation tests share: a failure line, and a helper program whose
# stdout lines are read on a thread of their own.
import queue, subprocess, sys, threading, time

def fail(text):
    print("HATA:", text, flush=True)
    sys.exit(1)

class Child:
    def __init__(self, argv, env):
        self.p = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
    def _read(self):
        for line in self.p.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)
    def wait_line(self, pred, limit):
        end = time.time() + limit
        while time.time() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.time()))
            except queue.Empty:
                break
            if line is None:
                return None
            if pred(line):
                return line
        return None
    def stop(self):
        self.p.stdin.close()
        try:
            self.p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
