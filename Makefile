# Thin wrapper over CMake. Only `deps`, and the set-up commands `demo` and
# `test`, install packages; `build` and `install` use what is there.
.PHONY: deps demo build test bench fuzz valgrind install clean deb deb-deps deb-test

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE ?= docs/examples/sample.ppm

deps:
	@bash scripts/install-deps.sh

build:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build/release -j $(JOBS)

demo: deps
	@$(MAKE) --no-print-directory build
	build/release/jfifenc --verbose $(SAMPLE) > build/sample.jpg
	@echo "Converted $(SAMPLE) into build/sample.jpg"

install: build
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build

# The Debian package, built with debhelper from a copy of the tree into
# build/deb/ and checked with lintian; deb-test installs it into a scratch
# root and runs the installed program.
deb-deps:
	@bash scripts/install-deps.sh --deb

deb: deb-deps
	JOBS=$(JOBS) bash scripts/build-deb.sh build/deb

deb-test: deb
	bash tests/package/test_deb.sh build/deb/jfifenc_*.deb

# ---------------------------------------------------------------------------
# The test suite: every stage below, run side by side on $(JOBS) jobs, each
# printing a line or two; a stage's whole output is in build/logs/. A failing
# build prints its log; failing tests are named, and the last lines of make
# test name every failed test with the log to read. The Release tree is built
# first: the test code it compiles is the same in the other trees, which then
# take it from ccache. The end-to-end test program is built there only, and
# each other tree runs it against its own build of the program
# (JFIFENC_E2E_TESTS_FROM).
#   test-release    unit and e2e tests, Release; each test file also compiled
#                   on its own (JFIFENC_TEST_FILES_ALONE)
#   test-sanitize   unit and e2e tests, AddressSanitizer + UndefinedBehaviorSanitizer
#   test-tsan       e2e tests, ThreadSanitizer, the portable loops instead of AVX2
#   test-nosimd     unit and e2e tests with the AVX2 code compiled out, as other
#                   architectures build it, under UndefinedBehaviorSanitizer
#   fuzz-smoke      every fuzz harness on its kept inputs and seeds
#   test-deb        the Debian package built, checked by lintian, installed
#                   into a scratch root and run
STAGE := bash scripts/test-stage.sh
# Unity builds: each library's files compiled a few at a time, which halves
# the compiling of the program in each of the five trees.
TEST_CONFIG := -DBUILD_TESTING=ON -DCMAKE_UNITY_BUILD=ON
# The sanitizer trees at -O1, as the sanitizers advise, with line tables only
# for their reports: about a third less compiling than -O2 -g, the same checks.
SANITIZER_CONFIG := -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
E2E_FROM := -DJFIFENC_E2E_TESTS_FROM=$(CURDIR)/build/test/tests/jfifenc_e2e_tests
# Paths relative to the tree, so the same test object is found in the cache
# whichever build tree compiles it.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: test-stages test-release test-sanitize test-tsan test-nosimd test-deb
.PHONY: build-test build-sanitize build-tsan build-nosimd

# -k: every stage runs to its end, so that the last lines name every test
# that failed, whichever stage it was in.
test:
	@bash scripts/install-deps.sh --test
	@$(STAGE) clear
	@$(MAKE) --no-print-directory -k -j $$(( $(JOBS) + 1 )) test-stages; \
	  stages=$$?; $(STAGE) total && exit $$stages

# The longest runs first, so they start as soon as their trees are built. One
# stage more than there are processors: a stage waiting on its last test would
# otherwise keep the longest one, the sanitizer run, from starting.
test-stages: test-sanitize test-tsan test-release test-nosimd fuzz-smoke test-deb

build-test:
	+@$(STAGE) build release build/test "" -DCMAKE_BUILD_TYPE=Release -DJFIFENC_TEST_FILES_ALONE=ON $(TEST_CONFIG)
test-release: build-test
	+@$(STAGE) run release build/test

build-sanitize: build-test
	+@$(STAGE) build sanitize build/sanitize "jfifenc jfifenc_failing_allocations jfifenc_unit_tests" $(SANITIZER_CONFIG) \
	  -DJFIFENC_SANITIZE=address $(TEST_CONFIG) $(E2E_FROM)
test-sanitize: build-sanitize
	+@ASAN_OPTIONS=detect_leaks=1 $(STAGE) run sanitize build/sanitize

build-tsan:
	+@$(STAGE) build tsan build/tsan "jfifenc jfifenc_failing_allocations" $(SANITIZER_CONFIG) -DJFIFENC_SANITIZE=thread \
	  -DJFIFENC_NO_AVX2=ON $(TEST_CONFIG) $(E2E_FROM)
