#!/usr/bin/python3
"""Gathers the benchmark programs' results into results.json, prints the table of figures against
their targets and draws the plots. Run by bench/run.sh:

    /usr/bin/python3 bench/report.py bench/results
"""

import json
import pathlib
import sys

try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt  # noqa: E402
except ImportError:  # the tables still come out; the plots need python3-matplotlib
    plt = None

TARGETS = {
    "pass_bound_ratio": ("<=", 1.15),
    "get_windows_excess_ms": ("<=", 20.0),
    "idle_cpu_share": ("<", 0.01),
    "recall": (">=", 0.98),
    "duplicate_share": ("<=", 0.02),
    "false_share": ("<=", 0.01),
    "latency_median_s": ("<=", 0.6),
    "iou_median": (">=", 0.9),
}


def load(folder, name):
    path = folder / name
    return json.loads(path.read_text()) if path.exists() else None


def verdict(key, value):
    if key not in TARGETS or value is None:
        return ""
    op, limit = TARGETS[key]
    ok = {"<=": value <= limit, "<": value < limit, ">=": value >= limit}[op]
    return "met" if ok else "MISSED"


def scaling_rows(scaling):
    """{benchmark: {(boxes, lines): (time, unit, counters)}} from Google Benchmark's JSON."""
    rows = {}
    for b in scaling.get("benchmarks", []) if scaling else []:
        if b.get("run_type") == "aggregate" or "error_occurred" in b:
            continue
        name, *args = b["name"].split("/")
        params = dict(a.split(":") for a in args if ":" in a)
        key = (int(params.get("boxes", 0)), int(params.get("lines", 0)))
        counters = {k: v for k, v in b.items() if k in ("objects", "model_detections", "jpeg_kb")}
        # Single-threaded work by its CPU time, which a busy machine disturbs least; the pass
        # (inference on two threads) by its real time.
        time = b["real_time"] if "real_time" in args else b["cpu_time"]
        rows.setdefault(name, {})[key] = (time, b["time_unit"], counters)
    return rows


def pass_figures(p, cpu=None):
    """The pass figures of pass_cost_bench's JSON. A baseline's JSON from before the detector
    overlapped grab and inference has stages instead: its grab is the OBS requests and decoding,
    its inference the resize, model and tracker, and its process CPU per pass comes from
    `cpu` (two runs timed by bench/run.sh)."""
    if "stages" in p:
        st = {k: v["mean"] for k, v in p["stages"].items()}
        grab = sum(st[k] for k in ("obs_answer", "obs_transport", "json_parse", "base64",
                                   "png_decode", "blank_test", "jpeg_decode"))
        inference = st["resize"] + st["inference"] + st["tracking"]
        report = st["collection_update"] + st["crop_and_encode"]
        cpu_ms = None
        if cpu:
            cpu_ms = (1000 * (cpu["long"]["cpu_s"] - cpu["short"]["cpu_s"])
                      / (cpu["long"]["passes"] - cpu["short"]["passes"])
                      - p["stand_in_cpu_ms_per_pass"])
        f = {"passes": p["passes"], "pass_ms_mean": p["pass_ms"]["mean"],
             "pass_ms_median": p["pass_ms"]["median"], "grab_ms_mean": grab,
             "inference_ms_mean": inference, "report_ms_mean": report,
             "passes_per_s": p["passes_per_s"], "cpu_ms_per_pass": cpu_ms,
             "stand_in_cpu_ms_per_pass": p["stand_in_cpu_ms_per_pass"],
             "get_windows_ms_median": None, "get_windows_ms_p95": None}
    else:
        f = {"passes": p["passes"], "pass_ms_mean": p["pass_ms"]["mean"],
             "pass_ms_median": p["pass_ms"]["median"], "grab_ms_mean": p["grab_ms"]["mean"],
             "inference_ms_mean": p["inference_ms"]["mean"],
             "report_ms_mean": p["report_ms"]["mean"], "passes_per_s": p["passes_per_s"],
             "cpu_ms_per_pass": p["cpu_ms_per_pass"],
             "stand_in_cpu_ms_per_pass": p["stand_in_cpu_ms_per_pass"],
             "get_windows_ms_median": p["get_windows_ms"]["median"],
             "get_windows_ms_p95": p["get_windows_ms"]["p95"]}
    f["bound_ms"] = max(f["inference_ms_mean"], f["grab_ms_mean"])
    f["pass_bound_ratio"] = f["pass_ms_mean"] / f["bound_ms"] if f["bound_ms"] else None
    f["load_average"] = p.get("load_average")
    return f


