#!/usr/bin/env python3
"""Regenerates the golden tables of textio/testdata with gfortran.

The tables hold what gfortran's list-directed output (print *) and its
formatted output write for thousands of values, so that the C++ writers can be
checked against them without a Fortran compiler. Run from anywhere:

    python3 tools/golden/make_golden.py

Needs gfortran on the PATH. The value lists are drawn from a fixed seed, so a
rerun writes the same tables.
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "textio", "testdata")

rng = random.Random(20261216)


def f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def f64_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def next_f32(bits, steps):
    """Moves a positive float's bit pattern by whole ulps."""
    return (bits + steps) & 0xFFFFFFFF


def float_values():
    vals = set()
    specials = [0.0, -0.0, 1.0, -1.0, 0.1, -0.1, 0.5, 9.99999999, 999999999.0, 1e9, 1e-9, 0.099999999,
                0.09999999, 99999999.0, 123456789.0, 3.1415927, 2.0 ** -149, 2.0 ** -126, 3.4028235e38,
                1e-45, 9.99999975e-06, 0.529, 13.6058, 1.0e20, 1.0e-20, 100.0, 1000.0, 0.01831564]
    for v in specials:
        vals.add(f32_bits(v))
        vals.add(f32_bits(-v))
    vals.add(0x7FC00000)  # NaN
    vals.add(0x7F800000)  # +Infinity
    vals.add(0xFF800000)  # -Infinity
    # Powers of ten and their neighbours, where the notation and digit count change.
    for k in range(-45, 39):
        try:
            b = f32_bits(10.0 ** k)
        except OverflowError:
            continue
        for s in range(-3, 4):
            nb = next_f32(b, s)
            if (nb & 0x7F800000) != 0x7F800000:
                vals.add(nb)
                vals.add(nb | 0x80000000)
    # Exact decimal ties at the ninth significant digit: odd multiples of 1/16
    # in [2^19, 10^6) and of 1/8 in [10^6, 2^21).
    for _ in range(60):
        vals.add(f32_bits((2 * rng.randrange(2 ** 22, 8000000) + 1) / 16.0) & 0xFFFFFFFF)
        vals.add(f32_bits((2 * rng.randrange(4000000, 2 ** 23) + 1) / 8.0))
    # Random values over the whole range.
    while len(vals) < 4000:
        e = rng.uniform(-45, 38.5)
        v = rng.choice([1, -1]) * 10.0 ** e
        try:
            vals.add(f32_bits(v))
        except OverflowError:
            pass
    return sorted(vals)


def double_values():
    vals = set()
    specials = [0.0, -0.0, 1.0, 0.1, 0.5, 1e17, 1e-17, 99999999999999984.0, 0.099999999999999992,
                9.9999999999999982, 3.141592653589793, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                1e100, 1e-100, 1e99, 1e-99, 0.25, 2.5]
    for v in specials:
        vals.add(f64_bits(v))
        vals.add(f64_bits(-v))
    vals.add(0x7FF8000000000000)
    vals.add(0x7FF0000000000000)
    vals.add(0xFFF0000000000000)
    for k in range(-320, 309, 3):
        b = f64_bits(float(f"1e{k}"))
        for s in (-1, 0, 1):
            nb = b + s
            vals.add(nb)
            vals.add(nb | 0x8000000000000000)
    for k in range(-5, 20):
        b = f64_bits(float(f"1e{k}"))
        for s in range(-3, 4):
            vals.add(b + s)
    # Exact ties at the seventeenth significant digit: odd multiples of 1/4 in
    # [10^15, 2^51) and of 1/8 in [2^52/8... ] ranges.
    for _ in range(40):
        vals.add(f64_bits((2 * rng.randrange(2 * 10 ** 15, 2 ** 51) + 1) / 4.0))
        vals.add(f64_bits((2 * rng.randrange(2 ** 51, 4 * 10 ** 15) + 1) / 8.0))
    while len(vals) < 3000:
        e = rng.uniform(-320, 308)
        vals.add(f64_bits(rng.choice([1, -1]) * 10.0 ** e))
    return sorted(vals)