test-tsan: build-tsan build-test
	+@TSAN_OPTIONS=halt_on_error=1 $(STAGE) run tsan build/tsan -L e2e

build-nosimd: build-test
	+@$(STAGE) build nosimd build/nosimd "jfifenc jfifenc_failing_allocations jfifenc_unit_tests" -DCMAKE_BUILD_TYPE=Release -DJFIFENC_NO_SIMD=ON -DJFIFENC_SANITIZE=undefined \
	  $(TEST_CONFIG) $(E2E_FROM)
test-nosimd: build-nosimd
	+@$(STAGE) run nosimd build/nosimd

test-deb:
	+@JOBS=1 $(STAGE) check deb build/deb bash -c \
	  'scripts/build-deb.sh build/deb && tests/package/test_deb.sh build/deb/jfifenc_*.deb'

# The quality table (bench/quality_table.cpp) runs after the speed
# benchmark; `make bench-quality` runs it alone, building only what it needs,
# QUALITY_FLAGS passed on (e.g. QUALITY_FLAGS="--quick --candidate='--optimize --progressive'").
.PHONY: bench-deps bench-quality
QUALITY_FLAGS ?=

bench-deps: deps
	@bash scripts/install-deps.sh --bench || echo "mate-backgrounds or libjxl-devtools not installed: the benchmark uses a generated picture, the quality table only its artwork"

bench: bench-deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DJFIFENC_BENCH=ON -DJFIFENC_STATIC_RUNTIME=ON >/dev/null
	cmake --build build/bench -j $(JOBS)
	cmake -S . -B build/bench-portable -DCMAKE_BUILD_TYPE=Release -DJFIFENC_NO_SIMD=ON -DJFIFENC_STATIC_RUNTIME=ON >/dev/null
	cmake --build build/bench-portable -j $(JOBS) --target jfifenc
	build/bench/bench/jfifenc_bench --cache bench/cache --portable-converter build/bench-portable/jfifenc
	build/bench/bench/quality_table --cache bench/cache/quality --jobs $(JOBS) $(QUALITY_FLAGS)

bench-quality: bench-deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DJFIFENC_BENCH=ON -DJFIFENC_STATIC_RUNTIME=ON >/dev/null
	cmake --build build/bench -j $(JOBS) --target quality_table
	build/bench/bench/quality_table --cache bench/cache/quality --jobs $(JOBS) $(QUALITY_FLAGS)

# ---------------------------------------------------------------------------
# Fuzzing: libFuzzer harnesses built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (fuzz/README.md). `make fuzz` builds them all;
# `make fuzz FUZZER=pnm_reader FUZZ_SECONDS=600` also runs one on its corpus.
# `make test` runs fuzz-smoke: every kept regression input once, then each
# harness for FUZZ_SMOKE_SECONDS on its seeds.
FUZZ_BUILD := build/fuzz
# The harnesses are listed once, in fuzz/CMakeLists.txt.
FUZZERS := $(shell sed -n 's/^set(JFIFENC_FUZZERS \(.*\))/\1/p' fuzz/CMakeLists.txt)
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 3
FUZZ_FLAGS := -timeout=10 -close_fd_mask=2 -print_final_stats=1

.PHONY: fuzz-deps fuzz-build fuzz-corpus fuzz-smoke $(addprefix fuzz-smoke-,$(FUZZERS))

fuzz-deps:
	@bash scripts/install-deps.sh --fuzz

fuzz-build:
	+@mkdir -p build/logs; log=build/logs/fuzz-build.log; start=$$(date +%s); \
	{ CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJFIFENC_FUZZ=ON -DCMAKE_UNITY_BUILD=ON \
	  && cmake --build $(FUZZ_BUILD) --target fuzzers; } > $$log 2>&1 \
	  || { cat $$log; echo "fuzz: build FAILED (the log above is kept in $$log)" | tee build/logs/fuzz.broken; exit 1; }; \
	echo "fuzz: harnesses built in $$(( $$(date +%s) - start )) s"

fuzz: fuzz-deps
	@$(MAKE) --no-print-directory -j $(JOBS) fuzz-build
