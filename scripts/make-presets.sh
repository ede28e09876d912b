#!/usr/bin/env bash
# Writes the starting-point presets in presets/ with the renderer's own --save-preset, so they
# are in the format it writes. The .fxp files are committed; after changing a setting here,
# run this again and commit the files (a render test compares them with what this writes).
#   scripts/make-presets.sh [RENDERER [FOLDER]]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
render=${1:-${TOLVANEXA_BUILD_DIR:-$root/build}/tools/render/tolvanexa-render}
folder=${2:-$root/presets}
mkdir -p "$folder"

# Drums: short windows (1.4 ms attack, 1.6 ms release) so the hits are caught as they come,
# and Release well below Attack so the gate closes within a few hundred milliseconds once the
# tails fall under the bleed and hiss (threshold about -40 dBFS).
"$render" --force --thresh 0.35 --attack 0.4 --release 0.27 --gate 0.4 \
  --save-preset "$folder/drums.fxp"
# Vocal: a longer attack window (13 ms) that follows the phrase rather than each consonant,
# and a slow gate (about -56 dBFS, closing over a second) that only dips the room between
# phrases.
"$render" --force --thresh 0.4 --attack 0.55 --release 0.33 --gate 0.25 \
  --save-preset "$folder/vocal.fxp"
# Gentle bus: light compression over long windows (35 ms attack, 2.3 s release), no gate.
"$render" --force --thresh 0.45 --attack 0.6 --release 0.5 --gate 0 \
  --save-preset "$folder/gentle-bus.fxp"
