#!/usr/bin/python3
"""Measures the live view as Chromium shows it: gauge-bench serve (on the cores given) with the
gauges of a modules folder, the page open in headless Chromium, and a script in the page that
changes one variable of every gauge 60 times a second at once, as sliders do. It reports per
gauge and for the whole panel the pictures painted a second and the latency from sending a change
to its picture: on the canvas, and at the page's next animation frame (the display's, at most
1/60 s later). With --timeline the timeline moves the gauges instead (the pictures a second only).
A measuring program, not a test."""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PAGE_SCRIPT = """
const [seconds, timeline, done] = arguments;
const controls = await (await fetch('/controls.json')).json();
const n = controls.gauges.length;
const canvases = controls.gauges.map((g, i) => document.getElementById('frame-' + i));
const sent = controls.gauges.map(() => []);     // {at, change} per change sent
const frames = controls.gauges.map(() => []);   // [time, change shown] at each animation frame
const painted = controls.gauges.map(() => []);  // [time, change shown] as the canvas changes
canvases.forEach((c, i) => new MutationObserver(() => painted[i].push([performance.now(), Number(c.dataset.change)]))
    .observe(c, {attributes: true, attributeFilter: ['data-change']}));
let running = true, animationFrames = 0;
const versions = canvases.map(c => c.dataset.version), newPictures = new Array(n).fill(0);
function tick() {
  ++animationFrames;
  const now = performance.now();
  canvases.forEach((c, i) => {
    frames[i].push([now, Number(c.dataset.change || 0)]);
    if (c.dataset.version !== versions[i]) { versions[i] = c.dataset.version; ++newPictures[i]; }
  });
  if (running) requestAnimationFrame(tick);
}
requestAnimationFrame(tick);
const start = performance.now();
let step = 0;
if (timeline) {
  // The timeline moves the gauges, looping; no change is sent from the page.
  await fetch('/timeline/loop?on=1', {method: 'POST'});
  await fetch('/timeline/play', {method: 'POST'});
}
const timer = timeline ? 0 : setInterval(() => {
  ++step;
  const phase = step % 200, f = (phase < 100 ? phase : 200 - phase) / 100;
  controls.gauges.forEach((g, i) => {
    const t = g.tokens[0], entry = {at: performance.now()};
    sent[i].push(entry);
    fetch(`/set?gauge=${i}&token=${t.token}&value=${t.low + (t.high - t.low) * f}`, {method: 'POST'})
        .then(r => r.json()).then(j => { entry.change = j.change; });
  });
}, 1000 / 60);
setTimeout(() => {
  clearInterval(timer);
  running = false;
  const elapsed = (performance.now() - start) / 1000;
  // For each change, the first time a picture showing it (or a later change) was there.
  const latencies = seen => sent.map((list, i) => {
    const out = [];
    let k = 0;
    for (const e of list) {
      if (e.change === undefined) continue;
      while (k < seen[i].length && (seen[i][k][1] < e.change || seen[i][k][0] < e.at)) ++k;
      if (k < seen[i].length) out.push(seen[i][k][0] - e.at);
    }
    return out;
  });
  done({names: controls.gauges.map(g => g.name), seconds: elapsed, changes_per_second: step / elapsed,
        animation_frames_per_second: animationFrames / elapsed,
        pictures_per_second: newPictures.map(c => c / elapsed),
        to_canvas_ms: latencies(painted), to_frame_ms: latencies(frames)});
}, seconds * 1000);
"""


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))] if values else float("nan")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, "..", "..", "build", "native")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=os.path.join(build, "bin", "gauge-bench"), help="the gauge-bench to serve")
    parser.add_argument("--modules", default=os.path.join(build, "modules"), help="the folder of the gauges' modules")
    parser.add_argument("--panel", help="serve this panel configuration's gauges instead (with --gauges DIR)")
    parser.add_argument("--gauges", help="the folder of the panel's modules")
    parser.add_argument("--timeline", help="play this timeline (looping) instead of sending changes from the page")
    parser.add_argument("--cpu", default="", help="run the server and its gauge hosts on these cores only (taskset's list)")
    parser.add_argument("--seconds", type=float, default=5.0, help="how long to measure (default 5)")
    args = parser.parse_args()
    if not 0 < args.seconds <= 600:
        parser.error("--seconds takes a number of seconds from 0 to 600")

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
    import headless_chromium

    command = [args.bench, "serve", "--port", "0"]
    if args.timeline:
        command += ["--timeline", args.timeline]
    if args.panel:
        command += ["--panel", args.panel] + (["--gauges", args.gauges] if args.gauges else [])
    else:
        command += ["--modules", args.modules]
    if args.cpu:
        command = ["taskset", "-c", args.cpu] + command
    server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    profile = tempfile.mkdtemp(prefix="live_view_rate_")
    browser = None
    try:
        match = re.search(r"(http://\S+/)", server.stdout.readline())
        if not match:
            sys.exit("live_view_rate: gauge-bench serve printed no address")
        browser = headless_chromium.start(profile)
        browser.set_script_timeout(args.seconds + 60)
        browser.get(match.group(1))
        time.sleep(2)  # the first frames
        r = browser.execute_async_script(PAGE_SCRIPT, args.seconds, bool(args.timeline))
    finally:
        if browser:
            browser.quit()
        server.send_signal(signal.SIGINT)
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(profile, ignore_errors=True)

    moved_by = f"the timeline {args.timeline}" if args.timeline else f"{r['changes_per_second']:.1f} changes a second to each gauge"
    print(f"server on cores {args.cpu or '(all)'}; moved by {moved_by}; "
          f"the page drew {r['animation_frames_per_second']:.1f} frames a second")
    print(f"{'gauge':<18} {'pictures/s':>10} {'canvas p50 ms':>14} {'canvas p95 ms':>14} {'frame p50 ms':>13} {'frame p95 ms':>13}")
    everything = {"canvas": [], "frame": []}
    for i, name in enumerate(r["names"]):
        canvas, frame = r["to_canvas_ms"][i], r["to_frame_ms"][i]
        everything["canvas"] += canvas
        everything["frame"] += frame
        print(f"{name:<18} {r['pictures_per_second'][i]:>10.1f} {percentile(canvas, 0.5):>14.1f} "
              f"{percentile(canvas, 0.95):>14.1f} {percentile(frame, 0.5):>13.1f} {percentile(frame, 0.95):>13.1f}")
    print(f"{'panel':<18} {min(r['pictures_per_second']):>10.1f} {percentile(everything['canvas'], 0.5):>14.1f} "
          f"{percentile(everything['canvas'], 0.95):>14.1f} {percentile(everything['frame'], 0.5):>13.1f} "
          f"{percentile(everything['frame'], 0.95):>13.1f}")


if __name__ == "__main__":
    main()
