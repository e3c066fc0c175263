#!/usr/bin/env python3
"""Band routines beside libvips on the same band, one thread each.

Writes the benchmark band (10000 x 10000 by default) with bench_image_enhance, converts it to
libvips' own format, runs our Google Benchmark cases and the matching `vips` commands with
VIPS_CONCURRENCY=1, and prints the times and ratios measured in this one run.

libvips is timed in this process through its C interface (libvips.so.42, loaded with ctypes):
the band is wrapped as a memory image once, then each operation is built and evaluated into a
memory buffer (vips_image_write_to_memory), with the operation cache off so that every repeat
computes. That leaves out the process start and the file reading and writing that a `vips`
command adds; those gross command times are printed too. Ratios below 1 mean ours is faster.

    bench/app/compare_vips.py [--bench PATH] [--size N] [--repeat N] [--workdir DIR]
"""
import argparse
import ctypes
import ctypes.util
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# label, our benchmark, the libvips operation and its extra arguments (in process), the `vips`
# command, a note
def _cases(masks, lut, ab):
    c_int = ctypes.c_int
    return [
        ("negative", "BM_Invert", ("vips_invert",), ["invert", "{in}", "{out}"], "invert"),
        ("linear stretch", "BM_LinearStretch",
         ("vips_linear", ab[0], ab[1], c_int(1), b"uchar", c_int(1)),
         ["linear", "{in}", "{out}", "{a}", "{b}", "--uchar"], "linear a*x+b to uchar"),
        ("log stretch", "BM_LogTransform", ("vips_maplut", lut),
         ["maplut", "{in}", "{out}", "{dir}/loglut.pgm"], "maplut, same table"),
        ("equalisation", "BM_HistogramAndEqualize", ("vips_hist_equal",),
         ["hist_equal", "{in}", "{out}"], "hist_equal; ours: histogram + map"),
        ("sharpen k=2", "BM_Sharpen", ("vips_conv", masks["sharpen"], b"precision", c_int(0)),
         ["conv", "{in}", "{out}", "{dir}/sharpen.mat", "--precision=integer"], "conv 3x3 /9, integer"),
        ("Sobel", "BM_Sobel", ("vips_conv", masks["sobel"], b"precision", c_int(0)),
         ["conv", "{in}", "{out}", "{dir}/sobel.mat", "--precision=integer"], "conv, same kernel"),
        ("Kirsch", "BM_Kirsch",
         ("vips_compass", masks["kirsch"], b"times", c_int(8), b"angle", c_int(1), b"combine", c_int(0),
          b"precision", c_int(0)),
         ["compass", "{in}", "{out}", "{dir}/kirsch.mat", "--times=8", "--angle=d45", "--combine=max",
          "--precision=integer"], "compass 8 x 45 deg, max"),
    ]


def log_table(high, low):
    l = max(low, 1)
    a = math.log(l)
    s = 255.0 / (math.log(high) - a)
    out = bytearray()
    for v in range(256):
        if v < l:
            out.append(0)
        else:
            r = (math.log(v) - a) * s
            out.append(255 if r > 255.0 else int(r))
    return bytes(out)


class InProcessVips:
    """libvips operations on a memory image, evaluated into memory, timed in this process."""

    UCHAR = 0
    PRECISION_INTEGER = 0
    ANGLE45_D45 = 1
    COMBINE_MAX = 0

    def __init__(self):
        self.lib = ctypes.CDLL("libvips.so.42")
        self.glib = ctypes.CDLL(ctypes.util.find_library("glib-2.0") or "libglib-2.0.so.0")
        self.gobj = ctypes.CDLL(ctypes.util.find_library("gobject-2.0") or "libgobject-2.0.so.0")
        L = self.lib
        L.vips_init.argtypes = [ctypes.c_char_p]
        if L.vips_init(b"compare_vips") != 0:
            raise RuntimeError("vips_init failed")
        L.vips_concurrency_set(1)
        L.vips_cache_set_max(0)
        L.vips_image_new_from_memory.restype = ctypes.c_void_p
        L.vips_image_new_from_memory.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                                                 ctypes.c_int, ctypes.c_int]
        L.vips_image_new_from_file.restype = ctypes.c_void_p
        L.vips_image_write_to_memory.restype = ctypes.c_void_p
        L.vips_image_write_to_memory.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t)]
        L.vips_error_buffer.restype = ctypes.c_char_p
        self.gobj.g_object_unref.argtypes = [ctypes.c_void_p]
        self.glib.g_free.argtypes = [ctypes.c_void_p]

    def memory_image(self, data, width, height):
        buf = ctypes.create_string_buffer(data, len(data))
        img = self.lib.vips_image_new_from_memory(buf, len(data), width, height, 1, self.UCHAR)
        if not img:
            raise RuntimeError(self.lib.vips_error_buffer().decode())
        return ctypes.c_void_p(img), buf  # keep buf alive

    def file_image(self, path):
        img = self.lib.vips_image_new_from_file(path.encode(), None)
        if not img:
            raise RuntimeError(self.lib.vips_error_buffer().decode())
        return ctypes.c_void_p(img)

    def run(self, name, *args):
        """Builds operation `name` on the arguments, evaluates it into memory, frees it; returns ms."""
        out = ctypes.c_void_p()
        fn = getattr(self.lib, name)
        fn.restype = ctypes.c_int
        t0 = time.perf_counter()
        if fn(args[0], ctypes.byref(out), *args[1:], None) != 0:
            raise RuntimeError(f"{name}: " + self.lib.vips_error_buffer().decode())
        size = ctypes.c_size_t()
        mem = self.lib.vips_image_write_to_memory(out.value, ctypes.byref(size))
        ms = (time.perf_counter() - t0) * 1000.0
        if not mem:
            raise RuntimeError(f"{name}: " + self.lib.vips_error_buffer().decode())
        self.glib.g_free(mem)
        self.gobj.g_object_unref(out.value)
        return ms


