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
