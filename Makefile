# Thin wrapper over CMake. Every target installs missing build dependencies first.
.PHONY: deps demo build test test-release test-sanitize bench fuzz valgrind install clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE ?= docs/examples/sample.ppm

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DJFIFENC_TESTS=OFF >/dev/null
	cmake --build build/release -j $(JOBS)

demo: build
	build/release/jfifenc --verbose $(SAMPLE) > build/sample.jpg
	@echo "Converted $(SAMPLE) into build/sample.jpg"

test: test-release test-sanitize

test-release: deps
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DJFIFENC_SANITIZE=ON >/dev/null
	cmake --build build/sanitize -j $(JOBS)
	cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build

bench: deps
	@bash scripts/install-deps.sh --bench || echo "mate-backgrounds not installed: the benchmark uses a generated picture"
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DJFIFENC_TESTS=OFF -DJFIFENC_BENCH=ON >/dev/null
	cmake --build build/bench -j $(JOBS)
	build/bench/bench/jfifenc_bench --cache bench/cache

# ---------------------------------------------------------------------------
# Fuzzing: libFuzzer harnesses built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (fuzz/README.md). `make fuzz` builds them all;
# `make fuzz FUZZER=pnm_reader FUZZ_SECONDS=600` also runs one on its corpus.
# `make test` runs fuzz-smoke: every kept regression input once, then each
# harness for FUZZ_SMOKE_SECONDS on its seeds.
FUZZ_BUILD := build/fuzz
FUZZERS := pnm_reader param_files component_strings command_line markers
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 15
FUZZ_FLAGS := -timeout=10 -close_fd_mask=2 -print_final_stats=1

.PHONY: fuzz-build fuzz-smoke

fuzz-build:
	@bash scripts/install-deps.sh --fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DJFIFENC_TESTS=OFF -DJFIFENC_FUZZ=ON -DJFIFENC_WERROR=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
ifdef FUZZER
	mkdir -p $(FUZZ_BUILD)/corpus/$(FUZZER) $(FUZZ_BUILD)/artifacts/$(FUZZER)
	nice -n 10 $(FUZZ_BUILD)/fuzz/fuzz_$(FUZZER) $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=$(FUZZ_BUILD)/artifacts/$(FUZZER)/ $(FUZZ_BUILD)/corpus/$(FUZZER) \
	  fuzz/seeds/$(FUZZER) $(wildcard fuzz/regressions/$(FUZZER))
endif

fuzz-smoke: fuzz-build
	@set -e; for f in $(FUZZERS); do \
	  log=$(FUZZ_BUILD)/smoke/$$f.log; rm -rf $(FUZZ_BUILD)/smoke/$$f; mkdir -p $(FUZZ_BUILD)/smoke/$$f; \
	  regressions=$$(find fuzz/regressions/$$f -type f ! -name '.*' 2>/dev/null | sort); \
	  if [ -n "$$regressions" ]; then \
	    $(FUZZ_BUILD)/fuzz/fuzz_$$f $(FUZZ_FLAGS) $$regressions > $$log 2>&1 \
	      || { cat $$log; echo "fuzz smoke: $$f failed on a kept regression input"; exit 1; }; \
	  fi; \
	  dirs=fuzz/seeds/$$f; [ -d fuzz/regressions/$$f ] && dirs="$$dirs fuzz/regressions/$$f"; \
	  $(FUZZ_BUILD)/fuzz/fuzz_$$f $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SMOKE_SECONDS) \
	    -artifact_prefix=$(FUZZ_BUILD)/smoke/ $(FUZZ_BUILD)/smoke/$$f $$dirs >> $$log 2>&1 \
	    || { cat $$log; echo "fuzz smoke: $$f found a fault (input kept in $(FUZZ_BUILD)/smoke/)"; exit 1; }; \
	  echo "fuzz smoke: $$f: $$(echo $$regressions | wc -w) regression inputs replayed;" \
	    "$$(grep -h '^stat::number_of_executed_units' $$log | tail -1 | sed 's/.*: //') runs in $(FUZZ_SMOKE_SECONDS) s, no fault"; \
	done

test: fuzz-smoke

# ---------------------------------------------------------------------------
# The end-to-end tests with the program under valgrind's memcheck: a Release
# build, every e2e test binary run with JFIFENC_WRAPPER set. Any memory error or
# definite/indirect leak makes valgrind exit with 99, which fails the test.
VALGRIND_BUILD := build/valgrind
VALGRIND := valgrind --quiet --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect

valgrind:
	@bash scripts/install-deps.sh --valgrind
	cmake -S . -B $(VALGRIND_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(VALGRIND_BUILD) -j $(JOBS)
	@set -e; for t in $(VALGRIND_BUILD)/tests/test_*_e2e; do \
	  echo "== $$t under valgrind"; JFIFENC_WRAPPER="$(VALGRIND)" $$t --gtest_brief=1; \
	done