def int_values():
    vals = {0, 1, -1, 9, 10, 99, 100, 999, 1000, -999, -1000, 2147483647, -2147483647 - 1, 999999999,
            1000000000, -999999999, -1000000000, 9999, 10000, 99999, 100000, 99, -99, -9, -10}
    while len(vals) < 600:
        d = rng.randint(0, 10)
        vals.add(rng.choice([1, -1]) * rng.randrange(0, min(10 ** d, 2 ** 31)))
    return sorted(vals)


def layout_float_values():
    vals = set()
    for v in [0.0, -0.0, 0.5, 0.125, 0.375, 0.0625, 2.5, 1.5, 0.05, 0.005, 0.25, 9.9999, 9.99999, 99.9999,
              0.99995, 0.999995, 0.9999995, 99999.5, 999.5, 9.5, 0.95, 1e-6, 1e-7, 123.456, 1234.5678,
              12345.678, 123456.78, 1234567.8, 12345678.0, 1e9, 1e10, 1e20, 1e-20, 1e-30, 3.1415927,
              2.675, 1.005, 0.045, 0.0045, 5e-5, 5e-6, 4.9999e-6, 0.1, 0.2, 0.3, 1e-10, 99.995, 999.995]:
        for s in (1, -1):
            vals.add(f32_bits(s * v))
    vals.add(0x7FC00000)
    vals.add(0x7F800000)
    vals.add(0xFF800000)
    # Exact binary ties at many decimal places: k / 2^n.
    for _ in range(150):
        n = rng.randint(1, 12)
        k = 2 * rng.randrange(0, 2 ** min(n + 10, 23)) + 1
        vals.add(f32_bits(rng.choice([1, -1]) * k / 2.0 ** n))
    while len(vals) < 900:
        e = rng.uniform(-9, 11)
        vals.add(f32_bits(rng.choice([1, -1]) * 10.0 ** e))
    return sorted(vals)


LAYOUT_REAL_FORMATS = ["F10.5", "F7.2", "F10.2", "F6.2", "F8.4", "F12.6", "F14.8", "F10.4", "F3.1", "F2.1",
                       "F4.1", "F5.2", "F3.0", "F1.0", "F10.6", "F16.3", "E10.4", "E12.5", "E9.4", "E8.1",
                       "E15.7", "E7.3"]
LAYOUT_INT_FORMATS = ["I1", "I2", "I3", "I4", "I5", "I6", "I10", "I11"]

