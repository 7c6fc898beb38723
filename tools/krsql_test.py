#!/usr/bin/env python3
"""krsql as a person and a script use it.

batch: statements from a pipe and from -e: CSV, TSV and JSON output, the OEM table's umlauts
judged by python3-dbfread where it is installed, .tables and .schema, the exit status and the
message on standard error when a statement fails.

terminal: krsql in a real terminal (tmux): editing a line, a statement over several lines, the
history, Ctrl-C at the prompt and during a long scan (the shell stays up), table and CSV
output, the umlauts of the OEM table in UTF-8, and the progress line on standard error while
standard output goes to a file. Skipped (exit 77) when tmux is absent.

usage: krsql_test.py KRSQL KRSAMPLE WORKDIR batch|terminal
"""

import json
import re
import os
import shutil
import subprocess
import sys
import time

KRSQL, KRSAMPLE, WORK, PART = sys.argv[1:5]
SAMPLE = os.path.join(WORK, PART, "sample")
BIG_ROWS = 300000

failures = []


def check(condition, what, detail=""):
    if not condition:
        failures.append(what)
        print("FAILED: " + what + ("\n" + detail if detail else ""))


def make_sample(big):
    shutil.rmtree(os.path.join(WORK, PART), ignore_errors=True)
    os.makedirs(SAMPLE)
    subprocess.run([KRSAMPLE, SAMPLE], check=True, stdout=subprocess.DEVNULL)
    if big:
        subprocess.run([KRSAMPLE, SAMPLE, "--big", str(BIG_ROWS)], check=True,
                       stdout=subprocess.DEVNULL)


def environment():
    env = dict(os.environ)
    env["LANG"] = "C.UTF-8"
    env["LC_ALL"] = "C.UTF-8"
    env["HOME"] = os.path.join(WORK, PART)
    env["KR_WINDIR"] = os.path.join(WORK, PART, "windir")  # no KRX.INI, no WIN.INI
    env["KRSQL_HISTORY"] = os.path.join(WORK, PART, "history")
    env.pop("KR_DRIVES", None)
    env.pop("KRSQL_CONNECT", None)
    return env


def krsql(args, stdin=""):
    return subprocess.run([KRSQL] + args, input=stdin.encode(), capture_output=True,
                          env=environment(), timeout=120)


KUNDEN = [("1", "Jürgen Müller", "Köln"), ("2", "Käthe Schröder", "Düsseldorf"),
          ("3", "Öztürk Ärzte", "Göttingen")]


