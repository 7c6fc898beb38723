#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into fuzz/corpus/<harness>/.

Every seed is built here from the file formats and input forms the harnesses take (see each
harness's opening comment and fuzz/mask_input.h), small and sound, so that the fuzzer starts
from inputs that reach deep. Run it again after changing a seed; the output is the same on
every run.
"""

import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write(harness, name, data):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("cp1252")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


# ---- SQL text ------------------------------------------------------------------------

SQL = {
    "select_star": "SELECT * FROM orders",
    "select_where": "SELECT ordern, customer, amount * 1.19 AS gross FROM orders "
                    "WHERE amount >= 100.50 AND paid = .T. ORDER BY 3 DESC, customer",
    "select_join": "SELECT o.ordern, i.part FROM orders o, items i "
                   "WHERE o.ordern = i.ordern(+) AND i.price <> 0",
    "select_group": "SELECT customer, COUNT(*), SUM(amount), MAX(day) FROM orders "
                    "GROUP BY customer HAVING COUNT(*) > 1",
    "select_subquery": "SELECT * FROM orders WHERE ordern IN (SELECT ordern FROM items "
                       "WHERE price > ANY (SELECT price FROM items)) OR NOT EXISTS "
                       "(SELECT * FROM items)",
    "select_union": "SELECT customer FROM orders UNION ALL SELECT part FROM items;",
    "select_options": "SELECT DISTINCT * FROM \"C:\\DATA\\ORDERS.DBF\" "
                      "(COMPATIBILITY=DBASE, CHARSET=OEM, LOCKING=FILE, RECORDS=10) "
                      "INDEX (ORD1.NDX, ORD2.MDX) FOR UPDATE OF amount",
    "select_literals": "SELECT 'it''s', \"quoted \"\"name\"\"\", `back`, {d '2026-12-22'}, "
                       "{ts '2026-12-22 10:00:00'}, 1.5E+10, -0.25, 4294967296 FROM orders",
    "select_params": "SELECT * FROM orders WHERE customer LIKE ? AND amount BETWEEN ?low "
                     "AND ?high AND day = DATE()",
    "select_functions": "SELECT UPPER(customer) || '-' || SUBSTR(note, 1, 10), "
                        "IIF(paid, 'yes', 'no'), ROUND(amount, 2) FROM orders "
                        "WHERE customer IS NOT NULL",
    "select_operators": "SELECT * FROM orders WHERE a != b AND c !< d AND e !> f AND g ** 2 "
                        "AND h *= i AND j =* k AND l <= m AND n >= o",
    "insert": "INSERT INTO orders (ordern, customer, amount, day, paid) "
              "VALUES (1, 'Müller', 12.5, {d '1999-12-31'}, .F.);",
    "update": "UPDATE orders SET amount = amount + 1, note = 'new' WHERE CURRENT OF c1",
    "delete": "DELETE FROM orders WHERE ordern = 7",
    "create": "CREATE TABLE t (name CHAR(20), n NUMERIC(8,2), d DATE, l LOGICAL, m MEMO);",
    "create_index": "CREATE INDEX byname ON orders (UPPER(customer) + DTOS(day))",
    "drop": "DROP TABLE c:\\tmp\\old.dbf;",
    "dbase_expression": "UPPER(CUSTOMER)+STR(ORDERNO,8).AND..NOT.DELETED().OR.PAID=.T.",
    "connect_string": "DRV=KRDBF;CHARSET=ANSI;COMPATIBILITY=DBASE;LOCKING=NONE;"
                      "FILEOPENCACHE=12;LOGN=#user$",
    "long_names": "SELECT " + "a" * 79 + ", " + "b" * 80 + " FROM '" + "q" * 100 + "'",
    "unclosed": "SELECT 'open, {brace, \"name FROM",
    "nested": "SELECT ((((((1+2)*3)-4)/5)+(6*(7-(8+9))))) FROM orders",
    "blanks": "\tSELECT\n*\rFROM\x0borders\x0c",
    "high_bytes": "SELECT \xc4\xd6\xdc\xe4\xf6\xfc\xdf\xff FROM \xe9t\xe9",
}


def sql_corpus():
    for name, text in SQL.items():
        write("sql_text", name, text)


# ---- DBF tables ----------------------------------------------------------------------

def dbf3(fields, records, version=0x03, terminator=b"\x0d", production=0, count=None):
    """A dBASE III/IV/FoxPro table: fields (name, type, length, decimals)."""
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(length for _, _, length, _ in fields)
    header = bytearray(32)
    header[0] = version
    header[1:4] = bytes([126, 12, 22])
    struct.pack_into("<IHH", header, 4, len(records) if count is None else count,
                     header_length, record_length)
    header[28] = production
    for name, kind, length, decimals in fields:
        descriptor = bytearray(32)
        descriptor[0:len(name)] = name.encode("ascii")
        descriptor[11] = ord(kind)
        descriptor[16] = length
        descriptor[17] = decimals
        header += descriptor
    header += terminator
    body = b"".join(record.encode("cp1252").ljust(record_length, b" ")[:record_length]
                    for record in records)
    return bytes(header) + body + b"\x1a"


def dbf2(fields, records):
    """A dBASE II table: 521-byte header, at most 32 fields."""
    record_length = 1 + sum(length for _, _, length, _ in fields)
    header = bytearray(521)
    header[0] = 2
    struct.pack_into("<H", header, 1, len(records))
    header[3:6] = bytes([12, 22, 86])
    struct.pack_into("<H", header, 6, record_length)
    position = 8
    for name, kind, length, decimals in fields:
        header[position:position + len(name)] = name.encode("ascii")
        header[position + 11] = ord(kind)
        header[position + 12] = length
        header[position + 15] = decimals
        position += 16
    header[position] = 0x0D
    body = b"".join(record.encode("cp1252").ljust(record_length, b" ")[:record_length]
                    for record in records)
    return bytes(header) + body + b"\x1a"


def record(fields, flag, *values):
    """One record: the flag, then each value padded to its field (numbers to the right)."""
    text = flag
    for (_, kind, length, _), value in zip(fields, values):
        text += value.rjust(length) if kind in "NFP" else value.ljust(length)
    return text


def dbf_corpus():
    people = [("NAME", "C", 10, 0), ("AGE", "N", 3, 0), ("OK", "L", 1, 0)]
    write("dbf_header", "dbase3_people.dbf",
          dbf3(people, [record(people, " ", "Anna", "34", "T"),
                        record(people, "*", "Bert", "56", "F"),
                        record(people, " ", "Cäsar", "7", "?")]))
    every = [("TEXT", "C", 12, 0), ("AMOUNT", "N", 10, 2), ("RATE", "F", 12, 4),
             ("DAY", "D", 8, 0), ("FLAG", "L", 1, 0), ("PACKED", "P", 6, 0)]
    write("dbf_header", "dbase3_every_type.dbf",
          dbf3(every, [record(every, " ", "first", "12.50", "0.1250", "19991231", "Y", "123456"),
                       record(every, " ", "second", "-0.75", "-3.0000", "20261222", "n", "-1")]))
    memo = [("NAME", "C", 8, 0), ("NOTE", "M", 10, 0)]
    write("dbf_header", "dbase3_memo.dbf",
          dbf3(memo, [record(memo, " ", "one", "         1"), record(memo, " ", "two", ""),
                      record(memo, " ", "three", "         3")], version=0x83))
    memo4 = memo + [("N", "N", 4, 1)]
    write("dbf_header", "dbase4_memo.dbf",
          dbf3(memo4, [record(memo4, " ", "one", "         1", "1.5")], version=0x8B,
               production=1))
    write("dbf_header", "foxpro.dbf",
          dbf3(memo, [record(memo, " ", "fox", "")], version=0xF5))
    write("dbf_header", "line_feed_terminator.dbf",
          dbf3(people, [record(people, " ", "Dora", "21", "T")], terminator=b"\x0a"))
    write("dbf_header", "count_past_the_data.dbf",
          dbf3(people, [record(people, " ", "Emil", "40", "F"),
                        record(people, " ", "Frieda", "41", "T")], count=5))
    write("dbf_header", "no_records.dbf", dbf3(people, []))
    two = [("NAME", "C", 10, 0), ("COUNT", "N", 5, 0), ("OK", "L", 1, 0)]
    write("dbf_header", "dbase2.dbf",
          dbf2(two, [record(two, " ", "first", "1", "T"), record(two, "*", "second", "2", "F")]))


# ---- memo files ----------------------------------------------------------------------
# Input: choice byte (bits 0-1 form: 0 dBASE III, 1 dBASE IV, 2 FoxPro; bit 2 OEM; bits
# 3-5 piece size; bit 6 remember; bit 7 long memo), two block numbers, the memo file.

def memo_input(form, piece, first, second, memo, remember=False, oem=False, long_memo=False):
    choice = form | (4 if oem else 0) | (piece << 3) | (0x40 if remember else 0)
    choice |= 0x80 if long_memo else 0
    return struct.pack("<BII", choice, first, second) + memo


def dbt3(memos):
    """A dBASE III .DBT: 512-byte blocks, each memo ended by two 0x1A."""
    blocks = bytearray()
    next_free = 1
    for text in memos:
        stored = text + b"\x1a\x1a"
        size = (len(stored) + 511) // 512 * 512
        blocks += stored.ljust(size, b"\x00")
        next_free += size // 512
    header = bytearray(512)
    struct.pack_into("<I", header, 0, next_free)
    header[16] = 3
    return bytes(header) + bytes(blocks)


def dbt4(memos, block_size=64, name=b"T"):
    """A dBASE IV .DBT: named header, each memo behind FF FF 08 00 and its length + 8."""
    header = bytearray(block_size if block_size >= 512 else 512)
    header[8:8 + len(name)] = name
    header[18:20] = b"\x02\x01"
    struct.pack_into("<H", header, 20, block_size)
    blocks = bytearray()
    first = len(header) // block_size
    for text in memos:
        stored = b"\xff\xff\x08\x00" + struct.pack("<I", len(text) + 8) + text
        size = (len(stored) + block_size - 1) // block_size * block_size
        blocks += stored.ljust(size, b"\x00")
    struct.pack_into("<I", header, 0, first + len(blocks) // block_size)
    return bytes(header) + bytes(blocks)


def fpt(memos, block_size=64):
    """A FoxPro .FPT: big-endian header, each memo behind its type and length."""
    header = bytearray(512)
    struct.pack_into(">H", header, 6, block_size)
    blocks = bytearray()
    first = 512 // block_size
    for text in memos:
        stored = struct.pack(">II", 1, len(text)) + text
        size = (len(stored) + block_size - 1) // block_size * block_size
        blocks += stored.ljust(size, b"\x00")
    struct.pack_into(">I", header, 0, first + len(blocks) // block_size)
    return bytes(header) + bytes(blocks)


def memo_corpus():
    short = b"a short memo"
    soft = b"x" * 70 + b"\x8d\x0aafter a soft break" + b"\x84\x94\x81"
    write("memo_block", "dbase3_two_memos", memo_input(0, 2, 1, 2, dbt3([short, soft])))
    write("memo_block", "dbase3_pieces_remembered",
          memo_input(0, 1, 2, 1, dbt3([short, soft]), remember=True, long_memo=True))
    write("memo_block", "dbase4_blocks_of_64",
          memo_input(1, 3, 8, 9, dbt4([short, soft], 64), oem=True))
    write("memo_block", "dbase4_unnamed", memo_input(1, 4, 1, 2, dbt4([short], 64, b"OTHER")))
    write("memo_block", "foxpro_blocks_of_64", memo_input(2, 2, 8, 9, fpt([short, soft], 64)))
    write("memo_block", "foxpro_blocks_of_one",
          memo_input(2, 0, 512, 532, fpt([short, b"b" * 40], 1), long_memo=True))
    write("memo_block", "empty_dbase3_header", memo_input(0, 5, 0, 1, dbt3([])))


# ---- masks ---------------------------------------------------------------------------
# Input (fuzz/mask_input.h): choice byte (bits 0-2 type - 1, bit 3 German, bit 4 raw
# width, bit 5 16-bit target, bits 6-7 length mode), four width bytes, mask, 0, rest.

CHAR, VARCHAR, DECIMAL, INT32, INT16, FLOAT32, FLOAT64, DATE = range(1, 9)


def mask_input(kind, usual_width, mask, rest, german=False, raw_width=None, length_mode=0):
    choice = (kind - 1) | (0x08 if german else 0) | (length_mode << 6)
    if raw_width is not None:
        choice |= 0x10
        width = raw_width
    else:
        width = usual_width
    return bytes([choice]) + struct.pack("<I", width) + mask.encode("cp1252") + b"\x00" + rest


def packed(digits, negative=False):
    """A packed decimal of the digits (odd count fills the bytes), sign nibble last."""
    nibbles = [int(d) for d in digits] + [0xD if negative else 0xC]
    if len(nibbles) % 2:
        nibbles.insert(0, 0)
    return bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2))


def format_corpus():
    seeds = {
        "int32_grouping": mask_input(INT32, 0, "#,##0;(#,##0);zero", struct.pack("<i", -1234567)),
        "double_fixed": mask_input(FLOAT64, 0, "0.00", struct.pack("<d", 3.14159)),
        "double_scientific": mask_input(FLOAT64, 0, "0.000E+00", struct.pack("<d", -6.02e23)),
        "double_currency_german": mask_input(FLOAT64, 0, "$ #,##0.00", struct.pack("<d", 1e6),
                                             german=True),
        "float_percent": mask_input(FLOAT32, 0, "0.0%", struct.pack("<f", 0.125)),
        "int16_scaled": mask_input(INT16, 0, "[S/1000]0.0", struct.pack("<h", 32000)),
        "decimal_5_2": mask_input(DECIMAL, 1, "#,##0.00", packed("12345", True)),
        "decimal_general": mask_input(DECIMAL, 6, "G", packed("0" * 21 + "1234567890")),
        "date_long": mask_input(DATE, 2, "dddd, d. MMMM yyyy", b"1993-03-01 13:05:09.123456",
                                german=True),
        "date_time_ampm": mask_input(DATE, 2, "mm/dd/yy hh:ii:ss AM/PM",
                                     b"2026-12-22 23:59:59.999999"),
        "date_julian": mask_input(DATE, 0, "J", b"1970-01-01"),
        "date_general": mask_input(DATE, 2, "GL", b"0001-01-01 00:00:00.000000"),
        "date_us_quoted": mask_input(DATE, 2, "[US]'Tag' DD\\.MM", b"1999-12-31"),
        "text_number_mask": mask_input(CHAR, 4, "#####", b"some text"),
        "text_null": mask_input(CHAR, 3, "", b"", length_mode=2),
        "date_cut": mask_input(DATE, 2, "YYYY", b"2026", length_mode=1),
        "decimal_raw_width": mask_input(DECIMAL, 0, "0.0####", packed("9" * 9),
                                        raw_width=0x80020009),
    }
    for name, data in seeds.items():
        write("format_mask", name, data)


def read_corpus():
    seeds = {
        "int32_grouped": mask_input(INT32, 0, "#,##0", b"-1,234,567"),
        "double_exponent": mask_input(FLOAT64, 0, "0.00E+00", b"6.02E+23"),
        "double_parentheses": mask_input(FLOAT64, 0, "#,##0.00;(#,##0.00)", b"(1,234.50)"),
        "double_german_currency": mask_input(FLOAT64, 0, "#.##0,00 $", b"1.234,50 DM",
                                             german=True),
        "float_percent": mask_input(FLOAT32, 0, "0%", b"12.5%"),
        "int16_overflow": mask_input(INT16, 0, "0", b"32768"),
        "decimal_fraction": mask_input(DECIMAL, 1, "0.00", b"-123.45"),
        "text_number": mask_input(CHAR, 4, "0.00", b"  42.50 "),
        "date_german": mask_input(DATE, 2, "DD.MM.YYYY HH:II", b"31.12.1999 23:59",
                                  german=True),
        "date_month_name": mask_input(DATE, 2, "MMMM D, YYYY", b"March 1, 1993"),
        "date_ampm": mask_input(DATE, 2, "HH:II AM/PM", b"12:30 PM"),
        "date_without_year": mask_input(DATE, 2, "DD.MM.", b"29.02."),
        "date_into_int": mask_input(INT32, 0, "YYYY-MM-DD", b"2026-12-22"),
        "date_into_text": mask_input(CHAR, 4, "DD/MM/YY", b"01/02/03"),
        "default_mask": mask_input(FLOAT64, 0, "", b"1e400"),
        "cut_text": mask_input(INT32, 0, "0", b"17", length_mode=1),
    }
    for name, data in seeds.items():
        write("read_through_mask", name, data)


def main():
    shutil.rmtree(CORPUS, ignore_errors=True)
    sql_corpus()
    dbf_corpus()
    memo_corpus()
    format_corpus()
    read_corpus()


if __name__ == "__main__":
    main()
