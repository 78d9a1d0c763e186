#!/usr/bin/env bash
# Builds the libraries that Debian does not ship for MinGW-w64 from Debian's own source packages,
# as static x86_64 Windows libraries: libjpeg-turbo, libpng, protobuf, OpenCV (core, imgproc,
# imgcodecs, dnn) and GoogleTest. (SHA-256 and random bytes come from Windows' own CNG.) Everything lives in a cache outside the clone
# ($TDS_MINGW_CACHE, by default /var/cache/tds-mingw): src/ (unpacked sources), build/ and prefix/
# (installed); a library whose stamp in prefix/stamps/ names the same version is skipped, so a
# second run on the same machine costs nothing. Arguments name the libraries to build (by default
# all, in the order below). Expects the packages that scripts/test-windows.sh
# installs (MinGW-w64, dpkg-dev, protobuf-compiler, nasm) and a deb-src entry for apt.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cache="${TDS_MINGW_CACHE:-/var/cache/tds-mingw}"
prefix="$cache/prefix"
jobs="${TDS_MINGW_JOBS:-$(nproc)}"
toolchain="$root/cmake/toolchains/mingw-w64-x86_64.cmake"
export TDS_MINGW_PREFIX="$prefix"
mkdir -p "$cache/src" "$cache/build" "$prefix/stamps"

# Runs "$@" at low priority: the machine is shared.
low() { nice -n 10 "$@"; }

# Unpacks Debian source package $1 into src/ once; prints its directory. Tries each version that
# apt knows, newest first, as a mirror may lag behind the index.
source_dir() {
  local package="$1" version upstream dir
  for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p'); do
    upstream="${version#*:}"
    upstream="${upstream%-*}"
    dir="$cache/src/$package-$upstream"
    [[ -d "$dir" ]] && { echo "$dir"; return; }
    (cd "$cache/src" && apt-get source -qq "$package=$version" >/dev/null 2>&1) || true
    [[ -d "$dir" ]] && { echo "$dir"; return; }
  done
  echo "build-deps: no source for $package" >&2
  exit 1
}

# Release builds at -O2, as Debian builds its own packages, rather than CMake's -O3: OpenCV, the
# largest, builds in about 14 % less time, and its model inference under Wine is as fast. A stamp
# names the source and these flags, so a change of flags builds again.
release_flags="-O2 -DNDEBUG"

# True when library $1 was installed from version $2 already.
built() { [[ -f "$prefix/stamps/$1" && "$(cat "$prefix/stamps/$1")" == "$2 $release_flags" ]]; }
stamp() { echo "$2 $release_flags" >"$prefix/stamps/$1"; }

# Configures, builds and installs the CMake project in $2 as library $1; extra arguments go to CMake.
cmake_build() {
  local name="$1" src="$2"
  shift 2
  rm -rf "$cache/build/$name"
  low cmake -Wno-dev -S "$src" -B "$cache/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$release_flags" -DCMAKE_CXX_FLAGS_RELEASE="$release_flags" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$cache/build/$name.log"
  low ninja -C "$cache/build/$name" -j"$jobs" install >>"$cache/build/$name.log"
}

# Sets cpu to the CPU seconds (user + system) that this shell's finished children have used so
# far (`times` in this very shell: a subshell would count only its own children).
times_file="$(mktemp)"
trap 'rm -f "$times_file"' EXIT
cpu_seconds() {
  times >"$times_file"
  cpu=$(tail -1 "$times_file" | awk '{ split($1, u, "m"); split($2, s, "m"); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')
}

timed() {
  local name="$1" start=$SECONDS start_cpu
  cpu_seconds
  start_cpu=$cpu
  shift
  "$@"
  cpu_seconds
  echo "== build-deps: $name $((SECONDS - start)) s ($((cpu - start_cpu)) s of CPU)"
}

build_jpeg() {
  local src
  src="$(source_dir libjpeg-turbo)"
  built jpeg "$src" && return
  cmake_build jpeg "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_JPEG8=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  stamp jpeg "$src"
}

