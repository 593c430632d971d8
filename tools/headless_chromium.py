"""Starts headless Chromium under WebDriver for the live view's browser tests, its rate measurement
and tools/docs, with one set of flags: no background networking (this machine's network is closed,
and Chromium's own connections would be refused many at a time), and the sandbox off only when run
as root, where Chromium will not start with it. The browser is found on PATH, or at $CHROMIUM and
$CHROMEDRIVER when they name it."""
import os
import shutil

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

FLAGS = ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run", "--disable-extensions",
         "--disable-quic", "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--no-proxy-server")


def start(profile_dir, window=(1500, 1000), extra_flags=()):
    """A Chrome WebDriver session with its own empty profile in profile_dir."""
    options = webdriver.ChromeOptions()
    for argument in FLAGS + tuple(extra_flags) + (f"--window-size={window[0]},{window[1]}",
                                                  f"--user-data-dir={profile_dir}"):
        options.add_argument(argument)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.binary_location = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
    driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(executable_path=driver), options=options)
