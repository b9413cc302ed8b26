#!/usr/bin/env bash
# Checks a built package: the files a user needs are in it, and lintian reports no error.
#   check-deb.sh PACKAGE.deb
set -euo pipefail
deb=$1
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tessera-cli ./usr/lib/tessera/tessera-cli ./usr/lib/tessera/hooks/drawbox.so \
         ./usr/share/tessera/Profiles/MP3.xml ./usr/share/tessera/Language/German.lng \
         ./usr/share/man/man1/tessera-cli.1.gz ./usr/share/bash-completion/completions/tessera-cli \
         ./usr/share/zsh/vendor-completions/_tessera-cli ./usr/share/doc/tessera/copyright \
         ./usr/share/doc/tessera/changelog.gz; do
    grep -q " $f\( \|$\)" <<<"$contents" || { echo "FAIL: $deb lacks $f" >&2; exit 1; }
done
if grep -q ' ./usr/lib/tessera/tessera$' <<<"$contents"; then
    for f in ./usr/bin/tessera ./usr/share/applications/tessera.desktop ./usr/share/man/man1/tessera.1.gz \
             ./usr/share/icons/hicolor/scalable/apps/tessera.svg ./usr/share/icons/hicolor/256x256/apps/tessera.png \
             ./usr/share/metainfo/example.tessera_converter.Tessera.metainfo.xml; do
        grep -q " $f\( \|$\)" <<<"$contents" || { echo "FAIL: $deb lacks $f" >&2; exit 1; }
    done
fi
dpkg-deb -f "$deb" Depends | grep -q 'libavcodec59' || { echo "FAIL: the media libraries are no dependency" >&2; exit 1; }
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb"
else
    echo "lintian is not installed: the package is not checked (make deps installs it)"
fi
echo "$deb: $(du -h "$deb" | cut -f1), $(grep -c . <<<"$contents") entries"
