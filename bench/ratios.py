#!/usr/bin/env python3
"""Runs every benchmark program and prints the table of ratios and goals.

Each ratio compares two benchmarks of the same program run, so both met the
same machine load; over several runs the table shows the median and the range
of each ratio. A benchmark added with a peer gets a row in RATIOS.

Usage: ratios.py BENCH_DIR [RUNS]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

# How a benchmark's cost per item is read from its result.
TIME_PER_ITEM = "time per item"  # 1 / items_per_second: lower is better
RATE = "items per second"  # higher is better
CPU_PER_NOTIFICATION = "cpu_us_per_notification"  # a counter: lower is better
# A ratio one benchmark measured itself, its two sides in turn (no denominator).
FLOOR_RATIO = "floor_ratio"

# What Google Benchmark adds to the name of a benchmark that warms up first
# (kOneThreadWarmUpSeconds in notification_path_bench.cpp).
WARMED = "/min_warmup_time:0.500"

# The device counts of the paced benchmark (paced_notifications_bench.cpp).
PACED_DEVICES = (1, 16, 64, 256)

# (what is compared, program, numerator, denominator, metric, goal); a row
# without a denominator reads its ratio from the numerator's own counter.
# The goal is "<= x" or ">= x" on numerator / denominator; None: shown only.
RATIOS = [
    ("library per 20-byte notification / its lines' floor, in turn", "notification_path_bench",
     f"BM_NotificationAgainstFloor/bytes:20{WARMED}/real_time", None, FLOOR_RATIO, "<= 2.0"),
    ("library per 244-byte notification / its lines' floor, in turn", "notification_path_bench",
     f"BM_NotificationAgainstFloor/bytes:244{WARMED}/real_time", None, FLOOR_RATIO, "<= 2.0"),
    ("  the handlers alone, 20 bytes, in turn", "notification_path_bench",
     f"BM_NotificationAgainstFloor/bytes:20{WARMED}/real_time", None, "handler_ratio", None),
    ("  the retrieval alone, 20 bytes, in turn", "notification_path_bench",
     f"BM_NotificationAgainstFloor/bytes:20{WARMED}/real_time", None, "retrieval_ratio", None),
    ("  the same, 20 bytes, as two benchmarks one after the other", "notification_path_bench",
     f"BM_HandlerAndRetrieval/bytes:20/sink:0/runtime:0{WARMED}/real_time",
     f"BM_NotificationLinesFloor/bytes:20{WARMED}/real_time",
     TIME_PER_ITEM, None),
    ("  the same, 244 bytes, as two benchmarks one after the other", "notification_path_bench",
     f"BM_HandlerAndRetrieval/bytes:244/sink:0/runtime:0{WARMED}/real_time",
     f"BM_NotificationLinesFloor/bytes:244{WARMED}/real_time",
     TIME_PER_ITEM, None),
    ("  the library, 20 bytes / the physical floor (one dump, the lines' copies, the sink calls)",
     "notification_path_bench", f"BM_HandlerAndRetrieval/bytes:20/sink:0/runtime:0{WARMED}/real_time",
     f"BM_PhysicalFloor/bytes:20{WARMED}/real_time", TIME_PER_ITEM, None),
    ("  the same, 244 bytes", "notification_path_bench",
     f"BM_HandlerAndRetrieval/bytes:244/sink:0/runtime:0{WARMED}/real_time",
     f"BM_PhysicalFloor/bytes:244{WARMED}/real_time", TIME_PER_ITEM, None),
    ("  the same with the simulated runtime's objects, 20 bytes", "notification_path_bench",
     f"BM_HandlerAndRetrieval/bytes:20/sink:0/runtime:1{WARMED}/real_time",
     f"BM_NotificationLinesFloor/bytes:20{WARMED}/real_time",
     TIME_PER_ITEM, None),
    ("  the simulated runtime's objects / in-memory ones, 20 bytes", "notification_path_bench",
     f"BM_HandlerAndRetrieval/bytes:20/sink:0/runtime:1{WARMED}/real_time",
     f"BM_HandlerAndRetrieval/bytes:20/sink:0/runtime:0{WARMED}/real_time",
     TIME_PER_ITEM, "<= 1.5"),
    ("  default sink to /dev/null / an idle host sink, 20 bytes", "notification_path_bench",
     f"BM_HandlerAndRetrieval/bytes:20/sink:1/runtime:0{WARMED}/real_time",
     f"BM_HandlerAndRetrieval/bytes:20/sink:0/runtime:0{WARMED}/real_time",
     TIME_PER_ITEM, "<= 1.3"),
    ("  the same, in turn", "notification_path_bench",
     f"BM_DefaultSinkAgainstItsWrites/bytes:20{WARMED}/real_time", None, "default_ratio", "<= 1.3"),
    ("  default sink / idle host sink and one write per line, in turn", "notification_path_bench",
     f"BM_DefaultSinkAgainstItsWrites/bytes:20{WARMED}/real_time", None, "floor_ratio", None),
    # A batch does what getEvent does and also logs a line per message: it
    # cannot be cheaper, so this row is a figure, not a goal.
    ("getEventsAsByteBuffer / getEvent, per message", "notification_path_bench",
     "BM_EventBatchRetrieval/real_time", "BM_SingleEventRetrieval/real_time", TIME_PER_ITEM, None),
    ("  getEventsAsByteBuffer / its lines' floor, per message", "notification_path_bench",
     "BM_EventBatchRetrieval/real_time", "BM_BatchLinesFloor/real_time", TIME_PER_ITEM, None),
    ("  batch lines' floor / getEvent, per message", "notification_path_bench",
     "BM_BatchLinesFloor/real_time", "BM_SingleEventRetrieval/real_time", TIME_PER_ITEM, None),
    ("  getEventsAsByteBuffer / memcpy of the messages", "notification_path_bench",
     "BM_EventBatchRetrieval/real_time", "BM_PlainCopyPeer/real_time", TIME_PER_ITEM, None),
] + [
    (f"CPU per {size}-byte notification, {devices} devices / 1", "notification_path_bench",
     f"BM_NotificationPath/bytes:{size}/devices:{devices}/sink:0/real_time",
     f"BM_NotificationPath/bytes:{size}/devices:1/sink:0/real_time", CPU_PER_NOTIFICATION,
     "<= 2.0" if devices == 64 else None)
    for size in (20, 244) for devices in (4, 16, 64)
] + [
    (f"  runtime's own CPU per {size}-byte notification, 64 devices / 1", "notification_path_bench",
     f"BM_RuntimeDeliveryPeer/bytes:{size}/devices:64/real_time",
     f"BM_RuntimeDeliveryPeer/bytes:{size}/devices:1/real_time", CPU_PER_NOTIFICATION, None)
    for size in (20, 244)
] + [
    (f"queue / {peer}, {config}", "queue_throughput_bench",
     f"MessageQueue/producers:{p}/consumers:{c}/real_time/threads:{p + c}",
     f"{peer}/producers:{p}/consumers:{c}/real_time/threads:{p + c}", RATE, ">= 1.0")
    for peer in ("boost_lockfree_queue", "moodycamel_ConcurrentQueue")
    for config, p, c in (("1:1", 1, 1), ("4:4", 4, 4), ("8:1", 8, 1))
] + [
    row
    for config, p, c in (("1:1", 1, 1), ("2:2", 2, 2), ("4:4", 4, 4), ("8:1", 8, 1), ("1:8", 1, 8))
    for row in (
        (f"queue / Vyukov reference, {config}, in turn", "queue_throughput_bench",
         f"MessageQueue_and_Vyukov_reference_in_turn/producers:{p}/consumers:{c}/real_time/threads:{p + c}", None,
         "own_to_peer", ">= 0.95"),
        ("  the same, as two benchmarks one after the other", "queue_throughput_bench",
         f"MessageQueue/producers:{p}/consumers:{c}/real_time/threads:{p + c}",
         f"Vyukov_reference/producers:{p}/consumers:{c}/real_time/threads:{p + c}", RATE, None),
    )
] + [
    ("queue / Vyukov reference, one thread pushing and popping", "queue_throughput_bench",
     "MessageQueue/uncontended", "Vyukov_reference/uncontended", RATE, None),
    # Three cache lines a slot against one: the reference queue pays the same
    # (the row below), so this row is a figure, not a goal.
    ("queue, 100-byte inline messages / 16-byte elements, 1:1", "queue_throughput_bench",
     "MessageQueue_100B_inline/producers:1/consumers:1/real_time/threads:2",
     "MessageQueue/producers:1/consumers:1/real_time/threads:2", RATE, None),
    ("  Vyukov reference, 176-byte elements / 16-byte elements, 1:1", "queue_throughput_bench",
     "Vyukov_reference_176B/producers:1/consumers:1/real_time/threads:2",
     "Vyukov_reference/producers:1/consumers:1/real_time/threads:2", RATE, None),
    ("  queue, 100-byte inline / Vyukov reference, 176-byte elements, 1:1", "queue_throughput_bench",
     "MessageQueue_100B_inline/producers:1/consumers:1/real_time/threads:2",
     "Vyukov_reference_176B/producers:1/consumers:1/real_time/threads:2", RATE, None),
    ("  queue, 100-byte inline, 1:1 / one thread's copies of 100 bytes", "queue_throughput_bench",
     "MessageQueue_100B_inline/producers:1/consumers:1/real_time/threads:2", "Copies_100B_through_slots", RATE, None),
] + [
    ("queue / moodycamel with producer and consumer tokens (its order: per producer only), "
     f"{config}", "queue_throughput_bench",
     f"MessageQueue/producers:{p}/consumers:{c}/real_time/threads:{p + c}",
     f"moodycamel_ConcurrentQueue_tokens/producers:{p}/consumers:{c}/real_time/threads:{p + c}", RATE, None)
    for config, p, c in (("1:1", 1, 1), ("4:4", 4, 4), ("8:1", 8, 1))
] + [
    (f"paced, {devices} devices at 2,000/s, host sink: connections per core", "paced_notifications_bench",
     f"BM_PacedNotifications/devices:{devices}/sink:0/iterations:4/real_time", None, "connections_per_core",
     None if devices == 1 else ">= 200")
    for devices in PACED_DEVICES
] + [
    (f"  the same with the default sink / with the host sink, {devices} devices", "paced_notifications_bench",
     f"BM_PacedNotifications/devices:{devices}/sink:1/iterations:4/real_time",
     f"BM_PacedNotifications/devices:{devices}/sink:0/iterations:4/real_time", CPU_PER_NOTIFICATION, None)
    for devices in PACED_DEVICES
] + [
    (f"  library and runtime / the runtime alone, CPU per notification, {devices} devices",
     "paced_notifications_bench", f"BM_PacedNotifications/devices:{devices}/sink:0/iterations:4/real_time",
     f"BM_PacedRuntimePeer/devices:{devices}/iterations:4/real_time", CPU_PER_NOTIFICATION, None)
    for devices in PACED_DEVICES
] + [
    (f"  wake-ups (a thread's waits) per notification, {devices} devices, host sink", "paced_notifications_bench",
     f"BM_PacedNotifications/devices:{devices}/sink:0/iterations:4/real_time", None,
     "waits_per_notification", None)
    for devices in PACED_DEVICES
] + [
    ("notify to getEvent, polling host: p99 in microseconds", "paced_notifications_bench",
     "BM_NotifyToEventLatency/iterations:4/real_time", None, "p99_us", "<= 100"),
    ("  p50 in microseconds", "paced_notifications_bench",
     "BM_NotifyToEventLatency/iterations:4/real_time", None, "p50_us", None),
] + [
    ("write export / the runtime's write, per chunk", "write_path_bench",
     "BM_WriteExportPerChunk/real_time", "BM_RuntimeWritePeer/real_time", TIME_PER_ITEM, None),
    ("library's dump / one fmt call per byte, 94 bytes", "hex_text_bench",
     "TableDump/94", "FormattedDump/94", TIME_PER_ITEM, None),
]


def run_program(path):
    """One run of a benchmark program: {name: result}."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([path, f"--benchmark_out={out.name}", "--benchmark_out_format=json"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        results = json.load(out)["benchmarks"]
    return {b["name"]: b for b in results if b.get("run_type", "iteration") == "iteration"}


UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def cost(result, metric):
    if metric == CPU_PER_NOTIFICATION:
        return result[CPU_PER_NOTIFICATION]
    if "items_per_second" not in result:  # the same work per iteration on both sides
        seconds = result["real_time"] * UNIT_SECONDS[result["time_unit"]]
        return 1.0 / seconds if metric == RATE else seconds
    rate = result["items_per_second"]
    return rate if metric == RATE else 1.0 / rate


def meets(value, goal):
    sign, bound = goal.split()
    return value <= float(bound) if sign == "<=" else value >= float(bound)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    bench_dir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    programs = sorted(f for f in os.listdir(bench_dir) if f.endswith("_bench"))
    values = {row: [] for row in range(len(RATIOS))}
    loads = [load()]
    for run in range(runs):
        for program in programs:
            print(f"run {run + 1}/{runs}: {program}", file=sys.stderr, flush=True)
            results = run_program(os.path.join(bench_dir, program))
            for row, (_, owner, num, den, metric, _) in enumerate(RATIOS):
                if owner != program or num not in results:
                    continue
                if den is None:
                    values[row].append(results[num][metric])
                elif den in results:
                    values[row].append(cost(results[num], metric) / cost(results[den], metric))
        loads.append(load())
    print(f"load average (1, 5, 15 min) before and after each run: {' | '.join(loads)}")
    print(f"{'ratio':66} {'median':>7} {'range':>15} {'goal':>7}  met")
    for row, (label, _, _, _, _, goal) in enumerate(RATIOS):
        v = values[row]
        if not v:
            print(f"{label:66} {'missing':>7}")
            continue
        median = statistics.median(v)
        verdict = "" if goal is None else ("yes" if meets(median, goal) else "NO")
        spread = f"{min(v):.2f}-{max(v):.2f}"
        print(f"{label:66} {median:7.2f} {spread:>15} {goal or '':>7}  {verdict}")


if __name__ == "__main__":
    main()
