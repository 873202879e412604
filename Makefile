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
