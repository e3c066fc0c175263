#!/usr/bin/env python3
"""The enhancement commands beside libvips on the same RGB image, both with every core.

Runs bench_enhance_commands (each command on a 10000 x 10000 RGB document through the document's
pixel store, undo step included; undo and redo timed apart), has it write its image as a PPM,
then times the matching libvips operations in this process on that image held in memory,
evaluated into memory with the operation cache off and VIPS_CONCURRENCY = the core count, and
prints the medians of --repeat runs of each (ours as benchmark repetitions), their ratios, the
load and the core count. Ratios below 1 mean ours is faster.

    bench/app_enhance/compare_vips.py [--bench PATH] [--size N] [--repeat N]
"""
import argparse
import ctypes
import json
import os
import statistics
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "app"))
from compare_vips import InProcessVips, log_table  # noqa: E402  (the band comparison's helpers)


class RgbVips(InProcessVips):
    """The band helper with every core and 3-band images; runs chains of operations."""

    def __init__(self, cores):
        super().__init__()
        self.lib.vips_concurrency_set(cores)

    def rgb_image(self, data, width, height):
        buf = ctypes.create_string_buffer(data, len(data))
        img = self.lib.vips_image_new_from_memory(buf, len(data), width, height, 3, self.UCHAR)
        if not img:
            raise RuntimeError(self.lib.vips_error_buffer().decode())
        return ctypes.c_void_p(img), buf

    def chain(self, image, steps):
        """Applies (name, *args) steps one after another, evaluates the last into memory; ms."""
        t0 = time.perf_counter()
        cur, made = image, []
        for name, *args in steps:
            out = ctypes.c_void_p()
            fn = getattr(self.lib, name)
            fn.restype = ctypes.c_int
            if fn(cur, ctypes.byref(out), *args, None) != 0:
                raise RuntimeError(f"{name}: " + self.lib.vips_error_buffer().decode())
            made.append(out.value)
            cur = out
        size = ctypes.c_size_t()
        mem = self.lib.vips_image_write_to_memory(cur, ctypes.byref(size))
        ms = (time.perf_counter() - t0) * 1000.0
        if not mem:
            raise RuntimeError(self.lib.vips_error_buffer().decode())
        self.glib.g_free(mem)
        for m in made:
            self.gobj.g_object_unref(m)
        return ms


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bench", default=os.path.join(ROOT, "build/release/bench/app_enhance/bench_enhance_commands"))
    ap.add_argument("--size", type=int, default=10000)
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    if not os.path.exists(args.bench):
        sys.exit(f"benchmark program not found: {args.bench} (build the release preset first)")
    cores = os.cpu_count() or 1
    os.environ["VIPS_CONCURRENCY"] = str(cores)
    try:
        vips = RgbVips(cores)
    except (OSError, RuntimeError) as e:
        sys.exit(f"libvips not usable ({e}); install it with scripts/setup --bench")

    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    work = tempfile.mkdtemp(prefix="tessaron-enh-vips-", dir=base)
    try:
        ppm = os.path.join(work, "image.ppm")
        ours_json = os.path.join(work, "ours.json")
        env = dict(os.environ, TESSARON_BENCH_SIZE=str(args.size))
        load_before = os.getloadavg()
        subprocess.run([args.bench, f"--write-image={ppm}", f"--benchmark_out={ours_json}",
                        "--benchmark_out_format=json", f"--benchmark_repetitions={args.repeat}",
                        "--benchmark_report_aggregates_only=true"], env=env, check=True, stdout=subprocess.DEVNULL)
        with open(ours_json) as f:
            report = json.load(f)
        ours = {}
        for b in report["benchmarks"]:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b.get("time_unit", "ns")]
            ours[b["run_name"].split("/iterations")[0]] = b["real_time"] * scale

        with open(ppm, "rb") as f:
            data = f.read()
        # Header "P6\n<w> <h>\n255\n".
        header_end = data.index(b"255\n") + 4
        image, keep = vips.rgb_image(data[header_end:], args.size, args.size)

        def mat(name, text):
            path = os.path.join(work, name + ".mat")
            with open(path, "w") as f:
                f.write(text)
            return vips.file_image(path)

        def lut(name, table):
            path = os.path.join(work, name + ".pgm")
            with open(path, "wb") as f:
                f.write(b"P5\n256 1\n255\n" + bytes(table))
            return vips.file_image(path)

        c_int = ctypes.c_int
        a = 255.0 / (220 - 17)
        ab = ((ctypes.c_double * 1)(a), (ctypes.c_double * 1)(-17 * a))
        sharpen = mat("sharpen", "3 3 9 0\n-1 -1 -1\n-1 17 -1\n-1 -1 -1\n")
        laplace = mat("laplace", "3 3 1 0\n0 -1 0\n-1 5 -1\n0 -1 0\n")
        log_lut = lut("log", log_table(230, 5))
        curve_lut = lut("curve", [int(round(255.0 * (i / 255.0) ** 0.5)) for i in range(256)])
        linear = ("vips_linear", ab[0], ab[1], c_int(1), b"uchar", c_int(1))
        cases = [
            ("negative", [("vips_invert",)], "invert"),
            ("linear_stretch", [linear], "linear a*x+b to uchar"),
            ("log_stretch", [("vips_maplut", log_lut)], "maplut"),
            ("equalize", [("vips_hist_equal",)], "hist_equal"),
            ("adaptive", [linear], "linear a*x+b to uchar"),
            ("sharpen", [("vips_conv", sharpen, b"precision", c_int(0))], "conv 3x3 integer"),
            ("edge_laplace", [("vips_conv", laplace, b"precision", c_int(0))], "conv 3x3 integer"),
            ("hue_saturation", [("vips_sRGB2HSV",), ("vips_HSV2sRGB",)], "sRGB2HSV + HSV2sRGB"),
            ("curve_stretch", [("vips_maplut", curve_lut)], "maplut"),
        ]
        version = subprocess.run(["vips", "--version"], capture_output=True, text=True).stdout.strip() \
            if shutil.which("vips") else "libvips"
        print(f"RGB {args.size} x {args.size}, {cores} cores each, medians of {args.repeat}; {version}; "
              f"load before {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f}")
        print("ours: the whole command on the document (histograms, block store, reduced levels, undo step)")
        print(f"{'command':16} {'ours ms':>9} {'vips ms':>9} {'ours/vips':>10}  vips operation")
        for label, steps, note in cases:
            key = next((k for k in ours if k.startswith(f"BM_Command/{label}/")), None)
            ms = ours[key] if key else float("nan")
            vms = statistics.median(vips.chain(image, steps) for _ in range(args.repeat))
            print(f"{label:16} {ms:9.1f} {vms:9.1f} {ms / vms:10.2f}  {note}")
        for name in ("BM_Undo", "BM_Redo"):
            key = next((k for k in ours if k.startswith(name)), None)
            if key:
                print(f"{name[3:].lower():16} {ours[key]:9.3f} ms (target 10 ms)")
        load = os.getloadavg()
        print(f"load after {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