def timed(cmd, env, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        best = min(best, time.perf_counter() - t0)
    return best * 1000.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bench", default=os.path.join(ROOT, "build/release/bench/app/bench_image_enhance"))
    ap.add_argument("--size", type=int, default=10000)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--workdir", default=None)
    ap.add_argument("--no-cli", action="store_true", help="skip the gross `vips` command times")
    args = ap.parse_args()

    if not os.path.exists(args.bench):
        sys.exit(f"benchmark program not found: {args.bench} (build the release preset first)")
    os.environ["VIPS_CONCURRENCY"] = "1"
    env = dict(os.environ, TESSARON_BENCH_SIZE=str(args.size))
    try:
        vips = InProcessVips()
    except (OSError, RuntimeError) as e:
        sys.exit(f"libvips not usable ({e}); install libvips42 / libvips-tools")

    base = args.workdir or ("/dev/shm" if os.path.isdir("/dev/shm") else None)
    work = tempfile.mkdtemp(prefix="tessaron-vips-", dir=base)
    try:
        band_pgm = os.path.join(work, "band.pgm")
        ours_json = os.path.join(work, "ours.json")
        names = "BM_Memcpy|BM_Invert|BM_LinearStretch|BM_LogTransform|BM_HistogramAndEqualize|BM_Equalize|" \
                "BM_Sharpen|BM_Sobel|BM_Kirsch"
        subprocess.run([args.bench, f"--write-band={band_pgm}", f"--benchmark_filter=^({names})$",
                        "--benchmark_repetitions=3", f"--benchmark_out={ours_json}", "--benchmark_out_format=json"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        with open(ours_json) as f:
            report = json.load(f)
        ours = {}
        for b in report["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b.get("time_unit", "ns")]
            name = b["run_name"]
            ours[name] = min(ours.get(name, float("inf")), b["real_time"] * scale)

        with open(band_pgm, "rb") as f:
            pgm = f.read()
        header_end = pgm.index(b"255\n") + 4
        band = pgm[header_end:]
        image, keep = vips.memory_image(band, args.size, args.size)

        with open(os.path.join(work, "loglut.pgm"), "wb") as f:
            f.write(b"P5\n256 1\n255\n" + log_table(230, 5))
        mats = {"sharpen": "3 3 9 0\n-1 -1 -1\n-1 17 -1\n-1 -1 -1\n",
                "sobel": "3 3 1 0\n2 2 0\n2 1 -2\n0 -2 -2\n",
                "kirsch": "3 3 15 0\n5 5 5\n-3 15 -3\n-3 -3 -3\n"}
        masks = {}
        for k, text in mats.items():
            path = os.path.join(work, k + ".mat")
            with open(path, "w") as f:
                f.write(text)
            masks[k] = vips.file_image(path)
        lut = vips.file_image(os.path.join(work, "loglut.pgm"))
        a = 255.0 / (220 - 17)
        ab = ((ctypes.c_double * 1)(a), (ctypes.c_double * 1)(-17 * a))
        cases = _cases(masks, lut, ab)

        copy_ms = min(vips.run("vips_copy", image) for _ in range(args.repeat))
        memcpy_ms = ours.get("BM_Memcpy", float("nan"))
        version = subprocess.run(["vips", "--version"], capture_output=True, text=True).stdout.strip() \
            if shutil.which("vips") else "libvips"
        print(f"band {args.size} x {args.size}, one thread, best of {args.repeat}; {version}")
        print(f"plain copy of the band: ours memcpy {memcpy_ms:.2f} ms, vips_copy into memory {copy_ms:.2f} ms")
        if "BM_Equalize" in ours:
            print(f"equalisation map alone (ours, histogram given): {ours['BM_Equalize']:.2f} ms")
        print()
        print(f"{'routine':16} {'ours ms':>9} {'x memcpy':>9} {'vips ms':>9} {'ours/vips':>10}"
              f"{'' if args.no_cli else ' vips cmd ms'}  vips operation")
        fill = {"in": band_pgm, "out": os.path.join(work, "out.v"), "dir": work, "a": f"{a:.9f}",
                # a leading space keeps the option parser from reading the negative number as an option
                "b": f" {-17 * a:.9f}"}
        for label, bench, op, cmd, note in cases:
            ms = ours.get(bench, float("nan"))
            vms = min(vips.run(*(op[:1] + (image,) + op[1:])) for _ in range(args.repeat))
            line = f"{label:16} {ms:9.2f} {ms / memcpy_ms:9.2f} {vms:9.2f} {ms / vms:10.3f}"
            if not args.no_cli and shutil.which("vips"):
                try:
                    line += f" {timed(['vips'] + [c.format(**fill) for c in cmd], env, 1):11.0f}"
                except subprocess.CalledProcessError:
                    line += f" {'failed':>11}"
            print(line + f"  {op[0]} ({note})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
