# make build  - both Windows builds; programs in out/win32 and out/win64
# make test   - builds, then runs the tests of the 64-bit build under Wine
# make run    - builds, then starts the program under Wine
# make installer - builds, then out/tessaly-setup-VERSION-win32.exe and -win64.exe
# make bench  - builds the 64-bit programs, then runs the benchmarks (bench/README)
.PHONY: all setup build build32 build64 test run installer bench clean

PROGRAMS := tessaly.exe tessaly-tool.exe update.exe utils.dll default.wma

all: build

setup:
	@bash scripts/setup.sh

# $(1): folder name, $(2): toolchain, $(3): extra CMake options
define build_arch
	@[ -f build/$(1)/CMakeCache.txt ] || cmake -S . -B build/$(1) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/$(2) $(3)
	cmake --build build/$(1) -j2
	@mkdir -p out/$(1)
	@for f in $(PROGRAMS); do [ ! -f build/$(1)/bin/$$f ] || cp -p build/$(1)/bin/$$f out/$(1)/; done
endef

build32: setup
	$(call build_arch,win32,toolchain-i686.cmake,)

build64: setup
	$(call build_arch,win64,toolchain-x86_64.cmake,-DTESSALY_TESTS=ON)

build: build32 build64

test: build
	bash scripts/run-tests.sh

run: build
	bash scripts/run.sh

bench: build64
	bash bench/run.sh

installer: build
	bash installer/make-installer.sh win32 build/win32 out
	bash installer/make-installer.sh win64 build/win64 out

clean:
	rm -rf build out
