#!/usr/bin/env python3
"""Makes a gzipped manual page from a Markdown page with pandoc:

    make_man_page.py SOURCE.md OUTPUT.gz --footer TEXT
                     [--help-from PROGRAM --default OPTION=TEXT ...]

With --help-from, the line "@OPTIONS@" of the Markdown page is replaced by the options
of PROGRAM's own help text (PROGRAM -h, on standard error), so that the page shows every
option with the spellings, placeholders, descriptions and defaults the program prints and
cannot drift from them. --default replaces the default of an option (named by its long
form) whose value the program computes from the machine it runs on.

The output is reproducible: no date, no build path, gzip without a time stamp."""
import argparse
import gzip
import re
import subprocess
import sys

# A help line: the option's spellings and value placeholders ("-t N,      --threads N"), the
# current value in brackets when it has one, then the description.
USAGE = re.compile(r"\s*((?:(?:-[\w-]+|[A-Z]+),?\s+)+)")
VALUE = re.compile(r"\[(.*)\]\s+(\S.*)$")
MARKDOWN_SPECIAL = re.compile(r"([\\`*_{}\[\]<>()#+.!|~-])")
# Bold text in the roff output: option spellings and commands, whose hyphens are minus signs
# (a plain "-" may be rendered as a typographic hyphen that cannot be typed back).
ROFF_BOLD = re.compile(r"\\f\[B\](.*?)\\f\[R\]")


def escape(text):
    return MARKDOWN_SPECIAL.sub(r"\\\1", text)


def parse_help(text):
    """[(heading, [(spellings, placeholder, value, description)])] from a help text."""
    sections = []
    for line in text.splitlines():
        if not line.strip() or line.startswith(("usage:", "supported audio formats:")):
            continue
        if not line[0].isspace() and line.rstrip().endswith(":") and not line.startswith("-"):
            sections.append((line.strip().rstrip(":"), []))
            continue
        usage = USAGE.match(line)
        if not usage or not sections:
            raise SystemExit(f"make_man_page: help line not understood: {line!r}")
        words = usage.group(1).replace(",", " ").split()
        spellings = [w for w in words if w.startswith("-")]
        placeholders = [w for w in words if not w.startswith("-")]
        rest = line[usage.end():]
        value = VALUE.match(rest)
        if value:
            shown, description = value.group(1).strip(), value.group(2)
        else:
            shown, description = None, rest.strip()
        sections[-1][1].append((spellings, placeholders[0] if placeholders else None, shown, description))
    return sections


def options_markdown(sections, defaults):
    out = []
    for heading, options in sections:
        if heading.lower() != "options":
            out.append(f"## {escape(heading)}\n")
        for spellings, placeholder, shown, description in options:
            term = ", ".join(f"**{escape(s)}**" + (f" *{placeholder}*" if placeholder else "")
                             for s in spellings)
            long_form = max(spellings, key=len)
            default = defaults.get(long_form, shown)
            text = escape(description[0].upper() + description[1:])
            # Flags show their state, not a default worth stating; empty texts show nothing.
            if placeholder and default:
                text += f" (default: {escape(default)})"
            out.append(f"{term}\n:   {text}.\n")
    return "\n".join(out)


def help_text(program):
    run = subprocess.run([program, "-h"], capture_output=True, text=True)
    if run.returncode != 0 or "options:" not in run.stderr:
        raise SystemExit(f"make_man_page: {program} -h gave status {run.returncode}: {run.stderr}")
    return run.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--footer", required=True)
    parser.add_argument("--help-from")
    parser.add_argument("--default", action="append", default=[], metavar="OPTION=TEXT")
    args = parser.parse_args()

    with open(args.source, encoding="utf-8") as f:
        page = f.read()
    if args.help_from:
        defaults = dict(d.split("=", 1) for d in args.default)
        options = options_markdown(parse_help(help_text(args.help_from)), defaults)
        if page.count("\n@OPTIONS@\n") != 1:
            raise SystemExit(f"make_man_page: {args.source} needs one line @OPTIONS@")
        page = page.replace("\n@OPTIONS@\n", "\n" + options + "\n")

    roff = subprocess.run(["pandoc", "--standalone", "--from", "markdown-smart", "--to", "man",
                           "--metadata", f"footer={args.footer}"],
                          input=page, capture_output=True, text=True, check=True).stdout
    roff = ROFF_BOLD.sub(lambda m: m.group(0).replace("-", "\\-"), roff)
    with open(args.output, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw,
                                                       compresslevel=9, mtime=0) as out:
        out.write(roff.encode("utf-8"))


if __name__ == "__main__":
    sys.exit(main())
