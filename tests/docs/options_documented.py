"""The documentation says what the programs do: README holds each program's --help word for word, and each man page's
OPTIONS section lists exactly the options --help lists, with the same argument words.

    options_documented.py SOURCE_DIR ruziveduz=PATH ruziveduz-batch=PATH ruziveduz-sweep=PATH

A program left out (not built) is not checked. Exit status 0 when everything agrees; otherwise each difference is
printed and the status is 1."""
import os
import re
import subprocess
import sys

# An option line of --help: "  -h, --help", "  --ppi N", "  --out OUT" (argparse), with its description after.
HELP_OPTION = re.compile(r"^  (?:-\w, )?(--[a-z][a-z-]*)(?:[ =]([A-Z][A-Za-z_.]*))?(?:  |$)")
# An option item of a man page: .BI \-\-ppi " N..." / .B \-\-version / .BR \-h ", " \-\-help
MAN_OPTION = re.compile(r'^\.(?:B|BI|BR) (?:\\-\w ", " )?(\\-\\-[a-z][a-z\\-]*)(?: +"? *([A-Z][A-Za-z_.]*))?')


def help_text(program):
    env = dict(os.environ, COLUMNS="80", LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60, env=env)
    if done.returncode != 0:
        raise SystemExit(f"{program} --help exited with status {done.returncode}: {done.stderr}")
    return done.stdout


def help_options(text):
    """The program's own options (not Qt's, which follow their own heading), as {option: argument word or None}."""
    found, section = {}, None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            section = line.lower()
            continue
        if section and section.startswith(("options", "optional arguments")):
            m = HELP_OPTION.match(line)
            if m:
                found[m.group(1)] = m.group(2)
    return found


def man_options(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    found, inside, item = {}, False, False
    for line in lines:
        if line.startswith(".SH"):
            inside = line.split(None, 1)[1].strip('"') == "OPTIONS"
            continue
        if not inside:
            continue
        if line.startswith(".TP"):
            item = True
            continue
        if item:
            m = MAN_OPTION.match(line)
            if m:
                found[m.group(1).replace("\\-", "-")] = m.group(2)
            item = False
    return found


def readme_help_block(readme, program):
    """The code block README shows after "`PROGRAM --help` lists:"."""
    m = re.search(r"`" + re.escape(program) + r" --help` lists:\n\n```\n(.*?)```\n", readme, re.DOTALL)
    return m.group(1) if m else None


def main(argv):
    source = argv[1]
    programs = dict(a.split("=", 1) for a in argv[2:])
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    problems = []
    for name, path in sorted(programs.items()):
        if not path or not os.path.exists(path):
            print(f"{name}: not built, not checked")
            continue
        text = help_text(path)
        block = readme_help_block(readme, name)
        if name != "ruziveduz-sweep":  # argparse's help is laid out by the terminal's width; README shows its words
            if block is None:
                problems.append(f"README.md: no block after '`{name} --help` lists:'")
            elif block != text:
                problems.append(f"README.md: the block after '`{name} --help` lists:' is not what {name} --help prints "
                                f"now; put in its output")
        in_help = help_options(text)
        in_man = man_options(os.path.join(source, "docs", f"{name}.1"))
        if not in_help:
            problems.append(f"{name} --help: no options found")
        for option in sorted(set(in_help) | set(in_man)):
            if option not in in_man:
                problems.append(f"docs/{name}.1: OPTIONS lacks {option}, which --help lists")
            elif option not in in_help:
                problems.append(f"docs/{name}.1: OPTIONS lists {option}, which --help does not")
            elif in_help[option] != in_man[option]:
                problems.append(f"docs/{name}.1: {option} takes {in_man[option]} there, {in_help[option]} in --help")
            elif name == "ruziveduz-sweep" and option not in readme:
                problems.append(f"README.md: {option} of {name} is not mentioned")
        print(f"{name}: {len(in_help)} options in --help, {len(in_man)} in the man page")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
