#!/usr/bin/env python3
"""Browser launcher: drives a headless Chromium over the DevTools protocol on a pipe.

Reads newline-delimited JSON commands on standard input and writes events on standard output. The first
command must be `configure` (the route); nothing starts before it. All traffic leaves through the SOCKS5
server it names, host names resolved by the proxy, WebRTC and QUIC closed, or directly with no proxy at all
(never the desktop's). An invalid route fails closed. Standard input closing ends the launcher. Nothing
secret is ever written to standard error (the log).
"""
import argparse
import fcntl
import ipaddress
import json
import os
import queue
import random
import re
import signal
import subprocess
import sys
import threading
import time

# Common desktops in CSS pixels: a display (the screen, a browser window on it, the pixel ratio) with a machine
# (processors, memory as a page reads it). An account gets one when its file is made and keeps it for its life.
DISPLAYS = [
    ({"w": 1920, "h": 1080}, {"w": 1400, "h": 1000}, 1),
    ({"w": 1920, "h": 1080}, {"w": 1280, "h": 960}, 1),
    ({"w": 1920, "h": 1080}, {"w": 1920, "h": 1053}, 1),
    ({"w": 1366, "h": 768}, {"w": 1366, "h": 741}, 1),
    ({"w": 1536, "h": 864}, {"w": 1536, "h": 837}, 1.25),
    ({"w": 1600, "h": 900}, {"w": 1600, "h": 873}, 1),
    ({"w": 2560, "h": 1440}, {"w": 1600, "h": 1200}, 1),
    ({"w": 2560, "h": 1440}, {"w": 2560, "h": 1413}, 1),
    ({"w": 1280, "h": 800}, {"w": 1280, "h": 773}, 2),
    ({"w": 1440, "h": 900}, {"w": 1440, "h": 873}, 1),
    ({"w": 1280, "h": 720}, {"w": 1280, "h": 693}, 1.5),
    ({"w": 1920, "h": 1200}, {"w": 1920, "h": 1173}, 1),
]
MACHINES = [(4, 4), (4, 8), (8, 8), (8, 16), (12, 16), (16, 16)]
DESKTOPS = [{"screen": screen, "window": window, "device_scale_factor": scale, "hardware_concurrency": processors,
             "device_memory": memory}
            for screen, window, scale in DISPLAYS for processors, memory in MACHINES]
# How long the window goes without a picture before it is told that pictures fail.
PICTURE_GIVE_UP = 30
# The tab strip and toolbar above the page: the page area is the window less this.
BROWSER_BARS_HEIGHT = 87
ACCOUNT_DEFAULTS = {"locale": "en-US", "timezone": "UTC"}
# What files made by earlier versions carry though nobody chose it: it gives way to the real version.
EARLIER_BUILT_IN_USER_AGENT = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                               "Chrome/120.0.0.0 Safari/537.36")
LOCALE = re.compile(r"^[A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8})*$")
TIME_ZONE = re.compile(r"^[A-Za-z0-9_+-]+(?:/[A-Za-z0-9_+-]+)*$")
# The application's egress rule writes the proxy text; this is the same rule read back (socks5ProxyServer in
# src/browser/browser_egress): labels of letters, digits, "-" and "_", one final dot allowed, or a bracketed IPv6
# address of hex digits, ":" and ".".
HOST_NAME = re.compile(r"(?:[A-Za-z0-9_-]{1,63}\.)*[A-Za-z0-9_-]{1,63}\.?")
IPV6_CHARACTERS = re.compile(r"[0-9A-Fa-f:.]+")
APP_PASSWORDS_PAGE = "https://myaccount.google.com/apppasswords"

out_lock = threading.Lock()


def emit(event):
    line = json.dumps(event, separators=(",", ":")) + "\n"
    with out_lock:
        try:
            sys.stdout.write(line)
            sys.stdout.flush()
        except (BrokenPipeError, ValueError):
            os._exit(0)


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def valid_proxy_host(host):
    if len(host) >= 2 and host[0] == "[" and host[-1] == "]":
        inner = host[1:-1]
        if not IPV6_CHARACTERS.fullmatch(inner):
            return False
        try:
            ipaddress.IPv6Address(inner)
        except ValueError:
            return False
        return True
    return len(host[:-1] if host.endswith(".") else host) <= 253 and HOST_NAME.fullmatch(host) is not None


def parse_proxy(server):
    """(host, port) of "socks5://host:port", or None."""
    match = re.fullmatch(r"socks5://(.+):([0-9]{1,5})", server)
    if not match or not valid_proxy_host(match.group(1)):
        return None
    port = int(match.group(2))
    return (match.group(1), port) if 1 <= port <= 65535 else None


def number(value, kinds=(int, float)):
    """A JSON number of the kinds asked: true and false are no numbers, though Python counts them as 1 and 0."""
    return isinstance(value, kinds) and not isinstance(value, bool)


