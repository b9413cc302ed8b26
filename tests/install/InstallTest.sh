#!/usr/bin/env bash
# Installs the build twice, with --prefix and with DESTDIR, and uses what was installed as a user would:
# nothing lands outside the root, every file is in the manifest, the installed tessera-cli finds its
# profiles and hooks and converts, and the desktop entry and metainfo pass their validators.
#   InstallTest.sh BUILD_DIR MEDIA_FILE
set -euo pipefail
build=$(cd "$1" && pwd)
media=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
outside_before=$(ls -la "$configured/bin/tessera" "$configured/bin/tessera-cli" "$configured/lib/tessera" 2>&1 || true)

# Every manifest entry lies under Prefix, and every file or link under DestDir/Prefix is in the
# manifest (which names the files without the DESTDIR).
check_manifest() {
    local prefix=$1 destdir=$2 manifest=$build/install_manifest.txt
    [ -s "$manifest" ] || fail "no install manifest"
    if grep -v "^$prefix/" "$manifest"; then fail "installed outside $prefix (above)"; fi
    diff <(sort "$manifest") <(find "$destdir$prefix" ! -type d | sed "s|^$destdir||" | sort) ||
        fail "files under $destdir$prefix and the manifest differ"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_manifest "$work/prefix" ""
DESTDIR="$work/dest" cmake --install "$build" --prefix /usr >/dev/null
check_manifest /usr "$work/dest"
[ -x "$work/dest/usr/bin/tessera-cli" ] || fail "DESTDIR: no usr/bin/tessera-cli"
[ "$outside_before" = "$(ls -la "$configured/bin/tessera" "$configured/bin/tessera-cli" "$configured/lib/tessera" 2>&1 || true)" ] ||
    fail "the install touched the configured prefix $configured"

root=$work/prefix
for f in bin/tessera-cli lib/tessera/tessera-cli lib/tessera/hooks/drawbox.so lib/tessera/Profiles/MP3.xml \
         lib/tessera/Language/German.lng share/man/man1/tessera-cli.1.gz share/bash-completion/completions/tessera-cli \
         share/zsh/vendor-completions/_tessera-cli share/doc/tessera/copyright; do
    [ -e "$root/$f" ] || fail "$f is not installed"
done
[ "$(readlink "$root/bin/tessera-cli")" = ../lib/tessera/tessera-cli ] || fail "bin/tessera-cli is not a relative link"

# The installed program, started through its link, uses the folders beside the real file.
export XDG_CONFIG_HOME=$work/config
cli=$root/bin/tessera-cli
"$cli" --version -v | grep -q "^profiles *$root/lib/tessera/Profiles/" || fail "--version -v: $("$cli" --version -v)"
"$cli" profiles | grep -qx 'MP3 (.mp3)' || fail "the installed profiles are not found"
"$cli" -q convert --profile MP3 --output "$work/out" "$media" || fail "convert failed"
[ -s "$work/out/$(basename "${media%.*}").mp3" ] || fail "convert wrote no output"
"$cli" -q engine -i "$media" -t 0.5 -vhook "drawbox.so x=4 y=4 w=16 h=16 color=0xFF0000" -an "$work/out/hooked.avi" ||
    fail "the drawbox hook was not found"
[ -s "$work/out/hooked.avi" ] || fail "the hooked conversion wrote nothing"

# Completion lists profile names as --profile takes them.
PATH=$root/bin:$PATH bash -c "source '$root/share/bash-completion/completions/tessera-cli'; _tessera_cli_profiles" |
    grep -qx 'MP4 H.264' || fail "bash completion gives no profile names"
# The manual pages, changelog and metainfo name the version the program reports.
version=$("$cli" --version | awk '{print $2}')
for page in "$root"/share/man/man1/*.1.gz; do
    zcat "$page" | grep -q "^\.TH .*\"Tessera Video Converter $version\"" || fail "$page does not name version $version"
done
zcat "$root/share/doc/tessera/changelog.gz" | head -1 | grep -q "^tessera ($version)" ||
    fail "the changelog does not start with version $version"

if [ -e "$root/bin/tessera" ]; then
    "$root/bin/tessera" --version | grep -q '^tessera 1\.' || fail "tessera --version"
    "$root/bin/tessera" --help | grep -q '^Usage: tessera ' || fail "tessera --help"
    # Without a display: advice for an installed program, not for a source tree.
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/tessera" 2>"$work/nodisplay" || status=$?
    [ "$status" = 2 ] && grep -q "tessera-cli --help" "$work/nodisplay" && ! grep -q make "$work/nodisplay" ||
        fail "tessera without a display (status $status): $(cat "$work/nodisplay")"
    entry=$root/share/applications/tessera.desktop
    for type in video/mp4 video/mp2t video/dv video/3gpp2 audio/x-ms-wma audio/ac3 audio/x-aiff audio/x-matroska; do
        grep -q "^MimeType=.*[=;]$type;" "$entry" || fail "the desktop entry does not offer $type"
    done
    grep -q '^Exec=tessera %F$' "$entry" && grep -q '^Comment\[de\]=' "$entry" && grep -q '^Keywords=' "$entry" ||
        fail "the desktop entry lacks Exec, a translated Comment or Keywords"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$root/share/applications/tessera.desktop" || fail "desktop-file-validate"
    else
        echo "desktop-file-validate is not installed: the desktop entry is not checked (make test installs it)"
    fi
    grep -q "<release version=\"$version\"" "$root"/share/metainfo/*.metainfo.xml || fail "the metainfo lacks release $version"
    if command -v appstreamcli >/dev/null; then
        appstreamcli validate --no-net --pedantic "$root"/share/metainfo/*.metainfo.xml >/dev/null ||
            fail "appstreamcli validate: $(appstreamcli validate --no-net "$root"/share/metainfo/*.metainfo.xml)"
    else
        echo "appstreamcli is not installed: the metainfo is not checked (make test installs it)"
    fi
fi
echo "installed and checked under $root and $work/dest"
