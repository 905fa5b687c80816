#!/usr/bin/env python3
"""Checks README.md and docs/*.md as a new user meets them.

    check_docs.py SOURCE_DIR OSTREL_RENDER OSTREL_FARM

- Every code block is fenced and says what it is: ```sh (or bash) for
  commands to paste, ```text for a synopsis or a value, ```powershell for
  Windows; no indented block leaves a reader guessing.
- Every option given to ostrel-render or ostrel-farm, in a command block or in
  an inline command (kept on one line), is one that the program's --help
  lists (ostrel-farm submit takes the renderer's options too).
- Every repository path named in a command or in code exists, and so does
  every file a link or a picture points to, with the heading its #anchor names.
- README's set-up commands are the two that CI and a fresh machine run.
- The blocks that only render with the built ostrel-render (and make folders
  and copy files for it) are run, as pasted, in a scratch folder that holds
  the build's programs at build/native/bin and the examples; a picture that a
  page shows must be what the command beside it renders.
Exit status 1 with every fault listed.
"""

import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

FENCE_LANGUAGES = {"sh", "text", "powershell"}
SHELL_SYNONYMS = {"bash": "sh", "shell": "sh"}
# The commands of a block that the test runs as it is pasted.
CHEAP_COMMANDS = {"build/native/bin/ostrel-render", "mkdir", "cp", "for", "do", "done"}
SETUP_COMMANDS = ["scripts/render-sample.sh", "scripts/test.sh"]


def help_options(program, *arguments):
    result = subprocess.run([program, *arguments, "--help"], capture_output=True, text=True,
                            timeout=60)
    if result.returncode != 0:
        sys.exit(f"{program} --help exited with {result.returncode}: {result.stderr}")
    return set(re.findall(r"--[a-z0-9][a-z0-9-]*", result.stdout))