def batch():
    make_sample(False)

    # Statements from a pipe: one over two lines, two on one line, a comment.
    run = krsql(["-m", "csv", SAMPLE],
                "-- the orders\nSELECT ORDERNO, CUSTNO\n  FROM orders;\n"
                "SELECT KDNR, NAME, ORT FROM kunden; SELECT CUSTNO FROM customer;\n")
    out = run.stdout.decode()
    check(run.returncode == 0, "csv batch exits 0", run.stderr.decode())
    lines = out.splitlines()
    check(lines[:5] == ["ORDERNO,CUSTNO", "1001,1", "1002,2", "1003,1", "1004,4"],
          "csv rows of orders", out)
    # C fields arrive blank-padded to their width.
    kunden = [line.split(",") for line in lines[6:9]]
    check([(k[0], k[1].rstrip(), k[2].rstrip()) for k in kunden] == KUNDEN,
          "OEM umlauts as UTF-8 in csv", out)
    check(lines[9:] == ["CUSTNO", "1", "2", "3", "4"], "second statement of a line", out)

    # A ";" inside quotes ends nothing: the driver sees the whole statement (whatever it
    # makes of a literal in the select list, the literal reaches it uncut).
    run = krsql([SAMPLE], "SELECT 'a;b' FROM orders;\n")
    err = run.stderr.decode()
    check(len(err.splitlines()) <= 1 and "2703" not in err and "Hochkomma" not in err,
          "a quoted ; stays in the statement", err)

    # The OEM table judged by python3-dbfread (a Debian package: the system's interpreter
    # has it when the one running this script does not).
    reader = ("import dbfread, json, sys\n"
              "t = dbfread.DBF(sys.argv[1], encoding='cp437')\n"
              "print(json.dumps([[str(r['KDNR']), r['NAME'], r['ORT']] for r in t]))\n")
    judged = False
    for interpreter in (sys.executable, "/usr/bin/python3"):
        if not os.path.exists(interpreter):
            continue
        peer = subprocess.run([interpreter, "-c", reader, os.path.join(SAMPLE, "KUNDEN.DBF")],
                              capture_output=True)
        if peer.returncode == 0:
            expected = [tuple(row) for row in json.loads(peer.stdout.decode())]
            check(expected == KUNDEN, "dbfread reads KUNDEN as krsql does", str(expected))
            judged = True
            break
    if not judged:
        print("python3-dbfread missing: the OEM table is checked against fixed texts only")

    # JSON lines: numbers as numbers, NULL as null, memos with their line break.
    run = krsql(["-m", "json", "-e", "SELECT CUSTNO, NAME, CREDIT, NOTES FROM customer", SAMPLE])
    rows = [json.loads(line) for line in run.stdout.decode().splitlines()]
    check(run.returncode == 0 and len(rows) == 4, "json exits 0 with 4 rows")
    check(rows[0]["CUSTNO"] == 1 and rows[3]["CREDIT"] == -120.75, "json numbers", str(rows))
    check(rows[1]["NOTES"] is None, "json null memo", str(rows))
    check(rows[0]["NOTES"] == "Pays within ten days.\r\nPrefers delivery on Mondays.",
          "json memo text", str(rows))

    # TSV escapes the memo's line break.
    run = krsql(["-m", "tsv", "-e", "SELECT CUSTNO, NOTES FROM customer", SAMPLE])
    check(run.stdout.decode().splitlines()[1] ==
          "1\tPays within ten days.\\r\\nPrefers delivery on Mondays.", "tsv escapes",
          run.stdout.decode())

    # .tables and .schema (an index file beside the table is listed, another table's not).
    open(os.path.join(SAMPLE, "CUSTOMER.NDX"), "w").close()
    open(os.path.join(SAMPLE, "ORDERS.MDX"), "w").close()
    run = krsql([SAMPLE], ".tables\n.schema customer\n")
    out = run.stdout.decode()
    check(out.startswith("CUSTOMER\nITEMS\nKUNDEN\nORDERS\n"), ".tables lists the tables", out)
    check(" CREDIT   | N    |     9 |   2" in out and " DISCOUNT | F    |     6 |   3" in out
          and " SINCE    | D    |     8 |" in out and " NOTES    | M    |    10 |" in out,
          ".schema shows types, widths and decimals", out)
    check("indexes: CUSTOMER.NDX\n" in out and "memos: CUSTOMER.DBT" in out,
          ".schema shows the files beside the table", out)

    # A failing statement: status 1, the driver's message on stderr, later statements skipped.
    run = krsql([SAMPLE], "SELECT * FROM orders;\nSELECT * FROM nosuch;\nSELECT * FROM items;\n")
    err = run.stderr.decode()
    check(run.returncode == 1, "a failed batch statement exits 1")
    check("Kann Datei nicht öffnen: C:\\NOSUCH.DBF" in err and "krDBErr 30040" in err,
          "the message and its number on stderr", err)
    check("(4 rows)" in run.stdout.decode() and "ARTICLE" not in run.stdout.decode(),
          "the batch stops at the failure", run.stdout.decode())
    run = krsql(["-e", ".nosuch", SAMPLE])
    check(run.returncode == 1 and "unknown command .nosuch" in run.stderr.decode(),
          "an unknown command fails", run.stderr.decode())

    # .read runs a file; a folder that does not exist and a bad option give 2.
    script = os.path.join(WORK, PART, "script.sql")
    with open(script, "w") as f:
        f.write(".mode csv\nSELECT ORDERNO FROM orders;\n")
    run = krsql(["-e", ".read " + script, SAMPLE])
    check(run.stdout.decode().splitlines()[:2] == ["ORDERNO", "1001"], ".read", run.stdout.decode())
    check(krsql([os.path.join(WORK, "nowhere")]).returncode == 2, "a missing folder gives 2")
    check(krsql(["--bogus"]).returncode == 2, "a bad option gives 2")
    run = krsql(["--help"])
    check(run.returncode == 0 and "usage: krsql" in run.stdout.decode(), "--help")

    # The connection string from the environment.
    env = environment()
    env["KRSQL_CONNECT"] = "DRV=NOSUCHDRV"
    run = subprocess.run([KRSQL, SAMPLE], input=b"", capture_output=True, env=env, timeout=60)
    check(run.returncode == 2 and "cannot connect" in run.stderr.decode(),
          "KRSQL_CONNECT names the driver", run.stderr.decode())