def summary(pass_cost, idle, quality, scaling, long_run, baseline=None, baseline_cpu=None):
    s = {}
    if pass_cost:
        s["pass_cost"] = pass_figures(pass_cost)
    if baseline:
        s["pass_cost_baseline"] = pass_figures(baseline, baseline_cpu)
    if idle:
        s["idle"] = {"service_cpu_share": idle["service_cpu_share"], "rss_mb": idle["rss_mb"]}
    if quality:
        sessions = {}
        for r in quality["sessions"]:
            sc, svc = r["score"], r["service"]
            sessions[r["name"]] = {
                "description": r["description"],
                "recall": sc["recall"],
                "panels": sc["eligible_panels"],
                "reported_panels": sc["reported_panels"],
                "reports": sc["reports"],
                "duplicate_share": sc["duplicate_share"],
                "early_share": sc["early_share"],
                "early": sc["early"],
                "early_causes": sc.get("early_causes", {}),
                "early_cause_shares": sc.get("early_cause_shares", {}),
                "false_share": sc["false_share"],
                "empty_share": sc.get("empty_share"),
                "cut_share": sc.get("cut_share"),
                "latency_max_s": sc["latency_s"]["max"],
                "latency_median_s": sc["latency_s"]["median"],
                "latency_p95_s": sc["latency_s"]["p95"],
                "iou_median": sc["iou"]["median"],
                "passes_per_s": svc["passes_per_s"],
                "cpu_ms_per_pass": svc["cpu_ms_per_pass"],
                "service_cpu_share": svc["cpu_share"],
                "stand_in_cpu_share": svc["stand_in_cpu_share"],
                "rss_max_mb": svc["rss_mb"]["max"],
                "rss_growth_after_10s_mb": svc["rss_growth_after_10s_mb"],
                "load_average": r.get("load_average"),
                "load_average_after": r.get("load_average_after"),
            }
        s["quality"] = sessions
        s["quality_all_sessions"] = pooled(quality["sessions"])
        real = [r for r in quality["sessions"] if r.get("real_engine")]
        if real and len(real) < len(quality["sessions"]):
            s["quality_pooled"] = {
                "stand-in pooled": pooled([r for r in quality["sessions"] if not r.get("real_engine")]),
                "real engine pooled": pooled(real),
            }
        engines = sorted({r["engine"] for r in real})
        if len(engines) > 1:
            for engine in engines:
                s.setdefault("quality_pooled", {})[f"{engine} pooled"] = pooled(
                    [r for r in real if r["engine"] == engine])
    if long_run:
        svc = long_run["sessions"][0]["service"]
        s["long_run"] = {
            "seconds": long_run["sessions"][0]["seconds"],
            "rss_first_mb": svc["rss_first_mb"],
            "rss_last_mb": svc["rss_last_mb"],
            "rss_max_mb": svc["rss_mb"]["max"],
            "rss_growth_after_10s_mb": svc["rss_growth_after_10s_mb"],
        }
    rows = scaling_rows(scaling)
    if rows:
        s["scaling"] = {
            name: {f"{b} boxes x {l} lines": {"time": t, "unit": u, **c}
                   for (b, l), (t, u, c) in sorted(v.items())}
            for name, v in rows.items()
        }
    return s