def valid_desktop(values):
    def size(value, low, high):
        return (isinstance(value, dict) and all(number(value.get(k), int) and low <= value[k] <= high
                                                for k in ("w", "h")))
    return (size(values.get("screen"), 640, 8192) and size(values.get("window"), 640, 8192)
            and values["window"]["w"] <= values["screen"]["w"] and values["window"]["h"] <= values["screen"]["h"]
            and number(values.get("device_scale_factor")) and 1 <= values["device_scale_factor"] <= 4
            and number(values.get("hardware_concurrency"), int) and 1 <= values["hardware_concurrency"] <= 128
            and number(values.get("device_memory"))
            and values["device_memory"] in (0.25, 0.5, 1, 2, 4, 8, 16, 32))


def desktop(values):
    """What a page reads of a valid desktop, comparable: 1 and 1.0 are one pixel ratio."""
    return (values["screen"]["w"], values["screen"]["h"], values["window"]["w"], values["window"]["h"],
            float(values["device_scale_factor"]), values["hardware_concurrency"], float(values["device_memory"]))


def pick_desktop(taken, choice=random.SystemRandom().choice):
    """A desktop of the table that the fewest of `taken` (other accounts' values) have: while any is free, one that
    none has."""
    uses = {}
    for values in taken:
        uses[desktop(values)] = uses.get(desktop(values), 0) + 1
    fewest = min(uses.get(desktop(candidate), 0) for candidate in DESKTOPS)
    return dict(choice([candidate for candidate in DESKTOPS if uses.get(desktop(candidate), 0) == fewest]))


def other_accounts_desktops(path):
    """The desktops of the other accounts' files beside `path`."""
    folder, own = os.path.split(path)
    found = []
    for name in sorted(os.listdir(folder)):
        if name == own or not name.endswith(".json"):
            continue
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as file:
                values = json.load(file)
        except (OSError, ValueError, RecursionError):  # a file nested too deep to read is no desktop
            continue
        if isinstance(values, dict) and valid_desktop(values):
            found.append(values)
    return found


