#!/usr/bin/env bash
# Builds the VST effect and the renderer (through setup.sh's demo mode, in build-demo/), then
# runs the effect on the built-in demo signal: drum hits over a noise floor, compressed and
# gated. Output WAV and plot go to out/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/out

"$root/scripts/setup.sh" demo

render=$root/build-demo/tools/render/tolvanexa-render
mkdir -p "$out"
"$render" --force --demo-input "$out/demo-input.wav"
# Thresh 0.3 holds the hits down and lifts their tails; Release 0.25, well below Attack,
# lets the gate close within tens of milliseconds; Gate 0.5 sits above the hiss and hum
# between the hits, which it removes.
"$render" --force "$out/demo-input.wav" "$out/demo-output.wav" \
  --thresh 0.3 --release 0.25 --gate 0.5 \
  --plot "$out/demo.png" --save-preset "$out/demo.fxp"

echo
echo "demo input:  $out/demo-input.wav"
echo "demo output: $out/demo-output.wav"
echo "plot:        $out/demo.png"
echo "preset:      $out/demo.fxp (load it in a host, or pass it back with --preset)"
