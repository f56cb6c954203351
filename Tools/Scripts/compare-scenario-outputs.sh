#!/usr/bin/env bash
# Boots every scenario in Scenarios/ with an emulator and keeps what each boot wrote, so two
# builds (before and after a change that must not change behaviour) can be compared:
#   Tools/Scripts/compare-scenario-outputs.sh EMULATOR OUTDIR         boot and keep
#   Tools/Scripts/compare-scenario-outputs.sh --diff OUTDIR1 OUTDIR2  compare two such runs
# Compared: every file a boot wrote but its report page, with the output folder's name
# taken out:
# serial.log, debug.log, debug-error-only.log, trace.log, summary.json (its counters and
# modelled times), the screenshots and the film, byte for byte. The golden screen tests
# (ScreenTests) compare the screens pixel by pixel on their own.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

if [ "${1:-}" = "--diff" ]; then
  status=0
  for dir in "$2"/*/; do
    name=$(basename "$dir")
    for file in $( (ls "$2/$name"; ls "$3/$name") | sort -u); do
      [ "$file" = report.html ] && continue
      # The summary lists the files it wrote by their paths and the wall time it took: compare it
      # with the folder as DIR and without the wall time.
      if ! cmp -s <(sed -e "s|$2/$name|DIR|g" -e "/\"wallSeconds\"/d" "$2/$name/$file" 2>/dev/null || echo missing) \
                  <(sed -e "s|$3/$name|DIR|g" -e "/\"wallSeconds\"/d" "$3/$name/$file" 2>/dev/null || echo missing); then
        echo "differs: $name/$file"
        status=1
      fi
    done
  done
  [ $status -eq 0 ] && echo "identical: every file of every scenario but report.html"
  exit $status
fi

emulator=$1 out=$2
mkdir -p "$out"
for scenario in "$ROOT"/Scenarios/*.json; do
  name=$(basename "$scenario" .json)
  "$emulator" "$scenario" --out "$out/$name" --trace --quiet >"$out/$name.stdout" 2>&1 || echo "$name: exit $?" >>"$out/$name.stdout"
done
