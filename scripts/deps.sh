#!/bin/bash
# Installs what the build and the tests need, when it is missing (Debian).
set -e
need=()
command -v g++ >/dev/null     || need+=(g++)
command -v cmake >/dev/null   || need+=(cmake)
command -v make >/dev/null    || need+=(make)
command -v python3 >/dev/null || need+=(python3)
[ -f /usr/include/ncurses.h ] || need+=(libncurses-dev)
[ -d /usr/include/gtest ]     || need+=(libgtest-dev)
[ -f /usr/include/openssl/ssl.h ] || need+=(libssl-dev)
command -v openssl >/dev/null || need+=(openssl)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q "${need[@]}"
fi