class Terminal:
    """One krsql in a tmux pane of a private tmux server."""

    def __init__(self, name, command):
        self.socket = "krsqltest%d%s" % (os.getpid(), name)
        config = os.path.join(WORK, PART, "tmux.conf")
        with open(config, "w") as f:
            f.write("set-option -g history-limit 5000\n")
        self.tmux = ["tmux", "-L", self.socket, "-f", config]
        env = environment()
        exports = " ".join("%s='%s'" % (k, env[k]) for k in
                           ("LANG", "LC_ALL", "HOME", "KR_WINDIR", "KRSQL_HISTORY"))
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "120", "-y", "40",
                                    "env %s %s; sleep 30" % (exports, command)], check=True)

    def keys(self, *keys):
        # A lone ";" would end the tmux command: it goes as "\;".
        subprocess.run(self.tmux + ["send-keys", "-t", "0"] +
                       ["\\;" if key == ";" else key for key in keys], check=True)

    def type(self, text):
        parts = text.split(";")
        for index, part in enumerate(parts):
            if part:
                subprocess.run(self.tmux + ["send-keys", "-t", "0", "-l", part], check=True)
            if index < len(parts) - 1:
                self.keys(";")

    def screen(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-t", "0", "-S", "-5000"],
                              capture_output=True, check=True).stdout.decode()

    def wait_for(self, predicate, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.screen()
            if predicate(text):
                return text
            time.sleep(0.05)
        check(False, what, self.screen()[-3000:])
        return self.screen()

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], stderr=subprocess.DEVNULL)


# capture-pane drops the blanks at the ends of lines, the prompt's too.
def prompts(text):
    return len(re.findall(r"^krsql>", text, re.MULTILINE))


