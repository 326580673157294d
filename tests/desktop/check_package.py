#!/usr/bin/env python3
"""The Debian package of a build, as a fresh machine gets it.

Makes the package with CPack from the build (no rebuild), then checks what
apt would install: the control fields (the dependencies computed from the
binaries, and the QML modules no binary names), the files, the desktop entry
and AppStream metadata through their linters, the icon's sizes, and the
programs run from the unpacked tree: halvane --version, and a whole start of
the window (offscreen) that finds everything it needs there.

Run inside a session bus of its own (dbus-run-session), so that the started
program's names meet nobody else's.

    check_package.py --build BUILD --work DIR
"""
import argparse
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import time

failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def dead_address():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{s.getsockname()[1]}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    work = options.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    # --- the package -------------------------------------------------------------
    made = run("cpack", "--config", os.path.join(options.build, "CPackConfig.cmake"), "-B", work)
    if not check(made.returncode == 0, "cpack makes the package"):
        print(made.stdout, made.stderr)
        return 1
    debs = glob.glob(os.path.join(work, "halvane_*.deb"))
    if not check(len(debs) == 1, f"one halvane_*.deb in {work}"):
        return 1
    deb = debs[0]
    arch = run("dpkg", "--print-architecture").stdout.strip()
    check(re.fullmatch(r"halvane_\d+\.\d+\.\d+_" + re.escape(arch) + r"\.deb", os.path.basename(deb)) is not None,
          f"named halvane_<version>_{arch}.deb: {os.path.basename(deb)}")

    def field(name):
        return run("dpkg-deb", "--field", deb, name).stdout.strip()

    check(field("Package") == "halvane", "Package: halvane")
    depends = [d.strip() for d in field("Depends").split(",")]
    names = {re.split(r"[ (]", d)[0] for d in depends}
    # From the binaries (dpkg-shlibdeps), with versions.
    for library in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6quick6", "libqt6dbus6",
                    "libqt6network6", "libmpv2", "libsqlite3-0"):
        check(library in names, f"Depends names {library} (computed)")
    check(any(d.startswith("libqt6core6 (>=") for d in depends), "computed dependencies carry versions")
    # What Qt loads at run time.
    for module in ("qml6-module-qtquick", "qml6-module-qtquick-controls", "qml6-module-qtquick-layouts",
                   "qml6-module-qtquick-templates", "qml6-module-qtqml-workerscript", "qml6-module-qtquick-dialogs",
                   "qml6-module-qt-labs-folderlistmodel", "qt6-qpa-plugins"):
        check(module in names, f"Depends names {module}")
    check("qt6-translations-l10n" in field("Recommends"), "Recommends Qt's translations")

    # Every dependency is a package this machine has (all of them are in
    # scripts/deps.sh): dpkg would install the package here.
    if os.geteuid() == 0:
        dry = run("dpkg", "--dry-run", "--install", deb)
        check(dry.returncode == 0, "dpkg --dry-run --install finds every dependency installed" +
              ("" if dry.returncode == 0 else ": " + dry.stderr.strip()))
        # And apt, as `apt install ./halvane_*.deb` asks it (simulated).
        simulated = run("apt-get", "install", "--simulate", "--yes", os.path.abspath(deb))
        check(simulated.returncode == 0 and "Conf halvane " in simulated.stdout,
              "apt-get install --simulate ./halvane_*.deb would install it" +
              ("" if simulated.returncode == 0 else ": " + simulated.stdout[-2000:] + simulated.stderr))
    for name in sorted(names):
        status = run("dpkg-query", "-W", "-f=${Status}", name).stdout
        check(status.endswith("installed"), f"{name} is a Debian package (installed here)")

    # --- the files ---------------------------------------------------------------------
    root = os.path.join(work, "root")
    check(run("dpkg-deb", "-x", deb, root).returncode == 0, "dpkg-deb -x unpacks it")
    usr = os.path.join(root, "usr")
    for path in ("bin/halvane", "bin/halvane-content-server", "bin/halvane-demo-content",
                 "share/applications/halvane.desktop", "share/metainfo/org.halvane.halvane.metainfo.xml",
                 "share/icons/hicolor/scalable/apps/halvane.svg", "share/halvane/demo/sentences.tsv",
                 "share/halvane/demo/names.tsv"):
        check(os.path.isfile(os.path.join(usr, path)), f"/usr/{path}")
    for size in (16, 22, 24, 32, 48, 64, 128, 256, 512):
        png = os.path.join(usr, f"share/icons/hicolor/{size}x{size}/apps/halvane.png")
        described = run("file", "-b", png).stdout
        check(f"PNG image data, {size} x {size}" in described, f"the {size}x{size} icon is a {size}x{size} PNG")
    binary = run("file", "-b", os.path.join(usr, "bin/halvane")).stdout
    check("ELF" in binary and "stripped" in binary and "not stripped" not in binary, "halvane is stripped")
    for program in ("halvane", "halvane-content-server", "halvane-demo-content"):
        dynamic = run("readelf", "-d", os.path.join(usr, "bin", program)).stdout
        check("NEEDED" in dynamic and "RUNPATH" not in dynamic and "RPATH" not in dynamic,
              f"{program} finds its libraries where the system keeps them (no search path of its own)")

    desktop = os.path.join(usr, "share/applications/halvane.desktop")
    lint = run("desktop-file-validate", desktop)
    check(lint.returncode == 0 and not lint.stdout.strip(), "desktop-file-validate passes" +
          ("" if lint.returncode == 0 else ": " + lint.stdout + lint.stderr))
    with open(desktop, encoding="utf-8") as f:
        entry = f.read()
    check(re.search(r"^Icon=halvane$", entry, re.M) is not None, "the desktop entry names the icon halvane")
    check(re.search(r"^Exec=halvane$", entry, re.M) is not None, "the desktop entry starts halvane")
    metainfo = os.path.join(usr, "share/metainfo/org.halvane.halvane.metainfo.xml")
    lint = run("appstreamcli", "validate", "--no-net", "--explain", metainfo)
    check(lint.returncode == 0, "appstreamcli validate passes" + ("" if lint.returncode == 0 else ": " + lint.stdout))
    with open(metainfo, encoding="utf-8") as f:
        check("<launchable type=\"desktop-id\">halvane.desktop</launchable>" in f.read(),
              "the metadata launches halvane.desktop")

    # --- the programs from the unpacked tree --------------------------------------------------
    halvane = os.path.join(usr, "bin/halvane")
    version = run(halvane, "--version")
    check(version.returncode == 0 and re.fullmatch(r"halvane \d+\.\d+\.\d+", version.stdout.strip()) is not None,
          f"halvane --version: {version.stdout.strip()!r}")
    server = run(os.path.join(usr, "bin/halvane-content-server"), "--help")
    check(server.returncode == 0 and "--content" in server.stdout + server.stderr, "halvane-content-server --help")

    # A whole start, far from the build tree: the window is built from what the
    # program carries, and the start goes on to the catalogue load.
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "Documents"))
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               QT_QPA_PLATFORM="offscreen", HALVANE_AUDIO_OUTPUT="null", LANG="C.UTF-8")
    env.pop("XDG_DOCUMENTS_DIR", None)
    log_path = os.path.join(work, "halvane.log")
    with open(log_path, "w") as log:
        program = subprocess.Popen([halvane, "--content-server", dead_address()], stdout=log,
                                   stderr=subprocess.STDOUT, env=env, cwd=work)
    deadline = time.monotonic() + 40
    started = False
    while time.monotonic() < deadline and program.poll() is None:
        with open(log_path) as f:
            if "halvane: loading the catalogue failed: " in f.read():
                started = True
                break
        time.sleep(0.2)
    running = program.poll() is None
    program.terminate()
    try:
        program.wait(15)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    with open(log_path) as f:
        printed = f.read()
    check(started and running and "the window could not be built" not in printed and "module" not in printed,
          "the unpacked halvane starts its window and runs on" + ("" if started and running else ":\n" + printed))

    print(f"{len(failures)} failed" if failures else "the package is sound", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
