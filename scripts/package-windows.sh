#!/usr/bin/env bash
# Makes the Windows zip from the MinGW build (scripts/test-windows.sh or scripts/windows/build.sh):
# text_detection_server.exe (stripped), the DLLs it loads that Windows itself does not ship, the model and
# README-windows.txt. Usage: scripts/package-windows.sh [BUILD_DIR] [ZIP]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-${WINDOWS_BUILD_DIR:-$root/build-windows}}"
zip_file="$(realpath -m "${2:-$root/dist/text_detection_server-windows-x64.zip}")"
exe="$build_dir/src/text_detection_server/text_detection_server.exe"
[[ -f "$exe" ]] || { echo "package-windows: no $exe (run scripts/windows/build.sh)" >&2; exit 1; }
prefix="${TDS_MINGW_PREFIX:-${TDS_MINGW_CACHE:-/var/cache/tds-mingw}/prefix}"
# Where MinGW's and the self-built libraries' DLLs would be.
dll_dirs=("$prefix/bin" /usr/x86_64-w64-mingw32/lib /usr/lib/gcc/x86_64-w64-mingw32/*-posix)

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
folder="$stage/text_detection_server"
mkdir -p "$folder"
x86_64-w64-mingw32-strip -o "$folder/text_detection_server.exe" "$exe"
cp "$root/models/tarnuv5n.onnx" "$folder/"
sed 's/$/\r/' "$root/scripts/windows/README-windows.txt" >"$folder/README-windows.txt"

# The imported DLLs, followed transitively; those found in none of dll_dirs belong to Windows.
pending=("$folder/text_detection_server.exe")
while ((${#pending[@]})); do
  file="${pending[0]}"
  pending=("${pending[@]:1}")
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [[ -f "$folder/$dll" ]] && continue
    for dir in "${dll_dirs[@]}"; do
      if [[ -f "$dir/$dll" ]]; then
        cp "$dir/$dll" "$folder/"
        pending+=("$folder/$dll")
        break
      fi
    done
  done
done

mkdir -p "$(dirname "$zip_file")"
rm -f "$zip_file"
(cd "$stage" && zip -qr9 "$zip_file" text_detection_server)
echo "$zip_file: $(du -h "$zip_file" | cut -f1)"
(cd "$stage" && unzip -l "$zip_file" | tail -n +4 | head -n -2)
