#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, once. Quiet when all is there.
# The lists live in scripts/deps/*.txt (one package per line, '#' starts a comment).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wanted=$(cat "$here"/deps/*.txt | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for pkg in $wanted; do
	status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
	case "$status" in
		ii*) ;;
		*) missing+=("$pkg") ;;
	esac
done
[ ${#missing[@]} -eq 0 ] && exit 0
if ! command -v apt-get >/dev/null 2>&1; then
	echo "setup: these Debian packages are missing and apt-get is not available: ${missing[*]}" >&2
	exit 1
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
	if command -v sudo >/dev/null 2>&1; then
		as_root=(sudo)
	else
		echo "setup: need root (or sudo) to install: ${missing[*]}" >&2
		exit 1
	fi
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The package lists may be stale on a fresh machine; refresh them once if an install fails.
if ! "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null >/tmp/setup-apt.log 2>&1; then
	"${as_root[@]}" apt-get update -q </dev/null >>/tmp/setup-apt.log 2>&1
	"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null >>/tmp/setup-apt.log 2>&1 || {
		echo "setup: apt-get failed, see /tmp/setup-apt.log" >&2
		tail -n 20 /tmp/setup-apt.log >&2
		exit 1
	}
fi
