# Sourced by the fuzzing scripts: installs clang and builds one libFuzzer target with the address
# and undefined-behaviour sanitizers in build-fuzz. Sets $build.
#   orvel_fuzz_build <root> <target>      ORVEL_FUZZ_JOBS sets the jobs (default: all cores)
orvel_fuzz_build() {
    local root="$1" target="$2"
    source "$root/scripts/deps.sh"
    ORVEL_PACKAGES+=(clang libclang-rt-14-dev)
    orvel_install_deps

    build="$root/build-fuzz"
    CC=clang CXX=clang++ orvel_configure "$root" "$build" \
        -DORVEL_SANITIZE="address,undefined" -DORVEL_BUILD_FUZZERS=ON \
        -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCHMARKS=OFF \
        -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link"
    cmake --build "$build" -j "${ORVEL_FUZZ_JOBS:-$(orvel_jobs)}" --target "$target"
}

# Runs a built libFuzzer target of the project file round trip for a number of seconds over a
# corpus folder of build-fuzz, seeded by the target itself; findings go to a folder beside it.
#   orvel_fuzz_run <target> <corpus name> <findings name> <seconds>
orvel_fuzz_run() {
    local target="$1" corpus="$build/$2" findings="$build/$3" seconds="$4"
    mkdir -p "$corpus" "$findings"
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1 suppressions=$root/fuzz/ubsan-suppressions.txt}"
    export ORVEL_FUZZ_SEEDS="$corpus"
    export ORVEL_LOG_DIR="$build/logs"
    # Audio the inputs name goes into a sample store of the run's own, never the user's.
    export ORVEL_SAMPLE_STORE_DIR="$build/fuzz-sample-store"
    (cd "$build" && xvfb-run -a -s "-screen 0 1280x720x24" "./fuzz/$target" \
        -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=1048576 \
        -artifact_prefix="$findings/" -print_final_stats=1 "$corpus")
}
