"""Fixtures shared by the real-window tests: the built binary, fresh per-user
folders, a started window, and the folder the screenshots go to."""
import os
import pathlib

import pytest

import real_window

SCREENSHOTS = []  # the folder, once a test has asked for it


@pytest.fixture(scope="session")
def binary():
    return real_window.check_prerequisites()


@pytest.fixture(scope="session")
def screenshots(tmp_path_factory):
    """Where the screenshots for review by eye go: BLANDIFY_WINDOW_SCREENSHOTS
    if set, else a fresh temporary folder; named at the end of the run."""
    chosen = os.environ.get("BLANDIFY_WINDOW_SCREENSHOTS")
    folder = pathlib.Path(chosen) if chosen else tmp_path_factory.mktemp("screenshots")
    folder.mkdir(parents=True, exist_ok=True)
    SCREENSHOTS.append(folder)
    return folder


def pytest_terminal_summary(terminalreporter):
    for folder in SCREENSHOTS:
        terminalreporter.write_line(f"window screenshots for review: {folder}")


@pytest.fixture
def page(window, home):
    """The page of the module's window, the first start's welcome closed."""
    page = real_window.Page(window, evidence=home["root"])
    if page.has_button("Get started"):
        page.click("Get started")
        page.wait_no_dialog()
    if page.drawer_open():  # left open by a test that failed
        page.click("Close settings")
    return page
