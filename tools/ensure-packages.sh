#!/bin/sh
# Installs the Debian packages the suite needs that this machine lacks (as root), or prints the
# exact command to do so and fails. Installs nothing when all are present.
list=${1:-$(dirname "$0")/packages.txt}
missing=
for p in $(grep -v '^#' "$list"); do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)
  case "$status" in
    *" installed") ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing
else
  echo "These Debian packages are missing. Install them, then run make again:"
  echo "  sudo apt-get install -y$missing"
  exit 1
fi
