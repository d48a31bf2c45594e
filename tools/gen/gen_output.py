"""The common ending of the generators: write the generated text, or check
that a file already holds exactly that text."""
import sys


def write_or_check(text, output=None, check=None):
    """With check, exits with a message unless the file named by check holds
    exactly text (a missing file fails too). Otherwise writes text to output."""
    if check:
        try:
            with open(check, encoding="ascii") as f:
                current = f.read()
        except OSError as e:
            sys.exit("%s cannot be read: %s" % (check, e.strerror))
        if current != text:
            sys.exit("%s is out of date" % check)
        return
    if not output:
        sys.exit("-o or --check is required")
    with open(output, "w", encoding="ascii") as f:
        f.write(text)


def check_table(problems, text, path, summary):
    """The --check ending of a computed table: prints the problems found in it
    and returns 1, or checks that the file at path holds exactly text, prints
    the summary and returns 0."""
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        return 1
    write_or_check(text, check=path)
    print(summary)
    return 0
