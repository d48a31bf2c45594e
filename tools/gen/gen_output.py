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
