#!/usr/bin/env bash
# Builds a fuzz target with libFuzzer and runs it on its seeds, in build-fuzz/. Not part of the tests.
#   scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER OPTION...]
#   scripts/fuzz.sh --seeds TARGET FOLDER BUILD
#   scripts/fuzz.sh --check
# TARGET is container, ar_configuration, webm, sound, fbx, package_file, product or font; SECONDS defaults to 600. The
# corpus grows in build-fuzz/corpus/TARGET; an input that fails is written to build-fuzz/findings/TARGET/ and belongs, once mended,
# in tests/fuzz/regressions/TARGET/. With --seeds it only writes the target's seeds into FOLDER, signed with the keys
# of the build folder BUILD and converted by its binary_fbx, which the tests do to see that every seed is read. With
# --check it builds every target and runs each once over its seeds and its regressions, which the tests do, so that
# the fuzz build cannot break unseen.
set -euo pipefail
cd "$(dirname "$0")/.."

targets="container ar_configuration webm sound fbx package_file product font"
known() {
    [[ " $targets " == *" $1 "* ]] || { echo "fuzz.sh: unknown target '$1'" >&2; exit 2; }
}

# The seeds: our own fixtures and examples, and what our tools and ffmpeg write.
write_seeds() {
    local target=$1 seeds=$2 build=$3
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$seeds"
    ffmpeg=(ffmpeg -nostdin -loglevel error -y)
    case $target in
    container)
        # The folders of examples/ that are packages; examples/common holds what the build copies into them.
        for example in examples/*/; do
            [[ -f $example/package.xml ]] || continue
            name=$(basename "$example")
            cp -r "$example" "$work/$name"
            cp examples/common/* "$work/$name"
            # Signed in place first, so that the bare payload carries its certificate too.
            tools/make-package --keys "$build/keys" "$work/$name" >/dev/null
            tools/make-package --keys "$build/keys" "$work/$name" "$work/$name.nqa" >/dev/null
            { printf '\0'; cat "$work/$name.nqa"; } >"$seeds/$name.nqa"
            { printf '\1'; tar cz -C "$work/$name" .; } >"$seeds/$name.tgz"
        done
        ;;
    ar_configuration)
        cp examples/dashdot/ar.xml "$seeds/dashdot.xml"
        cp examples/picture/ar.xml "$seeds/picture.xml"
        ;;
    webm)
        source=(-f lavfi -i testsrc=size=64x48:rate=10:duration=0.5 -f lavfi -i sine=frequency=440:duration=0.5)
        "${ffmpeg[@]}" "${source[@]}" -c:v libvpx -c:a libvorbis -ac 2 "$seeds/vp8-vorbis.webm"
        "${ffmpeg[@]}" "${source[@]}" -c:v libvpx-vp9 -c:a libopus "$seeds/vp9-opus.webm"
        "${ffmpeg[@]}" "${source[@]:0:4}" -c:v libvpx -auto-alt-ref 0 "$seeds/vp8.webm"
        ;;
    sound)
        tone=(-f lavfi -i sine=frequency=440:duration=0.2)
        "${ffmpeg[@]}" "${tone[@]}" -ac 2 -c:a pcm_s16le "$seeds/s16.wav"
        "${ffmpeg[@]}" "${tone[@]}" -c:a pcm_u8 "$seeds/u8.wav"
        "${ffmpeg[@]}" "${tone[@]}" -c:a pcm_f32le "$seeds/f32.wav"
        "${ffmpeg[@]}" "${tone[@]}" -ac 2 -c:a libvorbis "$seeds/vorbis.ogg"
        ;;
    fbx)
        for fixture in tests/plugins/fbx/fixtures/*.fbx; do
            name=$(basename "$fixture" .fbx)
            cp "$fixture" "$seeds/$name.fbx"
            "$build/binary_fbx" "$fixture" "$seeds/$name-binary.fbx"
        done
        ;;
    package_file)
        # The first byte picks the kind (tests/fuzz/PackageFile.cpp): 0 png, 1 jpg, 2 bmp, 3 osgt, 6 fbx, 7 frag.
        picture=(-f lavfi -i testsrc=size=16x8 -frames:v 1)
        for kind in 0:png 1:jpg 2:bmp; do
            "${ffmpeg[@]}" "${picture[@]}" "$work/picture.${kind#*:}"
            { printf "\\$(printf %o "${kind%%:*}")"; cat "$work/picture.${kind#*:}"; } >"$seeds/picture.${kind#*:}"
        done
        { printf '\3'; cat tests/bindings/osgAnimation/walk.osgt; } >"$seeds/walk.osgt"
        { printf '\5'; printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 -1/1/-1\n'; } >"$seeds/triangle.obj"
        { printf '\6'; cat tests/plugins/fbx/fixtures/layered.fbx; } >"$seeds/layered.fbx"
        { printf '\7'; printf '#define TWICE(x) x x\nvoid main() { gl_FragColor = vec4(TWICE(1.0,)); }\n'; } >"$seeds/twice.frag"
        ;;
    product)
        "$build/product_seeds" "$seeds"
        ;;
    font)
        # A TrueType font with kerning, and a small one of PostScript outlines.
        "$build/font_seeds" "$seeds" /usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf \
            /usr/share/fonts/opentype/urw-base35/D050000L.otf
        ;;
    esac
    rm -rf "$work"
}

# Builds every target and runs each once over its seeds and regressions: what CI does with the fuzz build.
check_all() {
    scripts/install-packages.sh scripts/fuzz-packages.txt
    [[ -f $build/CMakeCache.txt ]] || cmake --preset fuzz >/dev/null
    local -a all=()
    for target in $targets; do all+=("fuzz_$target"); done
    cmake --build $build --parallel "${NQ_FUZZ_JOBS:-$(nproc)}" --target "${all[@]}" binary_fbx product_seeds font_seeds
    for target in $targets; do
        seeds=$build/seeds/$target
        rm -rf "$seeds"
        write_seeds "$target" "$seeds" "$build"
        inputs=("$seeds"/*)
        [[ ! -d tests/fuzz/regressions/$target ]] || inputs+=(tests/fuzz/regressions/"$target"/*)
        echo "fuzz_$target: ${#inputs[@]} inputs"
        "$build/fuzz_$target" -rss_limit_mb=2048 -timeout=60 "${inputs[@]}" >"$build/check-$target.log" 2>&1 ||
            { tail -40 "$build/check-$target.log" >&2; echo "fuzz.sh: fuzz_$target fails" >&2; exit 1; }
    done
}

if [[ ${1:-} == --seeds ]]; then
    (($# == 4)) || { echo "Usage: scripts/fuzz.sh --seeds TARGET FOLDER BUILD" >&2; exit 2; }
    known "$2"
    write_seeds "$2" "$3" "$4"
    exit 0
fi

build=build-fuzz
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/leak.supp:print_suppressions=0 UBSAN_OPTIONS=print_stacktrace=1

if [[ ${1:-} == --check ]]; then
    check_all
    exit 0
fi

target=${1:?Usage: scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER OPTION...]}
seconds=${2:-600}
known "$target"

scripts/install-packages.sh scripts/packages.txt
scripts/install-packages.sh scripts/fuzz-packages.txt
[[ -f $build/CMakeCache.txt ]] || cmake --preset fuzz >/dev/null
cmake --build $build --parallel "${NQ_FUZZ_JOBS:-$(nproc)}" --target "fuzz_$target" binary_fbx product_seeds font_seeds

seeds=$build/seeds/$target
rm -rf "$seeds"
mkdir -p "$build/corpus/$target" "$build/findings/$target"
write_seeds "$target" "$seeds" "$build"

options=()
[[ ! -f tests/fuzz/$target.dict ]] || options+=(-dict="tests/fuzz/$target.dict")
exec "$build/fuzz_$target" "$build/corpus/$target" "$seeds" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=20 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/findings/$target/" "${options[@]}" "${@:3}"