build_png() {
  local src
  src="$(source_dir libpng1.6)"
  built png "$src" && return
  cmake_build png "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  stamp png "$src"
}

build_protobuf() {
  local src
  src="$(source_dir protobuf)"
  built protobuf "$src" && return
  cmake_build protobuf "$src/cmake" -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
    -Dprotobuf_BUILD_LIBPROTOC=OFF -Dprotobuf_WITH_ZLIB=OFF -Dprotobuf_MSVC_STATIC_RUNTIME=OFF
  stamp protobuf "$src"
}

build_opencv() {
  local src
  src="$(source_dir opencv)"
  built opencv "$src" && return
  cmake_build opencv "$src" \
    -DBUILD_LIST=core,imgproc,imgcodecs,dnn \
    -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF \
    -DBUILD_DOCS=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python2=OFF -DBUILD_opencv_python3=OFF \
    -DBUILD_ZLIB=OFF -DBUILD_PNG=OFF -DBUILD_JPEG=OFF -DBUILD_TIFF=OFF -DBUILD_WEBP=OFF \
    -DBUILD_OPENJPEG=OFF -DBUILD_JASPER=OFF -DBUILD_OPENEXR=OFF -DBUILD_PROTOBUF=OFF \
    -DWITH_PROTOBUF=ON -DPROTOBUF_UPDATE_FILES=ON -DProtobuf_PROTOC_EXECUTABLE=/usr/bin/protoc \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DWITH_PNG=ON -DWITH_JPEG=ON -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF \
    -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF -DWITH_IMGCODEC_HDR=OFF -DWITH_IMGCODEC_SUNRASTER=OFF \
    -DWITH_IMGCODEC_PXM=OFF -DWITH_IMGCODEC_PFM=OFF \
    -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF -DWITH_DSHOW=OFF -DWITH_MSMF=OFF -DWITH_WIN32UI=OFF \
    -DWITH_GTK=OFF -DWITH_QT=OFF -DWITH_VTK=OFF -DWITH_OPENGL=OFF -DWITH_OPENCL=OFF \
    -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_LAPACK=OFF -DWITH_EIGEN=OFF -DWITH_ADE=OFF \
    -DWITH_QUIRC=OFF -DWITH_CUDA=OFF -DWITH_VULKAN=OFF -DWITH_OPENVINO=OFF -DWITH_1394=OFF \
    -DWITH_DIRECTX=OFF -DWITH_OPENCLAMDFFT=OFF -DWITH_OPENCLAMDBLAS=OFF \
    -DOPENCV_GENERATE_PKGCONFIG=OFF -DOPENCV_ENABLE_NONFREE=OFF -DCPU_DISPATCH=AVX2 \
    -DOPENCV_SKIP_PYTHON_LOADER=ON -DINSTALL_CREATE_DISTRIB=OFF \
    -DOPENCV_LIB_INSTALL_PATH=lib -DOPENCV_CONFIG_INSTALL_PATH=lib/cmake/opencv4 \
    -DOPENCV_3P_LIB_INSTALL_PATH=lib -DOPENCV_INCLUDE_INSTALL_PATH=include/opencv4 \
    -DOPENCV_BIN_INSTALL_PATH=bin -DOPENCV_OTHER_INSTALL_PATH=share/opencv4 \
    -DOPENCV_LICENSES_INSTALL_PATH=share/licenses/opencv4
  stamp opencv "$src"
}

build_gtest() {
  local src=/usr/src/googletest version
  version="googletest-$(dpkg-query -W -f='${Version}' googletest)"
  built gtest "$version" && return
  cmake_build gtest "$src" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
  stamp gtest "$version"
}

# Runs that share the cache build each library once, one after the other.
for library in "${@:-jpeg png protobuf gtest opencv}"; do
  for name in $library; do
    (
      flock 9
      timed "$name" "build_$name"
    ) 9>"$cache/build/$name.lock"
  done
done