def slug(heading):
    """The anchor that GitHub gives a heading."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


class Page:
    def __init__(self, path):
        self.path = path
        self.lines = open(path, encoding="utf-8").read().split("\n")
        self.blocks = []        # (language, first line number, text)
        self.prose = []         # (line number, text) outside code blocks
        self.faults = []
        self.ran = 0
        language = None
        for number, line in enumerate(self.lines, 1):
            stripped = line.strip()
            if stripped.startswith("```"):
                if language is None:
                    language = SHELL_SYNONYMS.get(stripped[3:].strip(), stripped[3:].strip())
                    if language not in FENCE_LANGUAGES:
                        self.fault(number, f"a code block fenced as '{language}': use one of "
                                   + ", ".join(sorted(FENCE_LANGUAGES)))
                    self.blocks.append((language, number + 1, []))
                else:
                    language = None
                continue
            if language is not None:
                self.blocks[-1][2].append(line)
                continue
            previous = self.lines[number - 2] if number > 1 else ""
            if line.startswith("    ") and not previous.strip() and not self.in_list(number):
                self.fault(number, "an indented code block: fence it as ```sh or ```text")
            if line.count("`") % 2:
                self.fault(number, "a code span split across lines: keep it on one line")
            self.prose.append((number, line))
        if language is not None:
            self.fault(len(self.lines), "a code block that is never closed")
        self.blocks = [(lang, first, "\n".join(text)) for lang, first, text in self.blocks]
        self.anchors = {slug(text.lstrip("#")) for _, text in self.prose if text.startswith("#")}

    def in_list(self, number):
        """Whether the line continues a list item (its block belongs to the item)."""
        for line in reversed(self.lines[:number - 1]):
            if line.strip():
                return bool(re.match(r"\s*([-*]|\d+\.)\s", line)) or line.startswith("  ")
        return False

    def fault(self, number, message):
        self.faults.append(f"{self.path}:{number}: {message}")


def without_comments(text):
    """The text less its comments: a # that starts a word outside quotes, to
    the end of its line (a # inside a word, `in#.png`, is the word's)."""
    out, quote, index = [], None, 0
    while index < len(text):
        char = text[index]
        if quote:
            if char == quote:
                quote = None
            elif char == "\\" and quote == '"':
                out.append(char)
                index += 1
                char = text[index] if index < len(text) else ""
        elif char in "'\"":
            quote = char
        elif char == "\\":
            out.append(char)
            index += 1
            char = text[index] if index < len(text) else ""
        elif char == "#" and (not out or out[-1] in " \t\n;|&("):
            while index < len(text) and text[index] != "\n":
                index += 1
            continue
        out.append(char)
        index += 1
    return "".join(out)


def shell_commands(text):
    """The simple commands of a shell block: continuations joined, comments
    dropped, split at line ends, ; && || | and $( ). ValueError when its
    quotes do not close."""
    joined = without_comments(re.sub(r"\\\n", " ", text)).replace("$(", "; ")
    lexer = shlex.shlex(joined, posix=True, punctuation_chars=";&|\n")
    lexer.whitespace = " \t\r"
    lexer.whitespace_split = True
    lexer.commenters = ""
    command = []
    for token in lexer:
        if set(token) <= set(";&|\n"):
            if command:
                yield command
            command = []
        else:
            command.append(token.rstrip(")"))
    if command:
        yield command


def stamps(folder):
    return {name: os.stat(os.path.join(folder, name)).st_mtime_ns for name in os.listdir(folder)}


def same_bytes(a, b):
    with open(a, "rb") as one, open(b, "rb") as other:
        return one.read() == other.read()


class Checker:
    def __init__(self, source, render, farm):
        self.source = source
        self.top = {name for name in os.listdir(source) if name != "build"}
        self.render_options = help_options(render)
        self.farm_options = help_options(farm)
        self.pages = {}
        self.faults = []
        self.ran = 0

    def page(self, path):
        path = os.path.normpath(path)
        if path not in self.pages:
            self.pages[path] = Page(path)
        return self.pages[path]

    def check_options(self, page, number, argv):
        program = os.path.basename(argv[0])
        if program == "ostrel-render":
            allowed = self.render_options
        elif program == "ostrel-farm":
            allowed = set(self.farm_options)
            if len(argv) > 1 and argv[1] == "submit":
                allowed |= self.render_options
        else:
            return
        for token in argv[1:]:
            if token == "--":
                break
            option = token.split("=", 1)[0]
            if option.startswith("--") and option not in allowed:
                page.fault(number, f"{program} has no option {option} (see its --help)")

    def check_path(self, page, number, token):
        token = token.strip("'\"`,;:.()[]")
        token = token.split("=", 1)[1] if re.match(r"^[a-z_-]+=", token) else token
        if token.startswith("./"):
            token = token[2:]
        parts = token.split("/")
        if len(parts) < 2 or parts[0] not in self.top:
            return
        # A placeholder or a frame pattern: the folder that holds it must exist.
        for index, part in enumerate(parts):
            if re.search(r"[<>*#@%{$]|\.\.\.", part):
                parts = parts[:index]
                break
        path = os.path.join(self.source, *parts)
        if not os.path.exists(path):
            page.fault(number, f"no {'/'.join(parts)} in the repository")

    def check_links(self, page):
        folder = os.path.dirname(page.path)
        for number, line in page.prose:
            for target in re.findall(r"\]\(([^)\s]+)\)", line):
                if re.match(r"[a-z]+:", target):
                    continue
                file_part, _, anchor = target.partition("#")
                linked = page.path
                if file_part:
                    linked = os.path.normpath(os.path.join(folder, file_part))
                if not os.path.exists(linked):
                    page.fault(number, f"the link {target} points to no file")
                elif anchor and linked.endswith(".md") and anchor not in self.page(linked).anchors:
                    page.fault(number, f"the link {target}: {os.path.basename(linked)} has no "
                               f"heading #{anchor}")

    def check(self, path):
        page = self.page(path)
        for language, first, text in page.blocks:
            if language != "sh":
                continue
            try:
                commands = list(shell_commands(text))
            except ValueError as error:
                page.fault(first, f"a shell block that the shell cannot read: {error}")
                continue
            for argv in commands:
                self.check_options(page, first, argv)
                for token in argv:
                    self.check_path(page, first, token)
        for number, line in page.prose:
            for span in re.findall(r"`([^`]+)`", line):
                try:
                    argv = shlex.split(span)
                except ValueError:
                    argv = span.split()
                if argv and os.path.basename(argv[0]) in ("ostrel-render", "ostrel-farm"):
                    self.check_options(page, number, argv)
                for token in argv:
                    self.check_path(page, number, token)
        self.check_links(page)

    def run_cheap_blocks(self, path, render):
        """Runs a page's blocks in order, in one scratch folder laid out as the
        repository for them, up to the first that does more than render with
        ostrel-render (a later block may need what that one makes)."""
        page = self.page(path)
        examples = os.path.abspath(os.path.join(self.source, "examples"))
        with tempfile.TemporaryDirectory() as scratch:
            os.makedirs(os.path.join(scratch, "build/native"))
            os.symlink(os.path.dirname(os.path.abspath(render)),
                       os.path.join(scratch, "build/native/bin"))
            os.symlink(examples, os.path.join(scratch, "examples"))
            for language, first, text in page.blocks:
                if language != "sh":
                    continue
                try:
                    commands = list(shell_commands(text))
                except ValueError:
                    return
                if any(argv[0] not in CHEAP_COMMANDS for argv in commands):
                    return
                before = stamps(scratch)
                result = subprocess.run(["bash", "-e", "-c", text], cwd=scratch,
                                        capture_output=True, text=True, timeout=300)
                self.ran += 1
                if result.returncode != 0:
                    page.fault(first, f"the block exits with {result.returncode}: "
                               + result.stderr.strip()[-500:])
                    return
                written = [name for name, stamp in stamps(scratch).items()
                           if before.get(name) != stamp]
                for name in written:
                    shown = os.path.join(examples, name)
                    if os.path.isfile(shown) and not same_bytes(os.path.join(scratch, name), shown):
                        page.fault(first, f"examples/{name} is not what this block renders "
                                   "(examples/make-readme-pictures.sh makes it again)")

    def check_setup(self, readme):
        page = self.page(readme)
        commands = [text.strip() for language, _, text in page.blocks if language == "sh"]
        if commands[:2] != SETUP_COMMANDS:
            page.fault(1, f"README's first two commands are {commands[:2]}, not {SETUP_COMMANDS}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, render, farm = sys.argv[1:]
    os.chdir(source)
    checker = Checker(".", render, farm)
    files = ["README.md"] + sorted(glob.glob("docs/*.md"))
    for path in files:
        checker.check(path)
    checker.check_setup("README.md")
    for path in files:
        checker.run_cheap_blocks(path, render)
    faults = [fault for page in checker.pages.values() for fault in page.faults]
    for fault in faults:
        print(fault)
    print(f"{len(files)} pages, {checker.ran} blocks run, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
