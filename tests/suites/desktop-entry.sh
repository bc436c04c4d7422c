#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate, and the icon it names exists in every hicolor size.
set -euo pipefail
cd "$(dirname "$0")/../.."
entry=build/share/applications/app.halvi.desktop.desktop
[ -f "$entry" ] || { echo "desktop-entry: $entry is missing; run make build first" >&2; exit 1; }
desktop-file-validate "$entry"
icon=$(sed -n 's/^Icon=//p' "$entry")
missing=0
for size in 16 22 24 32 48 64 128 256 512; do
  file="build/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  # A PNG's header holds its width and height at bytes 16 to 23.
  if ! node -e 'const b = require("fs").readFileSync(process.argv[1]); const n = Number(process.argv[2]);
      process.exit(b.toString("latin1", 1, 4) === "PNG" && b.readUInt32BE(16) === n && b.readUInt32BE(20) === n ? 0 : 1)' \
      "$file" "$size" 2>/dev/null; then
    echo "desktop-entry: $file is not a ${size}x${size} PNG" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1
echo "desktop-entry: the entry is valid and its icon exists in 9 sizes"