def pooled(sessions):
    """The figures of all sessions together: panels, reports and samples pooled."""
    def total(key):
        return sum(r["score"][key] for r in sessions)

    reports = total("reports")
    early = total("early")
    causes = {}
    for r in sessions:
        for cause, n in r["score"].get("early_causes", {}).items():
            causes[cause] = causes.get(cause, 0) + n
    latencies = sorted(x for r in sessions for x in r["latencies_s"])
    ious = sorted(x for r in sessions for x in r["ious"])

    def median(v):
        return (v[(len(v) - 1) // 2] + v[len(v) // 2]) / 2 if v else 0.0

    def p95(v):
        return v[max(0, -(-95 * len(v) // 100) - 1)] if v else 0.0

    return {
        "panels": total("eligible_panels"),
        "reported_panels": total("reported_panels"),
        "recall": total("reported_panels") / max(1, total("eligible_panels")),
        "reports": reports,
        "duplicate_share": total("duplicates") / max(1, reports),
        "early_share": early / max(1, reports),
        "early": early,
        "early_causes": causes,
        "early_cause_shares": {cause: n / max(1, early) for cause, n in causes.items()},
        "false_share": total("false_reports") / max(1, reports),
        "duplicates": total("duplicates"),
        "false_reports": total("false_reports"),
        "empty_share": (total("empty_reports") / max(1, reports)
                        if all("empty_reports" in r["score"] for r in sessions) else None),
        "cut_share": (total("cut_reports") / max(1, reports)
                      if all("cut_reports" in r["score"] for r in sessions) else None),
        "latency_max_s": latencies[-1] if latencies else 0.0,
        "latency_median_s": median(latencies),
        "latency_p95_s": p95(latencies),
        "iou_median": median(ious),
    }


def targets(s):
    """The figures that have targets, with the default session standing for quality."""
    t = {}
    if "pass_cost" in s:
        p = s["pass_cost"]
        t["pass_bound_ratio"] = p["pass_bound_ratio"]
        t["get_windows_excess_ms"] = p["get_windows_ms_median"] - p["bound_ms"]
    if "idle" in s:
        t["idle_cpu_share"] = s["idle"]["service_cpu_share"]
    d = s.get("quality", {}).get("default")
    if d:
        for key in ("recall", "duplicate_share", "false_share", "latency_median_s", "iou_median"):
            t[key] = d[key]
        if not d["reported_panels"]:  # no latency or IoU without a single reported panel
            t["latency_median_s"] = t["iou_median"] = None
    return {k: {"value": v, "target": f"{TARGETS[k][0]} {TARGETS[k][1]}", "verdict": verdict(k, v)}
            for k, v in t.items()}


def pct(x):
    if x is None:  # not measured by the bench that made the results
        return "n/a"
    return f"{100 * x:.3f} %" if 0 < x < 0.01 else f"{100 * x:.1f} %"


def print_table(s, t):
    print()
    print("Targets (quality figures from the default session)")
    for k, v in t.items():
        value = v["value"]
        if value is None:
            shown = "n/a"
        elif k.endswith("share") or k == "recall":
            shown = pct(value)
        else:
            shown = f"{value:.3f}"
        print(f"  {k:<22} {shown:>10}   target {v['target']:<8} {v['verdict']}")
    if "pass_cost" in s:
        print_pass_cost(s["pass_cost"], s.get("pass_cost_baseline"))
    if "quality" in s:
        print("\nSessions")
        print(f"  {'session':<19} {'recall':>8} {'panels':>6} {'reports':>7} {'dup':>6} "
              f"{'early':>6} {'false':>6} {'empty':>6} {'cut':>6} {'lat med':>7} {'lat p95':>7} "
              f"{'lat max':>7} {'IoU':>5} {'pass/s':>6} {'CPU/pass':>8} {'RSS MB':>6}")
        rows = list(s["quality"].items())
        for name, q in rows:
            print(f"  {name:<19} {pct(q['recall']):>8} {q['panels']:>6} {q['reports']:>7} "
                  f"{pct(q['duplicate_share']):>6} {pct(q['early_share']):>6} "
                  f"{pct(q['false_share']):>6} {pct(q['empty_share']):>6} "
                  f"{pct(q['cut_share']):>6} {q['latency_median_s']:>7.2f} "
                  f"{q['latency_p95_s']:>7.2f} {q['latency_max_s']:>7.2f} "
                  f"{q['iou_median']:>5.3f} {q['passes_per_s']:>6.1f} "
                  f"{q['cpu_ms_per_pass']:>6.0f}ms {q['rss_max_mb']:>6.0f}")
        a = s["quality_all_sessions"]
        for name, p in [*s.get("quality_pooled", {}).items(), ("all sessions", a)]:
            print(f"  {name:<19} {pct(p['recall']):>8} {p['panels']:>6} {p['reports']:>7} "
                  f"{pct(p['duplicate_share']):>6} {pct(p['early_share']):>6} "
                  f"{pct(p['false_share']):>6} {pct(p['empty_share']):>6} "
                  f"{pct(p['cut_share']):>6} {p['latency_median_s']:>7.2f} "
                  f"{p['latency_p95_s']:>7.2f} {p['latency_max_s']:>7.2f} {p['iou_median']:>5.3f}")
        print_early_causes(s["quality"], a)
    if "idle" in s:
        i = s["idle"]
        print(f"\nIdle client: service CPU {pct(i['service_cpu_share'])} of a core, "
              f"RSS {i['rss_mb']:.1f} MB")
    if "long_run" in s:
        lr = s["long_run"]
        print(f"Long run ({lr['seconds']:.0f} s): RSS {lr['rss_first_mb']:.1f} -> "
              f"{lr['rss_last_mb']:.1f} MB, growth after 10 s {lr['rss_growth_after_10s_mb']:.1f} MB")
    if "scaling" in s:
        print("\nScaling")
        for name, v in s["scaling"].items():
            cells = ", ".join(f"{k}: {x['time']:.3g} {x['unit']}" for k, x in v.items())
            print(f"  {name}: {cells}")


def print_early_causes(sessions, pooled_sessions):
    """Shares of the early reports by cause, per session and pooled (counts in brackets)."""
    causes = list(pooled_sessions["early_causes"])
    if not causes:
        return
    print("\nEarly reports by cause (share of the early reports)")
    print(f"  {'session':<19} {'early':>5} " + " ".join(f"{c:>26}" for c in causes))
    rows = [(name, q) for name, q in sessions.items()] + [("all sessions", pooled_sessions)]
    for name, q in rows:
        cells = [f"{pct(q['early_cause_shares'].get(c, 0))} ({q['early_causes'].get(c, 0)})"
                 for c in causes]
        print(f"  {name:<19} {q['early']:>5} " + " ".join(f"{c:>26}" for c in cells))


def print_pass_cost(p, baseline):
    """The pass figures, beside the baseline's when there is one."""
    rows = [("pass, mean ms", "pass_ms_mean"), ("pass, median ms", "pass_ms_median"),
            ("grab, mean ms", "grab_ms_mean"), ("inference, mean ms", "inference_ms_mean"),
            ("report, mean ms", "report_ms_mean"), ("max(inference, grab) ms", "bound_ms"),
            ("pass / max(inference, grab)", "pass_bound_ratio"), ("passes/s", "passes_per_s"),
            ("CPU per pass, ms", "cpu_ms_per_pass"),
            ("stand-in CPU per pass, ms", "stand_in_cpu_ms_per_pass"),
            ("get_windows median ms", "get_windows_ms_median"),
            ("get_windows p95 ms", "get_windows_ms_p95")]

    def cell(f, key):
        return "n/a" if f.get(key) is None else f"{f[key]:.2f}"

    print(f"\nPass cost ({p['passes']} passes, in-process on the service's detector)")
    print(f"  {'':<28} {'this build':>11}" + (f" {'baseline':>11}" if baseline else ""))
    for label, key in rows:
        other = f" {cell(baseline, key):>11}" if baseline else ""
        print(f"  {label:<28} {cell(p, key):>11}{other}")
    loads = [p] + ([baseline] if baseline else [])
    print("  load average (1, 5, 15 min): " +
          " / ".join(" ".join(f"{x:.2f}" for x in f["load_average"] or []) for f in loads))


def plot_pass_cost(pass_cost, out):
    order = pass_cost["per_pass_order"]
    columns = list(zip(*pass_cost["per_pass_ms"]))
    stages = [k for k in order if k != "pass"]
    means = [sum(columns[order.index(k)]) / len(columns[0]) for k in stages]
    fig, (a, b) = plt.subplots(1, 2, figsize=(12, 4.5))
    bars = a.barh(stages[::-1], means[::-1], color="tab:blue")
    a.bar_label(bars, fmt="%.2f", fontsize=8)
    a.set_xlabel("ms per pass (mean); grab and inference overlap")
    a.set_title(f"Pass stages, pass / max(inference, grab) = {pass_cost['pass_bound_ratio']:.2f}")
    totals = columns[order.index("pass")]
    b.hist(totals, bins=40, color="tab:gray")
    b.set_xlabel("pass time, ms")
    b.set_ylabel("passes")
    b.set_title(f"{len(totals)} passes, {pass_cost['passes_per_s']:.1f} passes/s")
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    plt.close(fig)


def plot_quality(quality, out):
    sessions = quality["sessions"]
    names = [r["name"] for r in sessions]
    fig, (a, b, c) = plt.subplots(1, 3, figsize=(16, 4.8))
    width = 0.2
    for i, (key, label) in enumerate([("recall", "recall"), ("duplicate_share", "duplicates"),
                                      ("early_share", "early"), ("false_share", "false")]):
        a.bar([x + i * width for x in range(len(names))], [r["score"][key] for r in sessions],
              width, label=label)
    a.axhline(0.98, color="k", lw=0.6, ls="--")
    a.set_xticks([x + 1.5 * width for x in range(len(names))], names, rotation=30, ha="right")
    a.set_title("Recall and shares of reports")
    a.legend(fontsize=8)
    b.boxplot([r["latencies_s"] or [0] for r in sessions], labels=names, whis=(5, 95))
    b.axhline(0.6, color="r", lw=0.6, ls="--")
    b.set_ylabel("s, text complete -> report")
    b.set_title("Latency (whiskers 5-95 %)")
    b.tick_params(axis="x", rotation=30)
    c.boxplot([r["ious"] or [0] for r in sessions], labels=names, whis=(5, 95))
    c.axhline(0.9, color="r", lw=0.6, ls="--")
    c.set_title("Crop IoU with the true box")
    c.tick_params(axis="x", rotation=30)
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    plt.close(fig)


def plot_memory(quality, long_run, out):
    fig, a = plt.subplots(figsize=(8, 4.5))
    runs = [(r["name"], r) for r in quality["sessions"]] if quality else []
    if long_run:
        runs.append(("default, long", long_run["sessions"][0]))
    for name, r in runs:
        samples = r["service"]["samples"]
        a.plot([x[0] for x in samples], [x[1] for x in samples], label=name)
    a.set_xlabel("s since start_detector")
    a.set_ylabel("service RSS, MB")
    a.set_title("Resident memory with the detector running")
    a.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    plt.close(fig)


def plot_scaling(scaling, out):
    rows = scaling_rows(scaling)
    panels = [n for n in ("BM_CollectionUpdate", "BM_TrackerUpdate", "BM_ServicePass") if n in rows]
    if not panels:
        return
    fig, axes = plt.subplots(1, len(panels), figsize=(5 * len(panels), 4.2))
    for a, name in zip(axes if len(panels) > 1 else [axes], panels):
        for lines in sorted({k[1] for k in rows[name]}):
            pts = sorted((k[0], v[0]) for k, v in rows[name].items() if k[1] == lines)
            a.plot([p[0] for p in pts], [p[1] for p in pts], marker="o",
                   label=f"{lines} line(s) per box")
        unit = next(iter(rows[name].values()))[1]
        a.set_xlabel("dialogue boxes")
        a.set_ylabel(unit)
        a.set_title(name[3:])
        a.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    plt.close(fig)


def cost_runs(folder):
    """{(session, rate): [cost figures of each round]} from service_bench cost's files."""
    runs = {}
    for path in sorted(folder.glob("cost_rate*_round*.json")):
        document = json.loads(path.read_text())
        rate = float(path.stem.split("_")[1][len("rate"):])
        for c in document["sessions"]:
            runs.setdefault((c["name"], rate), []).append(c)
    return runs


def print_cost(runs):
    """Per session and pass rate, the mean over the rounds (the rounds' spread after +-). OBS's
    share is estimated from its per-request costs (service_e2e/obs_cost.hpp) beside the
    service's own CPU."""
    print("\nCost of detecting, per second of detection (mean of the rounds +- half their spread)")
    print(f"  {'session':<10} {'rate':>5} {'service CPU':>14} {'OBS estimated':>14} "
          f"{'stand-in CPU':>14} {'PNG/s':>11} {'JPEG/s':>11} {'passes/s':>12} {'unchanged':>10} "
          f"{'load':>11}")

    def cell(values, scale=1.0, unit=""):
        if any(v is None for v in values):
            return "-"
        mean = sum(values) / len(values) * scale
        half = (max(values) - min(values)) / 2 * scale
        return f"{mean:.1f}{unit} +-{half:.1f}"

    for (name, rate), cs in sorted(runs.items()):
        loads = [c["load_average"][0] for c in cs]
        print(f"  {name:<10} {rate:>5g} {cell([c['service_cpu_share'] for c in cs], 100, '%'):>14} "
              f"{cell([c.get('obs_estimated_cpu_share') for c in cs], 100, '%'):>14} "
              f"{cell([c['stand_in_cpu_share'] for c in cs], 100, '%'):>14} "
              f"{cell([c.get('png_per_s') for c in cs]):>11} "
              f"{cell([c.get('jpg_per_s') for c in cs]):>11} "
              f"{cell([c['passes_per_s'] for c in cs]):>12} "
              f"{100 * sum(c['unchanged_share'] for c in cs) / len(cs):>9.0f}% "
              f"{min(loads):>5.1f}-{max(loads):<5.1f}")


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "bench/results")
    pass_cost = load(folder, "pass_cost.json")
    idle = load(folder, "idle.json")
    quality = load(folder, "quality.json")
    # the real engine's replayed sessions sit in the table beside the stand-in's sessions:
    # quality_real.json as "renpy_replay", quality_real_LOOK-cpsN.json as "LOOK@N" (0: instant)
    real = []
    for path in sorted(folder.glob("quality_real*.json")):
        name = path.stem.removeprefix("quality_real").removeprefix("_") or "renpy_replay"
        name = name.replace("-cps0", "@instant").replace("-cps", "@")
        for r in json.loads(path.read_text())["sessions"]:
            real.append({**r, "name": name, "real_engine": True, "engine": "renpy"})
    # web engines' sessions (tools/web_vn): quality_web_ENGINE-LOOK.json as "ENGINE-LOOK"
    for path in sorted(folder.glob("quality_web_*.json")):
        name = path.stem.removeprefix("quality_web_")
        for r in json.loads(path.read_text())["sessions"]:
            real.append({**r, "name": name, "real_engine": True, "engine": name.split("-")[0]})
    if real:
        quality = {"sessions": (quality or {"sessions": []})["sessions"] + real}
    scaling = load(folder, "scaling.json")
    long_run = load(folder, "long.json")
    baseline = load(folder, "pass_cost_baseline.json")
    baseline_cpu = load(folder, "pass_cost_baseline_cpu.json")

    s = summary(pass_cost, idle, quality, scaling, long_run, baseline, baseline_cpu)
    costs = cost_runs(folder)
    if costs:
        s["cost"] = [{"session": name, "max_pass_rate": rate, "rounds": cs}
                     for (name, rate), cs in sorted(costs.items())]
    t = targets(s)
    context = scaling.get("context", {}) if scaling else {}
    document = {"machine": {k: context.get(k) for k in ("host_name", "num_cpus", "mhz_per_cpu",
                                                         "load_avg", "date")},
                "targets": t, **s}
    (folder / "results.json").write_text(json.dumps(document, indent=2) + "\n")
    print_table(s, t)
    if costs:
        print_cost(costs)

    if plt is None:
        print("\nno plots: python3-matplotlib is not installed")
        return
    if pass_cost:
        plot_pass_cost(pass_cost, folder / "pass_cost.png")
    if quality:
        plot_quality(quality, folder / "quality.png")
    if quality or long_run:
        plot_memory(quality, long_run, folder / "memory.png")
    if scaling:
        plot_scaling(scaling, folder / "scaling.png")
    print(f"\nwrote {folder}/results.json and plots")


if __name__ == "__main__":
    main()
