"""`python -m tavrell_search`: the command line (see tavrell_search._cli)."""

from tavrell_search._cli import entry_point

if __name__ == "__main__":
    entry_point()