ifdef FUZZER
	mkdir -p $(FUZZ_BUILD)/corpus/$(FUZZER) $(FUZZ_BUILD)/artifacts/$(FUZZER)
	nice -n 10 $(FUZZ_BUILD)/fuzz/fuzz_$(FUZZER) $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=$(FUZZ_BUILD)/artifacts/$(FUZZER)/ $(FUZZ_BUILD)/corpus/$(FUZZER) \
	  fuzz/seeds/$(FUZZER) $(wildcard fuzz/corpus/$(FUZZER) fuzz/regressions/$(FUZZER))
endif

# The kept corpus of one harness rebuilt from what the campaigns found: the
# evolved corpus and the kept one merged into an empty directory (the fewest
# files that keep every feature: -set_cover_merge=1),
# which then replaces fuzz/corpus/<harness>/. The seeds stay apart.
fuzz-corpus: fuzz-build
ifndef FUZZER
	$(error fuzz-corpus needs FUZZER=<harness>)
endif
	rm -rf $(FUZZ_BUILD)/merged/$(FUZZER); mkdir -p $(FUZZ_BUILD)/merged/$(FUZZER) $(FUZZ_BUILD)/corpus/$(FUZZER)
	nice -n 10 $(FUZZ_BUILD)/fuzz/fuzz_$(FUZZER) $(FUZZ_FLAGS) -set_cover_merge=1 $(FUZZ_BUILD)/merged/$(FUZZER) \
	  $(wildcard fuzz/corpus/$(FUZZER)) $(FUZZ_BUILD)/corpus/$(FUZZER)
	rm -rf fuzz/corpus/$(FUZZER); mkdir -p fuzz/corpus; cp -r $(FUZZ_BUILD)/merged/$(FUZZER) fuzz/corpus/$(FUZZER)

# Every kept regression input once, then FUZZ_SMOKE_SECONDS of fuzzing from the
# seeds, the kept corpus and the regressions; new finds go to a scratch
# directory under build/, never into fuzz/. The harnesses run side by side
# when jobs are free.
fuzz-smoke: $(addprefix fuzz-smoke-,$(FUZZERS))

$(addprefix fuzz-smoke-,$(FUZZERS)): fuzz-smoke-%: fuzz-build
	@f=$*; log=build/logs/fuzz-$$f.log; rm -rf $(FUZZ_BUILD)/smoke/$$f; mkdir -p $(FUZZ_BUILD)/smoke/$$f; : > $$log; \
	regressions=$$(find fuzz/regressions/$$f -type f ! -name '.*' 2>/dev/null | sort); \
	if [ -n "$$regressions" ]; then \
	  $(FUZZ_BUILD)/fuzz/fuzz_$$f $(FUZZ_FLAGS) $$regressions > $$log 2>&1 \
	    || { cat $$log; echo "fuzz smoke: $$f failed on a kept regression input (log: $$log)" | tee build/logs/fuzz-$$f.broken; exit 1; }; \
	fi; \
	dirs=fuzz/seeds/$$f; for d in fuzz/corpus/$$f fuzz/regressions/$$f; do [ -d $$d ] && dirs="$$dirs $$d"; done; \
	$(FUZZ_BUILD)/fuzz/fuzz_$$f $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SMOKE_SECONDS) \
	  -artifact_prefix=$(FUZZ_BUILD)/smoke/ $(FUZZ_BUILD)/smoke/$$f $$dirs >> $$log 2>&1 \
	  || { cat $$log; echo "fuzz smoke: $$f found a fault (input kept in $(FUZZ_BUILD)/smoke/, log: $$log)" | tee build/logs/fuzz-$$f.broken; exit 1; }; \
	echo "1 0" > build/logs/fuzz-$$f.count; \
	echo "fuzz smoke: $$f: $$(echo $$regressions | wc -w) regression inputs replayed;" \
	  "$$(grep -h '^stat::number_of_executed_units' $$log | tail -1 | sed 's/.*: //') runs in $(FUZZ_SMOKE_SECONDS) s, no fault"

# ---------------------------------------------------------------------------
# The end-to-end tests with the program under valgrind's memcheck: a Release
# build, every e2e test binary run with JFIFENC_WRAPPER set. Any memory error or
# definite/indirect leak makes valgrind exit with 99, which fails the test.
VALGRIND_BUILD := build/valgrind
VALGRIND := valgrind --quiet --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect

valgrind:
	@bash scripts/install-deps.sh --valgrind
	cmake -S . -B $(VALGRIND_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
	cmake --build $(VALGRIND_BUILD) -j $(JOBS) --target jfifenc_e2e_tests
	JFIFENC_WRAPPER="$(VALGRIND)" $(VALGRIND_BUILD)/tests/jfifenc_e2e_tests --gtest_brief=1
