"""The layer rule as a test: each folder includes only the folders below it, toolkit-free parts
include no toolkit, and only platform/x11/ includes X11. Prints the include graph it found."""
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")

# What each folder may include (besides itself).
ALLOWED = {
    "imagekit": set(),
    "platform": set(),
    "res": set(),
    "dialogs": {"res"},
    "capture": {"platform", "imagekit", "dialogs", "res"},
    "view": {"imagekit", "dialogs", "res"},
    "grab": {"capture", "platform", "imagekit"},
    "app": {"imagekit", "platform", "res", "dialogs", "capture", "view"},
}
# Files that must build without a GUI toolkit (the libraries the command-line grabber and the
# unit tests link).
TOOLKIT_FREE = re.compile(r"^(imagekit|platform|grab)/|^capture/(enumerators|size_rule|capture_procedure|window_list|grab_in_place)\.|"
                          r"^view/(save_names|save_logic|save_session|file_ops|resize_math|print_spool|working_users)\.|^app/(command_line|session)\.")
OURS = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"')
SYSTEM = re.compile(r"^\s*#\s*include\s+<([^>]+)>")


def main():
    problems, graph = [], {}
    for folder in ALLOWED:
        base = os.path.join(ROOT, folder)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".c")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, ROOT)
                with open(path, encoding="utf-8") as f:
                    for no, line in enumerate(f, 1):
                        m = OURS.match(line)
                        if m and m.group(1) != folder:
                            graph.setdefault(folder, set()).add(m.group(1))
                            if m.group(1) not in ALLOWED[folder]:
                                problems.append("%s:%d includes %s/, which %s/ may not use" % (rel, no, m.group(1), folder))
                        s = SYSTEM.match(line)
                        if not s:
                            continue
                        header = s.group(1)
                        if (header.startswith(("X11/", "xcb/")) and not rel.startswith("platform/x11/")
                                and not rel.startswith("tests/")):
                            problems.append("%s:%d includes <%s>: only platform/x11/ talks to X11" % (rel, no, header))
                        if TOOLKIT_FREE.search(rel) and header.startswith(("wx/", "gtk/", "gdk/")):
                            problems.append("%s:%d includes <%s> in a toolkit-free part" % (rel, no, header))
    for folder in sorted(graph):
        print("%-9s -> %s" % (folder, ", ".join(sorted(graph[folder]))))
    for p in problems:
        print("LAYER:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