def terminal():
    if shutil.which("tmux") is None:
        print("tmux is not installed: the terminal tests are skipped")
        sys.exit(77)
    make_sample(True)
    shell = Terminal("a", "%s %s" % (KRSQL, SAMPLE))
    try:
        shell.wait_for(lambda s: prompts(s) > 0, "the prompt")

        # Editing: a typo mended with Backspace and the cursor keys before Enter.
        shell.type("select NAME, ORT from kundx")
        shell.keys("BSpace")
        shell.type("en")
        shell.keys("Home", *(["Right"] * len("select ")))
        shell.type("KDNR, ")
        shell.keys("End")
        shell.type(";")
        shell.keys("Enter")
        text = shell.wait_for(lambda s: "(3 rows)" in s, "an edited statement runs")
        check("select KDNR, NAME, ORT from kunden;" in text, "the edited line", text)
        check("    1 | Jürgen Müller        | Köln" in text and
              "    3 | Öztürk Ärzte         | Göttingen" in text,
              "umlauts of the OEM table in UTF-8, aligned", text)

        # A statement over three lines, then the history brings it back as one.
        shell.type("select ORDERNO,")
        shell.keys("Enter")
        shell.wait_for(lambda s: "\n   ...>" in s, "the continuation prompt")
        shell.type("TOTAL")
        shell.keys("Enter")
        shell.type("from orders;")
        shell.keys("Enter")
        text = shell.wait_for(lambda s: "(4 rows)" in s, "a multi-line statement")
        check("    1002 |   89.90" in text, "numbers right-aligned", text)
        shell.keys("Up")
        shell.wait_for(lambda s: "krsql> select ORDERNO, TOTAL from orders;" in s,
                       "the history holds the statement as one line")
        shell.keys("Enter")
        shell.wait_for(lambda s: s.count("(4 rows)") == 2, "the statement from the history runs")

        # Ctrl-C at the prompt drops the line.
        before = prompts(shell.screen())
        shell.type("select * from nothing at all")
        shell.keys("C-c")
        shell.wait_for(lambda s: prompts(s) > before, "a new prompt after Ctrl-C")
        shell.type("select * from items;")
        shell.keys("Enter")
        text = shell.wait_for(lambda s: "(5 rows)" in s, "the next statement after Ctrl-C")
        check("nothing" not in text.split("select * from nothing at all")[-1],
              "the dropped line did not run", text)

        # CSV output.
        shell.type(".mode csv")
        shell.keys("Enter")
        shell.type("select CUSTNO, CREDIT from customer;")
        shell.keys("Enter")
        shell.wait_for(lambda s: "CUSTNO,CREDIT\n1,15000.00\n2,2500.50\n3,0.00\n4,-120.75" in s,
                       "csv output")
        shell.type(".mode table")
        shell.keys("Enter")

        # .tables and .schema.
        shell.type(".tables")
        shell.keys("Enter")
        shell.wait_for(lambda s: "BIG\nCUSTOMER\nITEMS\nKUNDEN\nORDERS\n" in s, ".tables")
        shell.type(".schema kunden")
        shell.keys("Enter")
        shell.wait_for(lambda s: " UMSATZ | N    |    10 |   2" in s and "memos: KUNDEN.DBT" in s,
                       ".schema")

        # Ctrl-C during a long scan: the statement stops, the shell stays up.
        shell.type("select * from big;")
        shell.keys("Enter")
        shell.wait_for(lambda s: re.search(r"\| row [0-9]+ ", s) is not None,
                       "the big scan shows rows")
        shell.keys("C-c")
        text = shell.wait_for(lambda s: "cancelled (krErr 2)" in s, "Ctrl-C cancels the scan")
        check("(%d rows)" % BIG_ROWS not in text, "the scan did not run to its end", text[-2000:])
        shell.type("select * from items;")
        shell.keys("Enter")
        shell.wait_for(lambda s: "(5 rows)" in s.split("cancelled (krErr 2)")[-1],
                       "the shell runs on after the cancel")

        shell.type(".quit")
        shell.keys("Enter")
        time.sleep(0.5)
        with open(environment()["KRSQL_HISTORY"]) as history:
            saved = history.read().replace("\\040", " ")  # libedit's form of a blank
        check("select ORDERNO, TOTAL from orders;" in saved, "the history file", saved)
    finally:
        shell.close()

    # The progress line: standard output to a file, standard error on the terminal.
    output = os.path.join(WORK, PART, "big.csv")
    shell = Terminal("b", "%s -m csv %s > %s" % (KRSQL, SAMPLE, output))
    try:
        shell.wait_for(lambda s: prompts(s) > 0, "the prompt (output to a file)")
        # A join of the big table with itself runs far longer than the second after which
        # the line appears.
        shell.type("select a.ID, b.ID from big a, big b;")
        shell.keys("Enter")
        shell.wait_for(lambda s: "(Ctrl-C cancels)" in s, "the progress line")
        shell.keys("C-c")
        text = shell.wait_for(lambda s: "cancelled (krErr 2)" in s, "Ctrl-C with output to a file")
        check("rows," not in text.split("cancelled")[-1], "the progress line is erased", text)
        shell.type(".quit")
        shell.keys("Enter")
    finally:
        shell.close()
    with open(output) as f:
        first = f.readline()
    check(first == "ID,ID\n", "the rows went to the file", first)


if PART == "batch":
    batch()
else:
    terminal()
shutil.rmtree(os.path.join(WORK, PART), ignore_errors=True)
if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
