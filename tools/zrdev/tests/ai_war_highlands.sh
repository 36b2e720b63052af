#!/usr/bin/env bash
# Computer against computer on generated Highlands maps (tools/zrdev/tests/lib/ai_war.sh): at 8192 and
# 16384 units, two seeds, each people on each side, every game is won within 24000 ticks.
set -euo pipefail
zrdev="$1"
repo="$2"
source "$repo/tools/zrdev/tests/lib/ai_war.sh"

random_rows Highlands
echo "ai_war_highlands.sh: ok"
