"""What the hostile-input and fault tests read out of a run: the report's
table rows, the log that a console output must give, and the sums that the
entries of a root must add up to."""
import re

from test_scan import totals_of

TABLE = re.compile(rb'<TABLE class=sbfixed border="1">\r\n(.*?)</TABLE>\r\n', re.S)
ROW = re.compile(rb" <TR>\r\n(.*?) </TR>\r\n", re.S)
CELL = re.compile(rb'  <TD(?: align="right")?>\r\n(.*?)\r\n  </TD>\r\n', re.S)
BOLD = re.compile(rb"^<b>(.*)</b>$", re.S)


def number(text):
    """A count or exact byte figure as the program writes it: "1234,567"."""
    if isinstance(text, bytes):
        text = text.decode()
    return int(text.replace(",", ""))


def report_tables(page):
    """Each root's table: a list of rows, each a list of cell texts (bytes),
    the title row left out and the bold of the Total row taken off."""
    tables = []
    for table in TABLE.findall(page):
        rows = [CELL.findall(row) for row in ROW.findall(table)][1:]
        tables.append([[BOLD.sub(rb"\1", cell) for cell in row] for row in rows])
    return tables


def entry_rows(table):
    """The folder rows of a table: before the Total row and the drive row."""
    total = next(i for i, row in enumerate(table) if row[0].startswith(b"Total "))
    return table[:total], table[total]


def log_of(stdout):
    """The log a native console output must give: every line break, CR LF,
    a lone CR or a lone LF, written as CR LF."""
    return re.sub(rb"\r\n|\r|\n", b"\r\n", stdout)


def assert_entries_add_up(test, result):
    """The report's rows sum to its Total row and to the Totals line."""
    tables = report_tables(result.report)
    test.assertEqual(len(tables), 1)
    rows, total = entry_rows(tables[0])
    _, _, folders, files = totals_of(result.lines)
    test.assertEqual(number(total[0][len(b"Total "):]), len(rows))
    test.assertEqual(sum(number(row[3]) for row in rows), folders)
    test.assertEqual(sum(number(row[4]) for row in rows), files)
    test.assertEqual((number(total[3]), number(total[4])), (folders, files))
    return rows


# Where the volume's free space shows: other programs may change it between
# two runs, so it is masked before the runs are compared.
FREE_FORMS = [re.compile(rb"(NumFreeClus = )\d+"),
              re.compile(rb"(and free )[\d.]+[KMGT]?B"),
              re.compile(rb"(free = )[\d.]+[KMGT]?B")]


def masked(result):
    """stdout, log and report with the volume's free space masked where it
    stands, and nowhere else: a folder's size may be the same figure."""
    texts = [result.stdout, result.log or b"", result.report or b""]
    # The drive line follows each Totals line: root, size, free, cluster.
    drives = set()
    for before, line in zip(result.lines, result.lines[1:]):
        if before.startswith("Totals, ") and len(line.rsplit(", ", 3)) == 4:
            drives.add(re.escape(line.rsplit(", ", 3)[0].encode()))
    forms = list(FREE_FORMS)
    for drive in drives:
        forms.append(re.compile(rb"(Totals, [^\r\n]*\r?\n" + drive + rb", [^,\r\n]*, )[^,\r\n]*"))
        # The report asks again for its drive rows: the cell after the size.
        forms.append(re.compile(
            rb'(<TD>\r\n' + drive + rb'\r\n  </TD>\r\n  <TD align="right">\r\n'
            rb'[^\r]*\r\n  </TD>\r\n  <TD align="right">\r\n)[^\r]*'))
    out = []
    for text in texts:
        for form in forms:
            text = form.sub(rb"\1<free>", text)
        out.append(text)
    return out