# Whole layouts: (format, items). Items: ("I", int), ("F", float), ("D", double), ("T", text).
LAYOUT_CASES = [
    ("(1X,' BOND ',I4,'   ATOMS',2I4,'   R=',F10.5,               '   COS(FI)=',F10.5,'  THETA=',F10.5)",
     [("I", 1), ("I", 1), ("I", 2), ("F", 4.8252), ("F", 1.0), ("F", 0.0)]),
    ("(1X,'>>>>  initial CPU time ',8X,F7.2,' ms  <<<<')", [("F", 12.5)]),
    ("(1X,' >>>>  ',I3,'   Lm=',I2,'  Mm=',I2,'  Ni=',I2,3X,      F10.2,' msec CPU time ',3X,' Signal= ',F10.6,'  <<<<')",
     [("I", 7), ("I", 12), ("I", 3), ("I", 20), ("F", 1234.5), ("F", -0.0123456)]),
    ("(1X,' >>>>  ',I3,'   Lm=',I2,'  Mm=',I2,'  Ni=',I2,3X,      F10.2,' msec CPU time ',3X,' Signal= ',F10.6,'  <<<<')",
     [("I", 1000), ("I", 100), ("I", -3), ("I", 5), ("F", 12345678.0), ("F", 1234.5)]),
    ("(/,' ** PHASE SHIFTS READ FOR  ',I3,'  ATOMS AND ',I4,      ' ENERGY POINTS **')", [("I", 2), ("I", 70)]),
    ("(' ATOM ',I3,'   MAXIMUM L VALUE:',I4,/                     ,' ENERGY CHANGE POINTS')", [("I", 1), ("I", 25)]),
    ("(1X,'  KEN  ',25I4)", [("I", i) for i in range(1, 4)]),
    ("(1X,'  KEN  ',25I4)", [("I", i) for i in range(1, 31)]),
    ("(1X,'  LMAX ',25I4)", [("I", 20 + i % 3) for i in range(1, 52)]),
    ("(1X,'  MAXIMUM L VALUE AMONG ALL ATOMS AND ENERGIES: ',I4)", [("I", 25)]),
    ("(1X,' ** ERROR WHILE READING PHASE SHIFTS **')", []),
    ("(80('*'),/,                                                 1X,'>>> CALCULATING ENERGY POINT',I5,'    E= ',F10.4,' (Ry)')",
     [("I", 3), ("F", 0.75)]),
    ("(1X,'    PHASE',20I4)", [("I", i) for i in range(1, 7)]),
    ("(1X,'    MATRIX DIMENSION = ',I5)", [("I", 4321)]),
    ("(1X,I5,I5,3X,2F12.6,3X,I3,3X,E10.4)", [("I", 2), ("I", -1), ("F", 0.98765), ("F", -0.012345), ("I", 20), ("F", 1.5e-7)]),
    ("(1X,I5,I5,3X,2F12.6,3X,I3,3X,E10.4)", [("I", 2), ("I", 0), ("F", -0.5), ("F", 1e7), ("I", 3), ("F", 0.0)]),
    ("(8X,' A(',I3,') = ',2F14.8,5X,'S=',2F14.8)", [("I", 1), ("F", 1.0), ("F", 0.0), ("F", 0.99), ("F", -0.25)]),
    ("(8X,' B(',I3,') = ',2F14.8)", [("I", 12), ("F", 0.123456789), ("F", -3.5)]),
    ("(1X,' >>>>  ',I6,' COEFF.    COMPUTED   ','Lmax =',I4       ,'  ',10X,'      <<<<')", [("I", 1716), ("I", 10)]),
    ("(1X,F8.4,3X,F8.4,4X,2F12.6)", [("F", 13.6058), ("F", 1.8903592), ("F", -0.0123), ("F", 0.5)]),
    ("(1X,F8.4,3X,F8.4,4X,2F12.6)", [("F", 136.058), ("F", 5.5)]),
    ("(1X,'  E(eV)   K (1/A)       Xtot')", []),
    ("(1X,'TITLE 3. 9.2 SIZE 3 \"',A11,'\"')", [("T", "abc_xan.fou")]),
    ("('TITLE 9.5 8. SIZE 2 \"k**',F3.1,'\"')", [("F", 2.0)]),
    ("('TITLE 9.5 8. SIZE 2 \"k**',F3.1,'\"')", [("F", 10.0)]),
    ("('TITLE 9.5 8. SIZE 2 \"k**',F3.1,'\"')", [("F", -1.0)]),
    ("('TITLE 9.5 8. SIZE 2 \"k**',F3.1,'\"')", [("F", -0.5)]),
    ("(1X,F10.5,1X,F12.6,1X,F12.6)", [("F", 0.1), ("F", 4.0636), ("F", 0.0)]),
    ("(1X,F10.5,1X,F12.6,1X,F12.6)", [("F", 100000.5), ("F", float("nan")), ("F", -123456.7)]),
    ("(1X,'    L0   M0         INVERSE                            # OF ITER.    EST. ERROR')", []),
    ("(2(I3,'x'),F5.1)", [("I", 1), ("I", 2), ("F", 0.5), ("I", 3), ("I", 4), ("F", 1.5)]),
    ("(1X,'A',2(I2,1X))", [("I", i) for i in range(1, 7)]),
    ("(1X,'A',3X)", []),
    ("(3X,'B',/,2X,A)", [("T", "xy")]),
    ("(1X,A5,'|',A2,'|',A)", [("T", "abc"), ("T", "abcdef"), ("T", "whole")]),
    ("(1X,2E10.4,E12.3)", [("F", 1e-120), ("D", 1e-120), ("D", 1.5e200)]),
    ("(1X,F10.5)", [("D", 0.1), ("D", -2.675), ("D", 1e300)]),
]


def fortran_string(s):
    return '"' + s.replace('"', '""') + '"'


def fortran_item(kind, value):
    if kind == "I":
        return str(value)
    if kind == "F":
        return f"transfer(int(z'{f32_bits(value):08X}', 4), 1.0)"
    if kind == "D":
        return f"transfer(int(z'{f64_bits(value):016X}', 8), 1.0d0)"
    return fortran_string(value)


