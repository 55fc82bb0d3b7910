#!/usr/bin/env bash
# scripts/install-root: the layout of a fresh root, its registry, and what it refuses.
# Usage: install_root_test.sh <build tree>. Exit 0 when every case holds.
set -uo pipefail
INSTALL="$(cd "$(dirname "$0")" && pwd)/install-root"
BUILD="$(cd "$1" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failures=0
check() {  # check <what> <command...>
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
same() {  # same <what> <expected> <actual>
  if [ "$2" = "$3" ]; then echo "ok: $1"; else
    echo "FAILED: $1"; diff <(echo "$2") <(echo "$3"); failures=$((failures + 1))
  fi
}
unset KORDB_DRIVE_C
DELIVERABLES="libvqwin.so libw64copybookexecmsgrb.so libw64pathmatch.so libw64sweh.so libw64swehrb.so
libw64vcderb.so libw64vcif.so libw64vlbackupapi.so libw64vlbackuprb.so libw64vqcl3.so libw64vqcore3.so libw64zmi.so
vcde vcdectl vlbackup64 vqreg vqregsvr vlbackupgui liblangmgr.so notepad.exe keldmgr ksimd ksimctl vqsc libvqksim.so
libvqexploder.so libvqcsp.so libvlcoll.so"

ROOT="$WORK/root"
bash "$INSTALL" "$ROOT" "$BUILD" >"$WORK/install.out" 2>&1; status=$?
cat "$WORK/install.out"
check "a new root is installed (exit 0)" test "$status" -eq 0
BIN="$ROOT/drive_c/KORDB/bin"
export KORDB_ROOT="$ROOT"

same "drive C holds C:\\KORDB\\bin, C:\\KORDB\\DATA, C:\\KORDB\\Locale\\1033 and 1041, C:\\SW\\DATA, C:\\SW\\LOGS and C:\\Windows\\System32\\drivers only" \
  "$(printf '%s\n' KORDB KORDB/DATA KORDB/Locale KORDB/Locale/1033 KORDB/Locale/1041 KORDB/bin SW SW/DATA SW/LOGS \
     Windows Windows/System32 Windows/System32/drivers)" \
  "$(cd "$ROOT/drive_c" && find . -mindepth 1 -type d -printf '%P\n' | sort)"
same "bin holds the deliverables and w64vcif.dll, nothing else" \
  "$(printf '%s\n' $DELIVERABLES w64vcif.dll | sort)" "$(ls -A "$BIN" | sort)"
same "the root's only link is w64vcif.dll -> libw64vcif.so" "$BIN/w64vcif.dll -> libw64vcif.so" \
  "$(find "$ROOT" -type l -printf '%p -> %l\n')"
copies=0
for f in $DELIVERABLES; do
  if [ -f "$BIN/$f" ] && [ ! -L "$BIN/$f" ] && cmp -s "$BIN/$f" "$BUILD/bin/$f"; then copies=$((copies + 1)); fi
done
check "each deliverable is a file with the bytes of the build's" test "$copies" -eq 28
same "C:\\Windows\\System32\\drivers holds the build's three drivers only" "$(printf 'KeldCache.sys\nKeldDf.sys\nKeldFsf.sys')" \
  "$(ls -A "$ROOT/drive_c/Windows/System32/drivers" | LC_ALL=C sort)"
for driver in KeldCache KeldDf KeldFsf; do
  check "$driver.sys has the bytes of the build's" \
    cmp -s "$ROOT/drive_c/Windows/System32/drivers/$driver.sys" "$BUILD/bin/$driver.sys"
done
for language in 1033 1041; do
  check "C:\\KORDB\\Locale\\$language holds the build's dialog module and nothing else" \
    test "$(ls -A "$ROOT/drive_c/KORDB/Locale/$language")" = libvlbackupguires.so -a \
    -z "$(cmp "$ROOT/drive_c/KORDB/Locale/$language/libvlbackupguires.so" "$BUILD/bin/Locale/$language/libvlbackupguires.so" 2>&1)"
done

same "HKLM holds exactly the installation values, the handler's registration, the drivers' Services keys and the disks' upper filter" 'REGEDIT4

[HKEY_LOCAL_MACHINE]

[HKEY_LOCAL_MACHINE\SOFTWARE]

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software]

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Command Desk]

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Command Desk\2.0]
"LocaleDir"="C:\\KORDB\\Locale"

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Products]

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Products\Stashwell]

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Products\Stashwell\InstallInfo]
"DataPath"="C:\\SW\\DATA"
"LogsPath"="C:\\SW\\LOGS"

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Products\Velqor.SQL NT Server]

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Products\Velqor.SQL NT Server\InstallInfo]
"InstallDir64"="C:\\KORDB"
"InstallData"="C:\\KORDB\\DATA"
"VersionLevel"="11.12"

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Vaultcore Server Engine]

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Vaultcore Server Engine\Version 11]

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Vaultcore Server Engine\Version 11\Settings]

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Vaultcore Server Engine\Version 11\Settings\Hook Modules]
"SW Event Handler"="c:\\kordb\\bin\\libw64sweh.so"

