#!/usr/bin/env python3
"""A stand-in browser launcher for tests: same command line, same stdin/stdout line protocol.

Tests install it under the launcher's file name. When a Unix socket "control.sock" lies beside it, the
fake reports to it (its command line, every line it reads, signals, the end of its input) and takes
actions from it; the first message it gets is the scenario to play. Without the socket the scenario
comes from TOLVANIC_FAKE_LAUNCHER_SCENARIO (default "normal").

Scenarios: normal (navigations, reloads and stops told as the real launcher tells them, a picture after each
navigation), never-ready,
exit-at-start:N, ignore-sigterm, split-lines, bad-lines, ready-then-crash, exit-event-then-status:E,S, scripted
(does nothing on its own).
Actions: {"write": text} raw text to stdout; {"stderr": text}; {"exit": code}; {"ignore_sigterm": b};
{"continue": true} releases a held half line.
"""
import argparse
import base64
import json
import os
import signal
import socket
import sys
import threading

TINY_JPEG = base64.b64encode(bytes.fromhex("ffd8ffe000104a46494600010100000100010000ffd9")).decode()

out_lock = threading.Lock()
control = None
control_lock = threading.Lock()
ignore_sigterm = False
release_half = threading.Event()


def report(message):
    if control is None:
        return
    with control_lock:
        try:
            control.sendall((json.dumps(message) + "\n").encode())
        except OSError:
            pass


def write_raw(text):
    with out_lock:
        sys.stdout.buffer.write(text.encode())
        sys.stdout.buffer.flush()


def emit(event):
    write_raw(json.dumps(event, separators=(",", ":")) + "\n")


def finish(code):
    sys.stdout.flush()
    os._exit(code)


def after_sigterm():
    report({"signal": "SIGTERM"})
    if not ignore_sigterm:
        finish(0)


def on_sigterm(signum, frame):
    # The main thread may hold the report lock right now: report from another thread.
    threading.Thread(target=after_sigterm).start()


def control_reader(stream):
    global ignore_sigterm
    for line in stream:
        action = json.loads(line)
        if "write" in action:
            write_raw(action["write"])
        if "stderr" in action:
            sys.stderr.write(action["stderr"])
            sys.stderr.flush()
        if "ignore_sigterm" in action:
            ignore_sigterm = bool(action["ignore_sigterm"])
        if "continue" in action:
            release_half.set()
        if "exit" in action:
            finish(int(action["exit"]))


def start_browser(scenario, proxy_server):
    for stage in ("preparing_session", "loading_fingerprint", "launching_browser", "rendering_page"):
        emit({"ev": "startup", "stage": stage})
    if scenario == "never-ready":
        return
    ready = {"ev": "ready", "viewport": {"w": 1280, "h": 720}, "geoip": False}
    if proxy_server:
        ready["proxy"] = proxy_server
    if scenario == "split-lines":
        line = json.dumps(ready, separators=(",", ":")) + "\n"
        half = len(line) // 2
        write_raw(line[:half])
        report({"half": True})
        release_half.wait()
        write_raw(line[half:])
    elif scenario == "bad-lines":
        write_raw("not json\n{\"ev\":\"Ready\"}\n")
        emit(ready)
        write_raw("{\"ev\":\"frame\",\"data\":\"@@@\",\"w\":1,\"h\":1}\n")
    else:
        emit(ready)
    if scenario == "ready-then-crash":
        finish(1)
    emit({"ev": "frame", "data": TINY_JPEG, "w": 1, "h": 1})


def navigate(url):
    """A navigation of the one tab as the launcher over chromium tells it: the load starts, the address and a first
    title (the address without its scheme and final slash) come, the load ends, and a picture of the new page follows
    (of whichever renderer process now shows it: a page of another site never leaves the pictures waiting on the
    process it left, nor says that one failed). A host on ".invalid" never resolves: its error page loads as any page
    does, then the browser retries it once by itself, a load that starts and ends without a page."""
    emit({"ev": "load_state", "index": 0, "state": "loading"})
    emit({"ev": "url", "index": 0, "url": url})
    emit({"ev": "title", "index": 0, "title": url.split("://", 1)[-1].rstrip("/")})
    emit({"ev": "load_state", "index": 0, "state": "loaded"})
    emit({"ev": "frame", "data": TINY_JPEG, "w": 1, "h": 1})
    host = url.split("://", 1)[-1].split("/", 1)[0].split(":", 1)[0]
    if host.endswith(".invalid"):
        emit({"ev": "load_state", "index": 0, "state": "loading"})
        emit({"ev": "load_state", "index": 0, "state": "loaded"})


def main():
    global control, ignore_sigterm
    parser = argparse.ArgumentParser()
    parser.add_argument("--account-id", required=True)
    parser.add_argument("--profile-dir", required=True)
    parser.add_argument("--fingerprint-file", required=True)
    parser.add_argument("--fps", type=int, required=True)
    parser.add_argument("--initial-url")
    args = parser.parse_args()

    scenario = os.environ.get("TOLVANIC_FAKE_LAUNCHER_SCENARIO", "normal")
    socket_path = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "control.sock")
    if os.path.exists(socket_path):
        control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        control.connect(socket_path)
        stream = control.makefile("r", encoding="utf-8")
        report({"hello": {"argv": sys.argv, "pid": os.getpid(), "cwd": os.getcwd(),
                          "offline": os.environ.get("TOLVANIC_CAMOUFOX_OFFLINE"),
                          "cache": os.environ.get("TOLVANIC_CAMOUFOX_CACHE_DIR")}})
        scenario = json.loads(stream.readline())["scenario"]
        threading.Thread(target=control_reader, args=(stream,), daemon=True).start()

    ignore_sigterm = scenario == "ignore-sigterm"
    signal.signal(signal.SIGTERM, on_sigterm)
    if scenario.startswith("exit-at-start:"):
        sys.stdin.buffer.readline()  # the route was delivered; the failure comes after it
        sys.stderr.write("launcher failed: no display\n")
        sys.stderr.flush()
        finish(int(scenario.split(":")[1]))

    configured = False
    for raw in sys.stdin.buffer:
        line = raw.decode("utf-8", "replace").rstrip("\n")
        report({"received": line})
        try:
            command = json.loads(line)
        except ValueError:
            continue
        cmd = command.get("cmd")
        if not configured:
            if cmd != "configure":
                report({"violation": "first line was not configure"})
                finish(70)
            configured = True
            if scenario != "scripted":
                threading.Thread(target=start_browser, args=(scenario, command.get("proxy_server")),
                                 daemon=True).start()
            continue
        if scenario == "scripted":
            continue
        if cmd in ("open", "navigate") and not command.get("new_tab"):
            navigate(command["url"])
        elif cmd == "reload":
            emit({"ev": "load_state", "index": 0, "state": "loading"})
            emit({"ev": "load_state", "index": 0, "state": "loaded"})
        elif cmd == "stop":
            emit({"ev": "load_state", "index": 0, "state": "loaded"})
        elif cmd == "shutdown":
            if scenario.startswith("exit-event-then-status:"):
                event_code, status = scenario.split(":")[1].split(",")
                emit({"ev": "exit", "code": int(event_code)})
                finish(int(status))
            emit({"ev": "exit", "code": 0})
            finish(0)
    report({"stdin": "eof"})
    finish(0)


if __name__ == "__main__":
    main()
