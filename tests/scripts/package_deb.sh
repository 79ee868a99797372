# The Debian package as a user gets it: a release build of the sources made
# here (with Debian's hardening flags, as ./run builds), packaged by CPack and
# unpacked into a scratch root with dpkg -x; its file list, its stripped
# programs and modules, its dependencies, lintian's word (when lintian is
# installed: no error, no warning that is not overridden with a reason), the
# validators' word on the desktop entry and the AppStream metadata, and the
# installed programs: --version and --help, the batch tool's modules found,
# a headless start that quits through the menu with its banner, and the
# launcher's card folder and documents folder.
source "$ORNEKA_SRC/tests/scripts/program/lib.sh"

release="$work/release"
(cmake -S "$ORNEKA_SRC" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORNEKA_TESTS=OFF &&
   cmake --build "$release" -j "${ORNEKA_JOBS:-4}") >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; fail "release build"; finish; }
(cd "$work" && cpack -G DEB -B "$work/pkg" --config "$release/CPackConfig.cmake" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; finish; }
deb=$(ls "$work"/pkg/orneka_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/orneka /usr/bin/orneka-cards /usr/bin/orneka-launch /usr/share/doc/orneka/README.md \
         /usr/share/doc/orneka/copyright /usr/share/doc/orneka/changelog.Debian.gz \
         /usr/share/man/man1/orneka.1.gz /usr/share/man/man1/orneka-cards.1.gz /usr/share/man/man1/orneka-launch.1.gz \
         /usr/share/lintian/overrides/orneka /usr/share/applications/org.orneka.orneka.desktop \
         /usr/share/metainfo/org.orneka.orneka.metainfo.xml /usr/share/icons/hicolor/scalable/apps/orneka.svg \
         /usr/share/icons/hicolor/48x48/apps/orneka.png /usr/lib/orneka/modules/orneka-net.so \
         /usr/lib/orneka/modules/orneka-ocr.so; do
  grep -qx "$f" "$work/files" || fail "package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *xfonts-shinonome*libsdl2*) ;; *) fail "dependencies: $depends" ;; esac
case "$(dpkg-deb -f "$deb" Maintainer)" in *"<"*@*">") ;; *) fail "no address in Maintainer: $(dpkg-deb -f "$deb" Maintainer)" ;; esac
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1
  grep -E '^[EW]: ' "$work/lintian" && fail "lintian: $(grep -cE '^[EW]: ' "$work/lintian") errors or warnings"
else
  echo "lintian not installed: the package is not checked by it"
fi

root="$work/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/org.orneka.orneka.desktop" >"$work/validate" 2>&1 ||
  fail "desktop entry: $(cat "$work/validate")"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.orneka.orneka.metainfo.xml" >"$work/validate" 2>&1 ||
  fail "metainfo: $(cat "$work/validate")"
[ "$(identify -format %m:%wx%h "$root/usr/share/icons/hicolor/48x48/apps/orneka.png")" = PNG:48x48 ] || fail "icon is not a 48 px PNG"
for program in bin/orneka bin/orneka-cards lib/orneka/modules/orneka-net.so lib/orneka/modules/orneka-ocr.so; do
  file "$root/usr/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
grep -qx 'StartupWMClass=org.orneka.orneka' "$root/usr/share/applications/org.orneka.orneka.desktop" ||
  fail "the desktop entry names no window class"
for page in orneka orneka-cards orneka-launch; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q "^\.SH EXIT STATUS" || fail "manual page of $page"
done

# --version of the three programs, --help of the installed program; other
# arguments are ignored.
ORNEKA="$root/usr/bin/orneka"
[ "$("$ORNEKA" --version)" = "ORNEKA Version 02.03" ] || fail "--version: $("$ORNEKA" --version)"
[ "$("$root/usr/bin/orneka-cards" --version)" = "orneka-cards (ORNEKA Version 02.03)" ] ||
  fail "orneka-cards --version: $("$root/usr/bin/orneka-cards" --version 2>&1)"
[ "$(HOME=/nonexistent "$root/usr/bin/orneka-launch" --version)" = "ORNEKA Version 02.03" ] ||
  fail "orneka-launch --version: $(HOME=/nonexistent "$root/usr/bin/orneka-launch" --version 2>&1)"
# The batch tool's modules load from the installed module folder: a sync
# reaches the network (no server on a free port), a scan the recogniser.
port=$("$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir "$work/cards"
"$PY" "$PROGRAM_DIR/make_table.py" "$work/cards/VOSK.DBF"
! "$root/usr/bin/orneka-cards" -C "$work/cards" sync --url "http://127.0.0.1:$port/" 2>"$work/err" &&
  grep -q "no server answers" "$work/err" || fail "installed sync: $(cat "$work/err")"
convert -size 20x20 xc:white "$work/white.png"
! "$root/usr/bin/orneka-cards" scan "$work/white.png" 2>"$work/err" &&
  grep -q "too small to hold a card" "$work/err" || fail "installed scan: $(cat "$work/err")"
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
# An export named without a folder goes to the desktop's documents folder
# (xdg-user-dir's, else the home folder); RUFELI_DOCUMENTS of the user's
# own is kept.
export_to() {
  launch "key F6
key DOWN
key RETURN
text $1
key RETURN
idle 5
key F10
key RETURN" "${@:2}"
}
export_to home.csv
expect_status 0 "launcher, export to the home folder"
[ -f "$work/home/home.csv" ] || fail "launcher: the export is not in the home folder"
if command -v xdg-user-dir >/dev/null; then
  mkdir -p "$work/home/.config" "$work/home/Papers"
  echo 'XDG_DOCUMENTS_DIR="$HOME/Papers"' >"$work/home/.config/user-dirs.dirs"
  export_to docs.csv
  expect_status 0 "launcher, export to the documents folder"
  [ -f "$work/home/Papers/docs.csv" ] || fail "launcher: the export is not in the documents folder"
fi
mkdir "$work/mine"
export_to mine.csv RUFELI_DOCUMENTS="$work/mine"
[ -f "$work/mine/mine.csv" ] || fail "launcher: RUFELI_DOCUMENTS was not kept"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "launcher wrote into the folder it was started in"

# XDG_DATA_HOME moves the card folder.
launch "key RETURN
key F10
key RETURN" XDG_DATA_HOME="$work/data"
expect_status 0 "launcher, XDG_DATA_HOME"
[ -f "$work/data/orneka/VOSK.DBF" ] || fail "launcher: no card file under XDG_DATA_HOME"
finish
