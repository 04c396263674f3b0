#!/usr/bin/env bash
# Installs every Debian package that building, testing and running DUVO needs.
# Safe to run again: it asks apt only for what is missing, with one update.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # a faster linker for the many test programs (used when present)
  lld
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing the readers of outside files (scripts/fuzz.sh): clang with libFuzzer and sanitizers
  clang libclang-rt-dev
  # command line and JSON output
  libcli11-dev nlohmann-json3-dev
  # storage: SQLCipher library and its shell (inspecting and testing encrypted files)
  libsqlcipher-dev sqlcipher
  # the shared databases on a PostgreSQL server: the client library, and the server the tests
  # start a throw-away instance of
  libpq-dev postgresql
  # password hashing, signatures
  libsodium-dev
  # backup archives (tar streams compressed with zstd, cut into segments)
  libarchive-dev
  # downloads of the bank's lists (HTTPS, certificates verified)
  libcurl4-openssl-dev ca-certificates
  # the loopback mail server of the tests speaks TLS (OpenSSL)
  libssl-dev
  # spreadsheets: .xlsx out (libxlsxwriter), .xlsx in (libzip, pugixml), .xls in (FreeXL);
  # pdftotext / pdfinfo check the PDF reports in the tests
  libxlsxwriter-dev libzip-dev libpugixml-dev libfreexl-dev zlib1g-dev poppler-utils
  # dBASE tables of the company-defined import formats (shapelib DBF API)
  libshp-dev
  # the desktop program: Qt 6 Widgets, Network, PrintSupport, Test; OpenGL headers its CMake
  # files ask for; the Traditional Chinese fonts; opening files with the desktop's programs
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev fonts-noto-cjk fonts-dejavu-core
  # Qt's own texts (standard buttons, print preview and print dialog) in Traditional Chinese
  qt6-translations-l10n
  xdg-utils
  # running the desktop program without a display (screenshots, headless checks)
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "install-deps: these packages are missing and this user cannot install them: ${missing[*]}" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