def load_fingerprint(path):
    """The account's values: what its file says, completed once (a desktop no other account has while the table has
    one free, the default locale and time zone) and written back, so they stay the same for the account's life."""
    values = None
    try:
        with open(path, encoding="utf-8") as file:
            values = json.load(file)
    except (OSError, ValueError, RecursionError):
        pass
    if not isinstance(values, dict):
        values = {}
    completed = dict(values)
    completed.pop("viewport", None)  # earlier files: the page area now follows from the window
    if completed.get("user_agent") == EARLIER_BUILT_IN_USER_AGENT:
        del completed["user_agent"]
    for key, pattern in (("locale", LOCALE), ("timezone", TIME_ZONE)):
        # fullmatch: "$" alone would let a value ending in a line feed through.
        if not isinstance(completed.get(key), str) or not pattern.fullmatch(completed[key]):
            completed[key] = ACCOUNT_DEFAULTS[key]
    if completed == values and valid_desktop(completed):
        return completed
    folder = os.path.dirname(path)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    # One account at a time reads the others and writes its own: two launchers starting together pick apart.
    descriptor = os.open(os.path.join(folder, ".picking"), os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        if not valid_desktop(completed):
            completed.update(pick_desktop(other_accounts_desktops(path)))
        temporary = path + ".new"
        with os.fdopen(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w",
                       encoding="utf-8") as file:
            json.dump(completed, file, indent=2, sort_keys=True)
        os.replace(temporary, path)
    finally:
        os.close(descriptor)
    return completed


def named_major_version(fingerprint):
    """The browser version the account's file names, if any: "browser_version", or a user agent's Chrome/N."""
    named = fingerprint.get("browser_version")
    if isinstance(named, (int, str)) and re.fullmatch(r"[0-9]{2,4}", str(named)):
        return str(named)
    match = re.search(r"Chrome/([0-9]{2,4})\.", str(fingerprint.get("user_agent", "")))
    return match.group(1) if match else None


def accept_language(locale):
    """The languages a page is told, most wanted first (the browser adds the weights)."""
    language = locale.split("-")[0]
    return locale if language == locale else locale + "," + language


def identity(fingerprint, product):
    """The user agent and its client hints, one version for both: the real browser's, unless the file names another.
    `product` is the browser's own "HeadlessChrome/<full version>"."""
    real_full = product.split("/")[-1]
    real_major = real_full.split(".")[0]
    major = named_major_version(fingerprint) or real_major
    full = real_full if major == real_major else major + ".0.0.0"
    # The brand list the browser itself makes up for this version: a greased brand, then Chromium.
    seed = int(major)
    greasy = " (:-./);=?_"
    grease = {"brand": "Not" + greasy[seed % 11] + "A" + greasy[(seed + 1) % 11] + "Brand",
              "version": ("8", "99", "24")[seed % 3]}
    brands = [grease, {"brand": "Chromium", "version": major}]
    return {
        "userAgent": "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/%s.0.0.0 "
                     "Safari/537.36" % major,
        "acceptLanguage": accept_language(fingerprint["locale"]),
        "platform": "Linux x86_64",
        "userAgentMetadata": {
            "brands": brands,
            "fullVersionList": [{"brand": grease["brand"], "version": grease["version"] + ".0.0.0"},
                                {"brand": "Chromium", "version": full}],
            "fullVersion": full, "platform": "Linux", "platformVersion": "", "architecture": "x86",
            "model": "", "mobile": False, "bitness": "64", "wow64": False,
        },
    }


class DevTools:
    """The DevTools protocol over Chromium's pipe: NUL-terminated JSON both ways."""

    def __init__(self, write_fd, read_fd, on_event):
        self.write_fd = write_fd
        self.read_fd = read_fd
        self.on_event = on_event
        self.lock = threading.Lock()
        self.next_id = 0
        self.waiting = {}
        threading.Thread(target=self.read_loop, daemon=True).start()

    def call(self, method, params=None, session=None, timeout=30):
        return self.result(method, self.send(method, params, session), timeout)

    def post(self, method, params=None, session=None):
        """Writes a command whose answer nobody awaits (input, which a page's dialog holds up until it closes); a
        failure is logged."""
        self.send(method, params, session)["method"] = method

    def send(self, method, params=None, session=None):
        """Writes a command and returns its slot for `result`: commands to one target run in the order sent."""
        with self.lock:
            self.next_id += 1
            message_id = self.next_id
            slot = {"done": threading.Event(), "id": message_id}
            self.waiting[message_id] = slot
            message = {"id": message_id, "method": method, "params": params or {}}
            if session:
                message["sessionId"] = session
            data = json.dumps(message).encode() + b"\0"
            while data:
                data = data[os.write(self.write_fd, data):]
        return slot

    def abandon(self, slot):
        """Forgets a command whose answer is no longer wanted: one the browser may never give."""
        with self.lock:
            self.waiting.pop(slot["id"], None)

    def result(self, method, slot, timeout=30):
        if not slot["done"].wait(timeout):
            raise RuntimeError(method + " timed out")
        if "error" in slot["reply"]:
            raise RuntimeError(slot["reply"]["error"].get("message", "error"))
        return slot["reply"].get("result", {})

    def read_loop(self):
        buffer = b""
        while True:
            chunk = os.read(self.read_fd, 1 << 20)
            if not chunk:
                for slot in list(self.waiting.values()):
                    slot["reply"] = {"error": {"message": "browser closed"}}
                    slot["done"].set()
                return
            buffer += chunk
            while b"\0" in buffer:
                raw, buffer = buffer.split(b"\0", 1)
                message = json.loads(raw)
                if "id" in message:
                    slot = self.waiting.pop(message["id"], None)
                    if slot:
                        slot["reply"] = message
                        slot["done"].set()
                        if "method" in slot and "error" in message:
                            log("%s failed: %s" % (slot["method"], message["error"].get("message", "error")))
                else:
                    self.on_event(message)


class BrowserProcess:
    """The browser in a process group of its own, killed when we end, its DevTools pipe on descriptors 3 and 4.

    Spawned without running Python in the child (our reader threads already run): the parent-death signal is set
    by setpriv, which then executes the browser."""

    SETPRIV = "/usr/bin/setpriv"

    def __init__(self, argv, environment, reading, writing):
        # Through fresh copies above the targets: a pipe end that already is 3 or 4 would be overwritten or keep
        # its close-on-exec flag.
        reading, writing = (fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (reading, writing))
        actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0),
                   (os.POSIX_SPAWN_DUP2, reading, 3), (os.POSIX_SPAWN_DUP2, writing, 4)]
        try:
            self.pid = os.posix_spawn(self.SETPRIV, [self.SETPRIV, "--pdeathsig", "KILL", "--"] + argv, environment,
                                      file_actions=actions, setpgroup=0)
        finally:
            os.close(reading)
            os.close(writing)
        self.returncode = None

    def poll(self):
        if self.returncode is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def wait(self, timeout):
        deadline = time.monotonic() + timeout
        while self.poll() is None:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired("browser", timeout)
            time.sleep(0.05)
        return self.returncode

    def kill(self):
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            self.wait(5)
        except subprocess.TimeoutExpired:
            pass


# The contexts a page runs in, attached before they run; the browser's own interface is left alone.
AUTO_ATTACH = {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True,
               "filter": [{"type": kind} for kind in ("page", "iframe", "worker", "shared_worker", "service_worker")]}