def item_code(kind, value):
    if kind == "I":
        return f"I:{value}"
    if kind == "F":
        return f"F:{f32_bits(value):08X}"
    if kind == "D":
        return f"D:{f64_bits(value):016X}"
    return f"T:{value}"


# Free-format lines of mixed items.
FREE_CASES = [
    [("T", "A"), ("F", 1.0), ("T", "B"), ("T", "C"), ("I", 5), ("T", "D")],
    [("T", "  LMAX="), ("I", 25), ("T", "         MMAX="), ("I", 2), ("T", "        AND")],
    [("T", "  EPS ="), ("F", 0.001)],
    [("T", " DIMENSION ERROR SET NAT_  ="), ("I", 100), ("T", "    AT LEAST")],
    [("T", "   ")],
    [],
    [("T", " ")],
    [("I", 1), ("I", -2), ("F", 0.5), ("D", 0.5), ("T", "x")],
    [("F", 1.8903592), ("F", -0.0123)],
    [("T", "SET LIMITS Y 0. "), ("F", 12.345)],
    [("T", " >>> Parameters: ")] + [("I", i) for i in range(1, 14)],
    [("T", " >>> Parameters: ")] + [("D", 0.1 * i) for i in range(1, 7)],
    [("T", " err on deviations g(r) r="), ("F", 2.5), ("T", " e=0 ")],
    [("D", 1.0), ("T", "a"), ("D", -1e-5), ("F", float("inf")), ("F", float("-inf")), ("F", float("nan"))],
]


