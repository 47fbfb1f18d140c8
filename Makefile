# make demo   - set up, build (Release) and run the demo
# make test   - set up, build and run the test suite
# make test-sanitize - the suite under AddressSanitizer and UBSan (clang)
# make fuzz   - run every fuzz harness for FUZZ_SECONDS (default 60)
# make bench  - build and run the benchmarks
# make install PREFIX=P - build (Release) and install under P (default /usr/local)

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

.PHONY: all bootstrap build demo test test-sanitize fuzz bench install clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

build: bootstrap
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

demo: build
	./build/tessella demo demo

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-sanitize: bootstrap
	CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DTESSELLA_SANITIZE=ON -DTESSELLA_BENCH=OFF
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

fuzz: bootstrap
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DTESSELLA_FUZZ=ON -DTESSELLA_SANITIZE=ON -DTESSELLA_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)
	bash scripts/run_fuzzers.sh build-fuzz $(FUZZ_SECONDS)

bench: bootstrap
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)
	bash scripts/run_benchmarks.sh build

install: build
	cmake --install build --prefix "$(PREFIX)"

clean:
	rm -rf build build-sanitize build-fuzz