# The machine's memory in a window and in a worker; the browser has no switch for it.
NAVIGATOR_SCRIPT = """(() => {
  const type = typeof WorkerNavigator === "function" ? WorkerNavigator : Navigator;
  Object.defineProperty(type.prototype, "deviceMemory",
    {get: function deviceMemory() { return %(memory)s; }, configurable: true, enumerable: true});
})();
"""
# The window's outer size, the account's in every tab and pop-up: the renderer's own figure is 0 x 0 until it learns
# its window's bounds, a moment after a new document's first script may run, a tab opened by a page reads its page
# area there, and a pixel ratio of 1.25 rounds it off by a pixel or two.
WINDOW_SCRIPT = """(() => {
  const size = {outerWidth: %(width)d, outerHeight: %(height)d};
  for (const name of Object.keys(size)) {
    const own = Object.getOwnPropertyDescriptor(window, name);
    if (!own || !own.get) continue;
    const get = Object.getOwnPropertyDescriptor({get [name]() { return size[name]; }}, name).get;
    Object.defineProperty(window, name, {get, set: own.set, enumerable: own.enumerable, configurable: true});
  }
})();
"""


# What no page asked for stays home: updates, sign-in, field trials, optimisation hints, network time, metrics, safe
# browsing look-ups, translation and casting.
QUIET_FLAGS = [
    "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-default-apps",
    "--disable-extensions", "--disable-domain-reliability", "--disable-breakpad", "--disable-field-trial-config",
    "--variations-server-url=data:,", "--no-pings", "--metrics-recording-only", "--allow-browser-signin=false",
    "--disable-search-engine-choice-screen", "--no-service-autorun", "--password-store=basic",
    "--disable-features=OptimizationHints,OptimizationHintsFetching,OptimizationGuideModelDownloading,"
    "OptimizationTargetPrediction,NetworkTimeServiceQuerying,Translate,MediaRouter,DialMediaRouteProvider,"
    "AutofillServerCommunication,CertificateTransparencyComponentUpdater,SafeBrowsingBetterTelemetry,"
    "InterestFeedContentSuggestions,PrivacySandboxSettings4,WebRtcHideLocalIpsWithMdns",
    # What no switch turns off (the account list a profile asks for at start, update checks) is sent to names that
    # never resolve and never go through the exit.
    "--gaia-url=https://accounts.invalid/", "--google-apis-url=https://apis.invalid/", "--lso-url=https://lso.invalid/",
    "--component-updater=url-source=https://update.invalid/service/update2/json",
]
# Keys that would let the browser reach Google's services as a known client.
SERVICE_KEYS = ("GOOGLE_API_KEY", "GOOGLE_DEFAULT_CLIENT_ID", "GOOGLE_DEFAULT_CLIENT_SECRET")


