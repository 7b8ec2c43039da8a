#!/usr/bin/env bash
# The tool's zip as Linux makes it (packaging/make-tool-zip.sh without ditto):
# the tool, still executable, its man page and its schema, side by side at
# the top, each the same bytes as its source.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\necho tool\n' >"$work/tool"
chmod 0755 "$work/tool"

"$source_dir/packaging/make-tool-zip.sh" --tool "$work/tool" --output "$work/narvo-uninstall.zip"

python3 - "$work/narvo-uninstall.zip" "$work/tool" "$source_dir/cli" <<'PY'
import stat, sys, zipfile
archive, tool, cli = sys.argv[1], sys.argv[2], sys.argv[3]
expected = {
    "narvo-uninstall": (tool, 0o755),
    "narvo-uninstall.8": (cli + "/narvo-uninstall.8", 0o644),
    "narvo-uninstall.schema.json": (cli + "/narvo-uninstall.schema.json", 0o644),
}
with zipfile.ZipFile(archive) as z:
    names = sorted(z.namelist())
    if names != sorted(expected):
        sys.exit("tool-zip: FAIL: the zip holds %s" % names)
    for name, (source, mode) in expected.items():
        info = z.getinfo(name)
        if stat.S_IMODE(info.external_attr >> 16) != mode:
            sys.exit("tool-zip: FAIL: %s has mode %o" % (name, stat.S_IMODE(info.external_attr >> 16)))
        with open(source, "rb") as f:
            if z.read(name) != f.read():
                sys.exit("tool-zip: FAIL: %s is not its source" % name)
PY
echo "tool-zip: ok"
