"""Loads one of the check scripts beside this file as a module: their names
have dashes, so `import` cannot name them."""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def load_script(path, name):
    """The script at `path` (relative to this folder, or absolute), run as
    the module `name`."""
    location = importlib.util.spec_from_file_location(name, os.path.join(HERE, path))
    module = importlib.util.module_from_spec(location)
    location.loader.exec_module(module)
    return module
