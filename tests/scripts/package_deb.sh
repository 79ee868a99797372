# The Debian package as a user gets it: built by CPack from this build tree,
# unpacked into a scratch root with dpkg -x; its file list, its dependencies,
# the validators' word on the desktop entry and the AppStream metadata, and
# the installed program: --version and --help, a headless start that quits
# through the menu with its banner, and the launcher's card folder.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"

(cd "$work" && cpack -G DEB -B "$work/pkg" --config "$ORNEKA_BUILD/CPackConfig.cmake" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; finish; }
deb=$(ls "$work"/pkg/orneka_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/orneka /usr/bin/orneka-cards /usr/bin/orneka-launch /usr/share/doc/orneka/README.md \
         /usr/share/doc/orneka/LICENSE /usr/share/applications/org.orneka.orneka.desktop \
         /usr/share/metainfo/org.orneka.orneka.metainfo.xml /usr/share/icons/hicolor/scalable/apps/orneka.svg \
         /usr/share/icons/hicolor/48x48/apps/orneka.png; do
  grep -qx "$f" "$work/files" || fail "package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *xfonts-shinonome*libsdl2*) ;; *) fail "dependencies: $depends" ;; esac

root="$work/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/org.orneka.orneka.desktop" >"$work/validate" 2>&1 ||
  fail "desktop entry: $(cat "$work/validate")"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.orneka.orneka.metainfo.xml" >"$work/validate" 2>&1 ||
  fail "metainfo: $(cat "$work/validate")"
[ "$(identify -format %m:%wx%h "$root/usr/share/icons/hicolor/48x48/apps/orneka.png")" = PNG:48x48 ] || fail "icon is not a 48 px PNG"

# --version and --help of the installed program; other arguments are ignored.
ORNEKA="$root/usr/bin/orneka"
[ "$("$ORNEKA" --version)" = "ORNEKA Version 02.03" ] || fail "--version: $("$ORNEKA" --version)"
"$ORNEKA" --help >"$work/help" || fail "--help status"
expect_in "$work/help" "RUFELI_CFG" "--help settings"
expect_in "$work/help" "$root/usr/share/doc/orneka/README.md" "--help README"

# A start in an empty folder: the creation question, the menu, f-10, はい.
run_orneka "key RETURN
key F10
key RETURN"
expect_status 0 "installed program"
expect_stdout 'ORNEKA Version 02.03\n\n' "installed program"
expect_files "VOSK.DBF VOSK_ADR.NDX VOSK_CO.NDX VOSK_NAM.NDX VOSK_TEL.NDX" "installed program"

# The launcher: the card folder made on first use, the cards and the
# configuration there (its department list shows in the form's input assist),
# whatever the folder it was started in.
launch() {
  printf '%s\n' "$1" >"$work/script"
  shift
  status=0
  (cd "$work/elsewhere" && env -i PATH=/usr/bin:/bin HOME="$work/home" RUFELI_VIDEO=headless \
      RUFELI_SCRIPT="$work/script" ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$@" \
      "$root/usr/bin/orneka-launch" >"$work/stdout" 2>"$work/stderr" </dev/null) || status=$?
}
mkdir "$work/elsewhere"
launch "key RETURN
key F10
key RETURN"
expect_status 0 "launcher, first start"
expect_stdout 'ORNEKA Version 02.03\n\n' "launcher, first start"
cards="$work/home/.local/share/orneka"
[ -f "$cards/VOSK.DBF" ] && [ -f "$cards/VOSK_NAM.NDX" ] || fail "launcher: no card file in $cards"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "launcher wrote into the folder it was started in"

printf '[部署]\n営業部\n総務部\n' | iconv -f UTF-8 -t CP932 >"$cards/rufeli.cfg"
assist="key F1
key F1
key DOWN 3
key F1
text-dump $work/assist.txt
key ESC
key F10
key F10
key F10
key RETURN"
launch "$assist"
expect_status 0 "launcher, configuration"
expect_in "$work/assist.txt" "営業部" "configuration from the card folder"
# A RUFELI_CFG of the user's own is kept.
mkdir "$work/cfg"
printf '[部署]\n経理部\n' | iconv -f UTF-8 -t CP932 >"$work/cfg/rufeli.cfg"
launch "$assist" RUFELI_CFG="$work/cfg"
expect_status 0 "launcher, RUFELI_CFG set"
expect_in "$work/assist.txt" "経理部" "configuration from RUFELI_CFG"
# XDG_DATA_HOME moves the card folder.
launch "key RETURN
key F10
key RETURN" XDG_DATA_HOME="$work/data"
expect_status 0 "launcher, XDG_DATA_HOME"
[ -f "$work/data/orneka/VOSK.DBF" ] || fail "launcher: no card file under XDG_DATA_HOME"
finish