[HKEY_LOCAL_MACHINE\SOFTWARE\Velqor Software\Vaultcore Server Engine\Version 11\Settings\Hook Modules\SW Event Handler]
@="SW Event Handler"
"Description"="Stashwell Event Handler"

[HKEY_LOCAL_MACHINE\SYSTEM]

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet]

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control]

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class]

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Class\DiskDrive]
"UpperFilters"=hex(7):4b,65,6c,64,44,66,00,00

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services]

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\KeldCache]
"Type"=dword:00000001
"Start"=dword:00000002
"ImagePath"="System32\\drivers\\KeldCache.sys"
"DisplayName"="KeldCache"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\KeldDf]
"Type"=dword:00000001
"Start"=dword:00000000
"Group"="Filter"
"ImagePath"="System32\\drivers\\KeldDf.sys"
"DisplayName"="KeldDf"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\KeldFsf]
"Type"=dword:00000002
"Start"=dword:00000000
"Group"="FSFilter"
"ImagePath"="System32\\drivers\\KeldFsf.sys"
"DisplayName"="KeldFsf"' "$("$BIN/vqreg" export HKLM "")"
same "HKCU is empty" "$(printf 'REGEDIT4\n\n[HKEY_CURRENT_USER]')" "$("$BIN/vqreg" export HKCU "")"

# The eleven message-set classes, each served from its library in C:\KORDB\bin.
servers=""
while read -r progid library; do
  clsid="$("$BIN/vqreg" get HKCR "$progid\\CLSID")"
  servers+="$progid $("$BIN/vqreg" get HKCR "CLSID\\$clsid\\InprocServer32")"$'\n'