class Browser:
    def __init__(self, args, fingerprint, proxy):
        self.args = args
        self.fingerprint = fingerprint
        self.proxy = proxy
        self.window = fingerprint["window"]
        self.screen = fingerprint["screen"]
        self.scale = fingerprint["device_scale_factor"]
        # The page area: the window less the browser's bars.
        self.width = self.window["w"]
        self.height = self.window["h"] - BROWSER_BARS_HEIGHT
        self.identity = None
        self.tabs = []  # [{"target": id, "session": id, "url": str, "title": str}]
        self.active = 0
        self.state_lock = threading.RLock()
        self.tab_added = threading.Condition(self.state_lock)
        self.detached = set()  # sessions whose target went, a tab among them perhaps before it was ready
        self.documents = {}  # session: how many documents its page has committed
        self.dialog_session = None
        self.closing = False
        self.process = None
        self.devtools = None

    def executable(self):
        cache = os.environ.get("TOLVANIC_CAMOUFOX_CACHE_DIR")
        if cache and os.access(os.path.join(cache, "browser", "chromium"), os.X_OK):
            return os.path.join(cache, "browser", "chromium")
        # The program itself: Debian's /usr/bin/chromium script adds flags and service keys of its own.
        return "/usr/lib/chromium/chromium"

    def version(self):
        """The browser's full version, e.g. "156.0.8078.149"."""
        output = subprocess.run([self.executable(), "--version"], stdin=subprocess.DEVNULL, capture_output=True,
                                env=self.environment(), timeout=30, check=True).stdout.decode("utf-8", "replace")
        match = re.search(r"([0-9]+\.[0-9]+\.[0-9]+\.[0-9]+)", output)
        if not match:
            raise RuntimeError("no browser version in %r" % output.strip())
        return match.group(1)

    def environment(self):
        environment = {k: v for k, v in os.environ.items() if k not in SERVICE_KEYS}
        environment["TZ"] = self.fingerprint["timezone"]
        return environment

    def command_line(self):
        flags = [
            self.executable(), "--headless=new", "--remote-debugging-pipe",
            "--user-data-dir=" + self.args.profile_dir,
            "--window-size=%d,%d" % (self.window["w"], self.window["h"]),
            # The account's screen is the browser's own: frames of other sites, whose renderers no emulation of the
            # page reaches, read it too. In device pixels.
            "--screen-info={%dx%d devicePixelRatio=%s}" % (round(self.screen["w"] * self.scale),
                                                          round(self.screen["h"] * self.scale), self.scale),
            "--no-first-run", "--no-default-browser-check", "--mute-audio", "--disable-quic",
            "--disable-blink-features=AutomationControlled",
            "--webrtc-ip-handling-policy=disable_non_proxied_udp",
            "--lang=" + self.fingerprint["locale"], "--accept-lang=" + self.identity["acceptLanguage"],
            "--user-agent=" + self.identity["userAgent"],
        ] + QUIET_FLAGS
        if self.proxy:
            host, port = self.proxy
            flags += ["--proxy-server=socks5://%s:%d" % (host, port), "--proxy-bypass-list=<-loopback>;*.invalid",
                      "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE " + host.strip("[]")]
        else:
            flags += ["--no-proxy-server", "--host-resolver-rules=MAP *.invalid ~NOTFOUND"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        return flags + ["about:blank"]

    def start(self):
        self.identity = identity(self.fingerprint, "Chromium/" + self.version())
        to_browser_read, to_browser_write = os.pipe()
        from_browser_read, from_browser_write = os.pipe()
        self.process = BrowserProcess(self.command_line(), self.environment(), to_browser_read, from_browser_write)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.devtools = DevTools(to_browser_write, from_browser_read, self.on_event)
        self.devtools.call("Target.setDiscoverTargets", {"discover": True})
        # The first window's page is attached at once; every later page, frame and worker waits for its values.
        self.devtools.call("Target.setAutoAttach", AUTO_ATTACH)
        with self.state_lock:
            if not self.tab_added.wait_for(lambda: self.tabs, 30):
                raise RuntimeError("no page to show")

    def emulation(self, kind):
        """Every value a context of kind `kind` can read, set the same way in each: pages and frames run the script
        on each new document, a worker once before its first line."""
        steps = [
            ("Emulation.setUserAgentOverride", self.identity),
            ("Emulation.setLocaleOverride", {"locale": self.fingerprint["locale"]}),
            ("Emulation.setTimezoneOverride", {"timezoneId": self.fingerprint["timezone"]}),
            ("Emulation.setHardwareConcurrencyOverride",
             {"hardwareConcurrency": self.fingerprint["hardware_concurrency"]}),
        ]
        navigator = NAVIGATOR_SCRIPT % {"memory": json.dumps(self.fingerprint["device_memory"])}
        if kind == "page":
            steps.append(("Emulation.setDeviceMetricsOverride",
                          {"width": self.width, "height": self.height, "deviceScaleFactor": self.scale,
                           "mobile": False, "screenWidth": self.screen["w"], "screenHeight": self.screen["h"]}))
        if kind in ("page", "iframe"):
            window = WINDOW_SCRIPT % {"width": self.window["w"], "height": self.window["h"]}
            steps.append(("Page.addScriptToEvaluateOnNewDocument", {"source": navigator + window}))
        else:
            steps.append(("Runtime.evaluate", {"expression": navigator}))
        return steps

    def prepare(self, params):
        """A context a page opened (a tab, pop-up, frame or worker), held before it runs: it gets the account's values,
        then runs. A page becomes the active tab."""
        info = params["targetInfo"]
        session = params["sessionId"]
        kind = info["type"]
        # A frame's new documents get the script only with its page domain on.
        steps = [("Page.enable", {}), ("Runtime.enable", {})] if kind in ("page", "iframe") else []
        steps += self.emulation(kind) + [("Target.setAutoAttach", AUTO_ATTACH)]
        resume = ("Runtime.runIfWaitingForDebugger", {})
        # A window's commands are answered while it waits; a service worker answers only once it runs, so a worker's
        # are all sent, the resume last, before any answer is awaited: a target runs commands in the order they came.
        worker = kind not in ("page", "iframe")
        self.await_all(kind, session, steps + [resume] if worker else steps)
        if kind == "page":
            self.size_window(info["targetId"])
            with self.state_lock:
                if session not in self.detached:
                    self.tabs.append({"target": info["targetId"], "session": session, "url": "about:blank",
                                      "title": "", "loading": False})
                    self.active = len(self.tabs) - 1
                    self.tab_added.notify_all()
            self.emit_pages()
        if not worker:
            self.await_all(kind, session, [resume])

    def await_all(self, kind, session, steps):
        sent = [(method, self.devtools.send(method, arguments, session)) for method, arguments in steps]
        for method, slot in sent:
            try:
                self.devtools.result(method, slot)
            except RuntimeError as error:
                # A renderer holds one locale and one time zone: a worker beside its page already has them.
                if "already in effect" not in str(error):
                    log("%s on a %s failed: %s" % (method, kind, error))

    def open_tab(self, url):
        target = self.devtools.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        with self.state_lock:
            if not self.tab_added.wait_for(lambda: self.tab_by("target", target)[1], 30):
                raise RuntimeError("the new tab did not open")
            session = self.tab_by("target", target)[1]["session"]
        self.navigate(url, "open", session)

    def size_window(self, target):
        """The window's bounds set before the page runs: a new tab's or pop-up's window would keep the default size."""
        try:
            window = self.devtools.call("Browser.getWindowForTarget", {"targetId": target})["windowId"]
            self.devtools.call("Browser.setWindowBounds",
                               {"windowId": window, "bounds": {"windowState": "normal", "width": self.window["w"],
                                                               "height": self.window["h"]}})
        except RuntimeError as error:
            log("sizing the window failed: %s" % error)

    def tab_by(self, key, value):
        with self.state_lock:
            for index, tab in enumerate(self.tabs):
                if tab[key] == value:
                    return index, tab
        return None, None

    def session(self):
        with self.state_lock:
            return self.tabs[self.active]["session"] if self.tabs else None

    def emit_pages(self):
        """The tab list, then whether the active tab is loading: the window follows the active tab only. Under the
        lock, so that a load state of the moment cannot overtake it."""
        with self.state_lock:
            pages = [{"index": i, "url": t["url"], "title": t["title"]} for i, t in enumerate(self.tabs)]
            emit({"ev": "pages", "pages": pages, "active": self.active})
            if self.tabs:
                self.emit_load_state(self.active)

    def emit_load_state(self, index):
        emit({"ev": "load_state", "index": index, "state": "loading" if self.tabs[index]["loading"] else "loaded"})

    def on_event(self, message):
        method = message.get("method")
        params = message.get("params", {})
        if method == "Target.targetInfoChanged":
            info = params["targetInfo"]
            index, tab = self.tab_by("target", info["targetId"])
            if tab is None:
                return
            if info.get("url") != tab["url"]:
                tab["url"] = info.get("url", "")
                emit({"ev": "url", "index": index, "url": tab["url"]})
            if info.get("title") != tab["title"]:
                tab["title"] = info.get("title", "")
                emit({"ev": "title", "index": index, "title": tab["title"]})
        elif method == "Target.attachedToTarget":
            # Not on this thread: it reads the browser's answers.
            threading.Thread(target=self.prepare, args=(params,), daemon=True).start()
        elif method == "Target.detachedFromTarget":
            with self.state_lock:
                self.detached.add(params.get("sessionId"))
                self.documents.pop(params.get("sessionId"), None)
            index, tab = self.tab_by("session", params.get("sessionId"))
            if tab is not None:
                with self.state_lock:
                    self.tabs.pop(index)
                    self.active = min(self.active, max(len(self.tabs) - 1, 0))
                self.emit_pages()
        elif method == "Page.frameNavigated" and "parentId" not in params.get("frame", {}):
            # A new document in the tab, perhaps in another renderer process: a picture asked of the old one may
            # never be answered.
            with self.state_lock:
                session = message.get("sessionId")
                self.documents[session] = self.documents.get(session, 0) + 1
        elif method in ("Page.frameStartedLoading", "Page.frameStoppedLoading"):
            # The tab's own document, whose frame has the tab's id: a frame the page adds loads on its own. A load
            # ends when the frame stops, load event or not: an error page's automatic retries, a reload that fails
            # again and a stopped load have none.
            with self.state_lock:
                index, tab = self.tab_by("session", message.get("sessionId"))
                if tab is None or params.get("frameId") != tab["target"]:
                    return
                tab["loading"] = method == "Page.frameStartedLoading"
                self.emit_load_state(index)
        elif method == "Page.javascriptDialogOpening":
            # The answer goes where the dialog is: a frame of another site or a tab behind the active one.
            self.dialog_session = message.get("sessionId")
            event = {"ev": "dialog", "type": params.get("type", "alert"), "message": params.get("message", "")}
            if params.get("type") == "prompt":
                event["default"] = params.get("defaultPrompt", "")
            emit(event)

    def refresh_title(self):
        """Target updates do not report every title a script sets: ask the active page now and then."""
        with self.state_lock:
            if not self.tabs:
                return
            index, tab = self.active, self.tabs[self.active]
        title = self.devtools.call("Runtime.evaluate", {"expression": "document.title", "returnByValue": True},
                                   tab["session"])["result"].get("value")
        if isinstance(title, str) and title and title != tab["title"]:
            tab["title"] = title
            emit({"ev": "title", "index": index, "title": title})

    def picture(self, session, stopped):
        """The tab's page area as a JPEG picture, or None when the tab showed another document or another tab became
        the active one before the answer came: a tab that moves to another renderer process (a page of another site)
        never answers what was asked of the process it left, so the picture is asked for again of the new one."""
        with self.state_lock:
            document = self.documents.get(session, 0)
        # In page pixels whatever the pixel ratio: the frame is the page area as input addresses it.
        slot = self.devtools.send("Page.captureScreenshot",
                                  {"format": "jpeg", "quality": 70,
                                   "clip": {"x": 0, "y": 0, "width": self.width, "height": self.height,
                                            "scale": 1 / self.scale}}, session)
        deadline = time.monotonic() + PICTURE_GIVE_UP
        while not slot["done"].wait(0.05):
            with self.state_lock:
                moved = self.documents.get(session, 0) != document or self.session() != session
            if moved or stopped.is_set():
                self.devtools.abandon(slot)
                return None
            if time.monotonic() > deadline:
                self.devtools.abandon(slot)
                raise RuntimeError("Page.captureScreenshot timed out")
        return self.devtools.result("Page.captureScreenshot", slot)["data"]

    def stream_frames(self, fps, stopped):
        interval = 1.0 / max(fps, 1)
        count = 0
        shown = time.monotonic()  # the last picture, or the last time the window was told that none came
        while not stopped.wait(interval):
            session = self.session()
            if not session:
                continue
            count += 1
            if count % max(fps // 2, 1) == 0:
                try:
                    self.refresh_title()
                except RuntimeError:
                    pass
            try:
                data = self.picture(session, stopped)
                if data is not None:
                    shown = time.monotonic()
                    emit({"ev": "frame", "data": data, "w": self.width, "h": self.height})
            except RuntimeError as error:
                # A page between two documents ("Not attached to an active page") has none for a moment: only
                # pictures that stay away are told.
                if time.monotonic() - shown >= PICTURE_GIVE_UP:
                    shown = time.monotonic()
                    emit({"ev": "error", "message": "screenshot failed: %s" % error})

    def navigate(self, url, cmd="navigate", session=None, then=None):
        """Page.navigate answers once the page's response has come, which a slow or silent server holds back: the
        answer is awaited beside the commands, so that a stop is not queued behind it; `then` runs after it."""
        slot = self.devtools.send("Page.navigate", {"url": url}, session or self.session())

        def answered():
            try:
                self.devtools.result("Page.navigate", slot, timeout=None)
            except RuntimeError as error:
                if not self.closing:
                    emit({"ev": "error", "message": "%s failed: %s" % (cmd, error)})
            if then:
                then()

        threading.Thread(target=answered, daemon=True).start()

    def mouse(self, kind, x, y, button="none", clicks=0, dx=0, dy=0):
        self.devtools.post("Input.dispatchMouseEvent",
                           {"type": kind, "x": x, "y": y, "button": button, "clickCount": clicks,
                            "deltaX": dx, "deltaY": dy}, self.session())

    def key(self, kind, key):
        params = {"type": kind, "key": key}
        if len(key) == 1:
            params["text"] = key if kind == "keyDown" else ""
            params["type"] = "keyDown" if kind == "keyDown" else "keyUp"
        else:
            params["type"] = "rawKeyDown" if kind == "keyDown" else "keyUp"
        self.devtools.post("Input.dispatchKeyEvent", params, self.session())

    def history(self, step):
        history = self.devtools.call("Page.getNavigationHistory", {}, self.session())
        index = history["currentIndex"] + step
        if 0 <= index < len(history["entries"]):
            self.devtools.call("Page.navigateToHistoryEntry", {"entryId": history["entries"][index]["id"]},
                               self.session())

    def read_app_password(self, request_id):
        answer = {"ev": "google_app_password", "request_id": request_id}
        try:
            page = self.devtools.call("Runtime.evaluate", {"expression": "location.href", "returnByValue": True},
                                      self.session())["result"].get("value", "")
            if not page.startswith(APP_PASSWORDS_PAGE):
                answer["error"] = "wrong_page"
            else:
                selected = self.devtools.call("Runtime.evaluate",
                                              {"expression": "String(getSelection())", "returnByValue": True},
                                              self.session())["result"].get("value", "")
                if selected.strip():
                    answer["password"] = selected
                else:
                    answer["error"] = "invalid_selection"
        except RuntimeError:
            answer["error"] = "unavailable"
        emit(answer)

    def handle(self, command):
        cmd = command.get("cmd")
        if cmd == "open":
            if command.get("new_tab"):
                self.open_tab(command["url"])
            else:
                self.navigate(command["url"], "open")
        elif cmd == "navigate":
            self.navigate(command["url"])
        elif cmd == "back":
            self.history(-1)
        elif cmd == "forward":
            self.history(1)
        elif cmd == "reload":
            self.devtools.call("Page.reload", {}, self.session())
        elif cmd == "stop":
            self.devtools.call("Page.stopLoading", {}, self.session())
        elif cmd in ("activate_tab", "close_tab"):
            index = int(command["index"])
            with self.state_lock:
                if not 0 <= index < len(self.tabs):
                    return
                target = self.tabs[index]["target"]
                if cmd == "activate_tab":
                    self.active = index
            self.devtools.call("Target.activateTarget" if cmd == "activate_tab" else "Target.closeTarget",
                               {"targetId": target})
            self.emit_pages()
        elif cmd == "move":
            self.mouse("mouseMoved", command["x"], command["y"])
        elif cmd == "click":
            clicks = 2 if command.get("double") else 1
            self.mouse("mousePressed", command["x"], command["y"], command["button"], clicks)
            self.mouse("mouseReleased", command["x"], command["y"], command["button"], clicks)
        elif cmd == "scroll":
            self.mouse("mouseWheel", command["x"], command["y"], dx=command["dx"], dy=command["dy"])
        elif cmd == "key_down":
            self.key("keyDown", command["key"])
        elif cmd == "key_up":
            self.key("keyUp", command["key"])
        elif cmd == "insert_text":
            self.devtools.post("Input.insertText", {"text": command["text"]}, self.session())
        elif cmd == "dialog_accept":
            params = {"accept": True}
            if command.get("text") is not None:
                params["promptText"] = command["text"]
            self.devtools.call("Page.handleJavaScriptDialog", params, self.dialog_session or self.session())
        elif cmd == "dialog_dismiss":
            self.devtools.call("Page.handleJavaScriptDialog", {"accept": False}, self.dialog_session or self.session())
        elif cmd == "read_google_app_password":
            self.read_app_password(command["request_id"])

    def close(self):
        self.closing = True  # a navigation the browser's end cuts short is no failure to tell
        if self.process and self.process.poll() is None:
            try:
                self.devtools.call("Browser.close", timeout=3)
                self.process.wait(3)
            except (RuntimeError, subprocess.TimeoutExpired, OSError):
                self.process.kill()


def read_commands(commands):
    for raw in sys.stdin.buffer:
        line = raw.decode("utf-8", "replace").strip()
        if not line:
            continue
        try:
            command = json.loads(line)
        except ValueError:
            continue
        if isinstance(command, dict):
            commands.put(command)
    commands.put(None)


def finish(code):
    # Not sys.exit: the reader thread may hold standard input's lock, which interpreter shutdown would wait for.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(code)


def fail(message, code):
    emit({"ev": "error", "message": message})
    emit({"ev": "exit", "code": code})
    log(message)
    finish(code)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--account-id", required=True)
    parser.add_argument("--profile-dir", required=True)
    parser.add_argument("--fingerprint-file", required=True)
    parser.add_argument("--fps", type=int, default=12)
    parser.add_argument("--initial-url")
    args = parser.parse_args()

    commands = queue.Queue()
    threading.Thread(target=read_commands, args=(commands,), daemon=True).start()
    configure = commands.get()
    if configure is None:
        finish(0)
    if configure.get("cmd") != "configure":
        fail("the first command was not configure", 2)
    proxy = None
    if configure.get("proxy_server") is not None:
        if configure.get("proxy_username") is not None or configure.get("proxy_password") is not None:
            fail("SOCKS5 authentication is not supported", 2)
        proxy = parse_proxy(configure["proxy_server"])
        if proxy is None:
            fail("invalid proxy server; refusing to start", 2)

    emit({"ev": "startup", "stage": "preparing_session"})
    os.makedirs(args.profile_dir, mode=0o700, exist_ok=True)
    emit({"ev": "startup", "stage": "loading_fingerprint"})
    fingerprint = load_fingerprint(args.fingerprint_file)
    emit({"ev": "startup", "stage": "launching_browser"})
    browser = Browser(args, fingerprint, proxy)

    def stop(*_):
        browser.close()
        finish(0)

    signal.signal(signal.SIGTERM, stop)
    try:
        browser.start()
    except (OSError, RuntimeError, IndexError, KeyError) as error:
        browser.close()
        fail("browser start failed: %s" % error, 1)
    emit({"ev": "startup", "stage": "rendering_page"})
    ready = {"ev": "ready", "viewport": {"w": browser.width, "h": browser.height}, "geoip": False}
    if proxy:
        ready["proxy"] = configure["proxy_server"]
    emit(ready)
    stopped = threading.Event()
    pictures = threading.Thread(target=browser.stream_frames, args=(args.fps, stopped), daemon=True)
    if args.initial_url:
        # Pictures start once the first page has come: one asked for while the browser moves the tab to the page's
        # process is never answered.
        browser.navigate(args.initial_url, then=pictures.start)
    else:
        pictures.start()

    while True:
        command = commands.get()
        if command is None or command.get("cmd") == "shutdown":
            break
        try:
            browser.handle(command)
        except (RuntimeError, KeyError, TypeError, ValueError) as error:
            emit({"ev": "error", "message": "%s failed: %s" % (command.get("cmd"), error)})
        if browser.process.poll() is not None:
            break
    stopped.set()
    browser.close()
    emit({"ev": "exit", "code": 0})
    finish(0)


if __name__ == "__main__":
    main()
