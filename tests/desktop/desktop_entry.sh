#!/bin/sh
# The desktop entry: valid for desktop-file-validate, and started once per
# chosen file. The program holds one archive per window, so a file manager
# that hands it several files at once (%F, %U) would open a window holding
# none of them.
set -eu
entry=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

if command -v desktop-file-validate >/dev/null 2>&1; then
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
else
  echo "desktop-file-validate not found: only the Exec line is checked"
fi

exec_line=$(grep -c '^Exec=' "$entry")
[ "$exec_line" = 1 ] || fail "$exec_line Exec lines"
exec_value=$(sed -n 's/^Exec=//p' "$entry")
# Exactly one field code, and it is %f (one local file per start).
codes=$(printf '%s\n' "$exec_value" | grep -o '%[a-zA-Z]' || true)
[ "$codes" = "%f" ] || fail "Exec=$exec_value: field codes '$(echo $codes)', expected %f"
[ "$(printf '%s\n' "$exec_value" | awk '{print $1}')" = tovrik ] || fail "Exec=$exec_value does not start tovrik"
echo "ok: Exec=$exec_value"
