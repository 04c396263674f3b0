#!/usr/bin/env bash
# The Debian package made from this build holds the programs, the manual pages, the manual and
# the menu entry, declares what the programs need at run time, and works unpacked elsewhere.
source "$(dirname "$0")/lib.sh"
: "${DUVO_BUILD:?DUVO_BUILD must point at the build folder}"
: "${DUVO_SOURCE:?DUVO_SOURCE must point at the source folder}"

cpack -G DEB --config "$DUVO_BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 \
  || { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$WORK"/pkg/duvo_*_amd64.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no duvo_<version>_amd64.deb in $WORK/pkg"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for want in ./usr/bin/duvo ./usr/bin/duvo-cli ./usr/bin/duvo-upgrade \
            ./usr/share/man/man1/duvo.1.gz ./usr/share/man/man1/duvo-cli.1.gz \
            ./usr/share/man/man1/duvo-upgrade.1.gz \
            ./usr/share/applications/duvo.desktop \
            ./usr/share/icons/hicolor/scalable/apps/duvo.svg \
            ./usr/share/doc/duvo/manual/index.html; do
  grep -qxF "$want" <<<"$files" || fail "the package lacks $want"
done
grep -q '^./usr/share/doc/duvo/screenshots/.*\.png$' <<<"$files" || fail "no screenshots in the package"
# Nothing of the build or the tests goes out.
if grep -qE 'test|screenshots$|/build/' <<<"$(grep usr/bin <<<"$files")"; then
  fail "test programs in the package: $(grep usr/bin <<<"$files")"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for want in libqt6widgets6 libqt6printsupport6 libsqlcipher0 libsodium23 libcurl4 libxlsxwriter \
            libpq5 libarchive13 fonts-noto-cjk qt6-translations-l10n qt6-qpa-plugins; do
  grep -q "$want" <<<"$depends" || fail "Depends lacks $want: $depends"
done
# SQLCipher's engine is the only SQLite the programs may load.
if grep -q 'libsqlite3' <<<"$depends"; then fail "Depends names libsqlite3: $depends"; fi

out=$(bash "$DUVO_SOURCE/scripts/try-package.sh" "$deb") || fail "the unpacked package does not run: $out"
grep -q '"version": "' <<<"$out" || fail "duvo-cli info from the package printed: $out"
echo ok