done <<'EOF'
Velqor.VlBackupMsg.StringBundle.en_US libw64vlbackuprb.so
Velqor.VlBackupMsg.StringBundle.ja_JP libw64vlbackuprb.so
Velqor.VlBackupAPIMsg.StringBundle.en_US libw64vlbackuprb.so
Velqor.VlBackupAPIMsg.StringBundle.ja_JP libw64vlbackuprb.so
Velqor.VlBackupCommonMsg.StringBundle.en_US libw64vlbackuprb.so
Velqor.VlBackupCommonMsg.StringBundle.ja_JP libw64vlbackuprb.so
Velqor.VlBackupEHMsg.StringBundle.en_US libw64swehrb.so
Velqor.VlBackupEHMsg.StringBundle.ja_JP libw64swehrb.so
Velqor.COPYBOOKEXECMSG.StringBundle.en_US libw64copybookexecmsgrb.so
Velqor.COPYBOOKEXECMSG.StringBundle.ja_JP libw64copybookexecmsgrb.so
Velqor.Vaultcore.StringBundle.en_US libw64vcderb.so
EOF
same "each message set is served from C:\\KORDB\\bin" "$(printf '%s\n' \
  'Velqor.VlBackupMsg.StringBundle.en_US C:\KORDB\bin\libw64vlbackuprb.so' \
  'Velqor.VlBackupMsg.StringBundle.ja_JP C:\KORDB\bin\libw64vlbackuprb.so' \
  'Velqor.VlBackupAPIMsg.StringBundle.en_US C:\KORDB\bin\libw64vlbackuprb.so' \
  'Velqor.VlBackupAPIMsg.StringBundle.ja_JP C:\KORDB\bin\libw64vlbackuprb.so' \
  'Velqor.VlBackupCommonMsg.StringBundle.en_US C:\KORDB\bin\libw64vlbackuprb.so' \
  'Velqor.VlBackupCommonMsg.StringBundle.ja_JP C:\KORDB\bin\libw64vlbackuprb.so' \
  'Velqor.VlBackupEHMsg.StringBundle.en_US C:\KORDB\bin\libw64swehrb.so' \
  'Velqor.VlBackupEHMsg.StringBundle.ja_JP C:\KORDB\bin\libw64swehrb.so' \
  'Velqor.COPYBOOKEXECMSG.StringBundle.en_US C:\KORDB\bin\libw64copybookexecmsgrb.so' \
  'Velqor.COPYBOOKEXECMSG.StringBundle.ja_JP C:\KORDB\bin\libw64copybookexecmsgrb.so' \
  'Velqor.Vaultcore.StringBundle.en_US C:\KORDB\bin\libw64vcderb.so')" "${servers%$'\n'}"
# The page compressor and the cipher provider, each served from its library in C:\KORDB\bin.
for component in 'Velqor.Exploder.1 libvqexploder.so' 'Velqor.VQCSP libvqcsp.so'; do
  read -r progid library <<<"$component"
  clsid="$("$BIN/vqreg" get HKCR "$progid\\CLSID")"
  same "$progid is served from C:\\KORDB\\bin\\$library" "C:\\KORDB\\bin\\$library" \
    "$("$BIN/vqreg" get HKCR "CLSID\\$clsid\\InprocServer32")"
done
check "HKCR holds those thirteen classes only" \
  test "$("$BIN/vqreg" export HKCR "" | grep -c '^\[HKEY_CLASSES_ROOT\\CLSID\\{[^\\]*}\]$')" -eq 13
unset KORDB_ROOT

# A root that holds anything is refused and left as it was.
mkdir "$WORK/occupied"
echo precious >"$WORK/occupied/notes.txt"
before="$(ls -lAR --time-style=full-iso "$WORK/occupied")"
bash "$INSTALL" "$WORK/occupied" "$BUILD" >"$WORK/occupied.out" 2>&1; status=$?
check "a root that holds a file is refused (exit 2)" test "$status" -eq 2
check "the refusal names it" grep -qF "$WORK/occupied exists and is not an empty folder" "$WORK/occupied.out"
check "that root is as it was" test "$(ls -lAR --time-style=full-iso "$WORK/occupied")" = "$before"
bash "$INSTALL" "$ROOT" "$BUILD" >/dev/null 2>&1; status=$?
check "an installed root is refused (exit 2)" test "$status" -eq 2

# A build that lacks a deliverable is refused before the root is made.
mkdir -p "$WORK/partial/bin"
for f in $DELIVERABLES; do [ "$f" = vlbackup64 ] || ln -s "$BUILD/bin/$f" "$WORK/partial/bin/$f"; done
ln -s "$BUILD/bin/Locale" "$WORK/partial/bin/Locale"
for driver in KeldCache KeldDf KeldFsf; do ln -s "$BUILD/bin/$driver.sys" "$WORK/partial/bin/$driver.sys"; done
bash "$INSTALL" "$WORK/from-partial" "$WORK/partial" >"$WORK/partial.out" 2>&1; status=$?
check "a build without vlbackup64 is refused (exit 2)" test "$status" -eq 2
check "the refusal names what is missing" grep -q "lacks vlbackup64;" "$WORK/partial.out"
check "no root was made" test ! -e "$WORK/from-partial"

echo "$failures failed"
[ "$failures" -eq 0 ]
