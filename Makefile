# make build  - both Windows builds with their tests; programs in out/win32 and out/win64
# make test   - builds, then runs the tests of both builds under Wine
# make test-32 - builds, then runs the whole suite of the 32-bit build
# make run    - builds, then starts the program under Wine
# make installer - builds, then out/tessaly-setup-VERSION-win32.exe and -win64.exe
# make bench  - builds, then runs the benchmarks (bench/README)
.PHONY: all setup build build32 build64 test test-32 run installer bench clean

PROGRAMS := tessaly.exe tessaly-tool.exe update.exe utils.dll default.wma

# ccache, where installed, shares compiled objects between clones of the tree.
CCACHE := $(shell command -v ccache 2>/dev/null)
LAUNCHER := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR := $(CURDIR)

all: build

setup:
	@bash scripts/setup.sh

# $(1): folder name, $(2): toolchain. Both builds carry the tests and are
# signed with the test certificate (a release names its own, see README).
define build_arch
	@grep -qs '^TESSALY_TESTS:BOOL=ON' build/$(1)/CMakeCache.txt || cmake -S . -B build/$(1) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/$(2) -DTESSALY_TESTS=ON $(LAUNCHER)
	cmake --build build/$(1) -j2
	@mkdir -p out/$(1)
	@for f in $(PROGRAMS); do [ ! -f build/$(1)/bin/$$f ] || cp -p build/$(1)/bin/$$f out/$(1)/; done
endef

build32: setup
	$(call build_arch,win32,toolchain-i686.cmake)

build64: setup
	$(call build_arch,win64,toolchain-x86_64.cmake)

build: build32 build64

# The 32-bit product's part of make test: the tests that start the real
# programs (the scenarios and the updater), the core and download tests and
# the host checks; make test-32 runs its whole suite (README "Tests" says
# why).
LABELS_32 := core|download|scenario|update|host

test: build
	TESSALY_LABELS_32='$(LABELS_32)' bash scripts/run-tests.sh

test-32: build32
	TESSALY_BUILD=build/win32 bash scripts/run-tests.sh

run: build
	bash scripts/run.sh

bench: build
	bash bench/run.sh

installer: build
	bash installer/make-installer.sh win32 build/win32 out
	bash installer/make-installer.sh win64 build/win64 out

clean:
	rm -rf build out