def main():
    os.makedirs(OUT, exist_ok=True)
    floats = float_values()
    doubles = double_values()
    ints = int_values()
    lay_floats = layout_float_values()

    with tempfile.TemporaryDirectory() as tmp:
        def write(name, values, fmt):
            with open(os.path.join(tmp, name), "w") as f:
                f.write(f"{len(values)}\n")
                for v in values:
                    f.write(fmt(v) + "\n")

        write("f4.txt", floats, lambda b: f"{b:08X}")
        write("f8.txt", doubles, lambda b: f"{b:016X}")
        write("int.txt", ints, str)
        write("lf4.txt", lay_floats, lambda b: f"{b:08X}")

        cases = []
        for fmt, items in LAYOUT_CASES:
            args = ", ".join(fortran_item(k, v) for k, v in items)
            cases.append(f"  write(30, {fortran_string(fmt)}) {args}\n  write(30, '(A)') '<<end>>'")
        free = []
        for items in FREE_CASES:
            args = ", ".join(fortran_item(k, v) for k, v in items)
            free.append(f"  write(31, *) {args}" if items else "  write(31, *)")

        src = """
program golden
  implicit none
  integer :: n, i, j, ib
  integer(8) :: lb
  real :: x
  double precision :: d
  character(len=8) :: h4
  character(len=16) :: h8
  character(len=80) :: buf
  character(len=8) :: rfmts(%(nr)d), ifmts(%(ni)d)
  integer :: iv(%(nint)d)
  real :: lv(%(nlf)d)
  character(len=8) :: lh(%(nlf)d)
  data rfmts /%(rfmts)s/
  data ifmts /%(ifmts)s/

  open(20, file='f4.txt', status='old')
  open(21, file='out_f4.txt', status='replace')
  read(20, *) n
  do i = 1, n
    read(20, '(A8)') h4
    read(h4, '(Z8)') ib
    x = transfer(ib, 1.0)
    write(21, *) x
  end do
  close(20); close(21)

  open(20, file='f8.txt', status='old')
  open(21, file='out_f8.txt', status='replace')
  read(20, *) n
  do i = 1, n
    read(20, '(A16)') h8
    read(h8, '(Z16)') lb
    d = transfer(lb, 1.0d0)
    write(21, *) d
  end do
  close(20); close(21)

  open(20, file='int.txt', status='old')
  open(21, file='out_int.txt', status='replace')
  read(20, *) n
  do i = 1, n
    read(20, *) iv(i)
    write(21, *) iv(i)
  end do
  close(20); close(21)

  open(20, file='lf4.txt', status='old')
  read(20, *) n
  do i = 1, n
    read(20, '(A8)') lh(i)
    read(lh(i), '(Z8)') ib
    lv(i) = transfer(ib, 1.0)
  end do
  close(20)
  open(21, file='out_layout_real.txt', status='replace')
  do j = 1, size(rfmts)
    do i = 1, n
      buf = ''
      write(buf, '(' // trim(rfmts(j)) // ')') lv(i)
      write(21, '(A)') trim(rfmts(j)) // '|' // lh(i) // '|' // buf(1:len_trim(buf)) // '|'
    end do
  end do
  close(21)
  open(21, file='out_layout_int.txt', status='replace')
  do j = 1, size(ifmts)
    do i = 1, size(iv)
      buf = ''
      write(buf, '(' // trim(ifmts(j)) // ')') iv(i)
      write(h8, '(I0)') iv(i)
      write(21, '(A)') trim(ifmts(j)) // '|' // trim(h8) // '|' // buf(1:len_trim(buf)) // '|'
    end do
  end do
  close(21)

  open(30, file='out_cases.txt', status='replace')
%(cases)s
  close(30)
  open(31, file='out_free.txt', status='replace')
%(free)s
  close(31)
end program golden
""" % {
            "nr": len(LAYOUT_REAL_FORMATS),
            "ni": len(LAYOUT_INT_FORMATS),
            "nint": len(ints),
            "nlf": len(lay_floats),
            "rfmts": ", ".join(f"'{f}'" for f in LAYOUT_REAL_FORMATS),
            "ifmts": ", ".join(f"'{f}'" for f in LAYOUT_INT_FORMATS),
            "cases": "\n".join(cases),
            "free": "\n".join(free),
        }
        with open(os.path.join(tmp, "golden.f90"), "w") as f:
            f.write(src)
        subprocess.run(["gfortran", "-ffree-line-length-none", "-O0", "golden.f90", "-o", "golden"],
                       cwd=tmp, check=True)
        subprocess.run(["./golden"], cwd=tmp, check=True)

        def lines(name):
            with open(os.path.join(tmp, name)) as f:
                return f.read().split("\n")[:-1]

        def pair_file(out_name, keys, golden_lines, header):
            assert len(keys) == len(golden_lines), (out_name, len(keys), len(golden_lines))
            with open(os.path.join(OUT, out_name), "w") as f:
                f.write(header)
                for k, line in zip(keys, golden_lines):
                    f.write(f"{k}|{line}|\n")

        pair_file("free_real4.txt", [f"{b:08X}" for b in floats], lines("out_f4.txt"),
                  "# bits of a single-precision value | gfortran list-directed line |\n")
        pair_file("free_real8.txt", [f"{b:016X}" for b in doubles], lines("out_f8.txt"),
                  "# bits of a double-precision value | gfortran list-directed line |\n")
        pair_file("free_int.txt", [str(v) for v in ints], lines("out_int.txt"),
                  "# integer | gfortran list-directed line |\n")
        with open(os.path.join(OUT, "layout_single.txt"), "w") as f:
            f.write("# edit descriptor | value (bits of a single, or an integer) | gfortran output, trailing blanks cut |\n")
            for line in lines("out_layout_real.txt") + lines("out_layout_int.txt"):
                f.write(line + "\n")
        case_lines = lines("out_cases.txt")
        with open(os.path.join(OUT, "layout_cases.txt"), "w") as f:
            f.write("# layout, then its items (tab-separated), then gfortran's lines each between | |, then <<end>>\n")
            k = 0
            for fmt, items in LAYOUT_CASES:
                f.write("layout " + fmt + "\n")
                f.write("items\t" + "\t".join(item_code(a, b) for a, b in items) + "\n")
                while case_lines[k] != "<<end>>":
                    f.write("|" + case_lines[k] + "|\n")
                    k += 1
                k += 1
                f.write("<<end>>\n")
        free_lines = lines("out_free.txt")
        assert len(free_lines) == len(FREE_CASES)
        with open(os.path.join(OUT, "free_cases.txt"), "w") as f:
            f.write("# items (tab-separated), then gfortran's list-directed line between | |\n")
            for items, line in zip(FREE_CASES, free_lines):
                f.write("items\t" + "\t".join(item_code(a, b) for a, b in items) + "\n")
                f.write("|" + line + "|\n")
    print("golden tables written to", os.path.normpath(OUT))


if __name__ == "__main__":
    sys.exit(main())
