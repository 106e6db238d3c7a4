# The two commands a user needs: `make run` and `make test`.
BUILD ?= build/main
WIN_BUILD ?= build/win64
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test test-linux test-windows windows windows-configure bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tessvane

# One after the other, also under make -j.
test: test-linux
	@$(MAKE) --no-print-directory test-windows

test-linux: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 900

# The Windows program's core, cross-built with MinGW-w64; its suites run under Wine.
windows-configure: deps
	@prefix=$$(bash scripts/windows-deps.sh) && \
	  cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DTESSVANE_WINDOWS_DEPS=$$prefix >/dev/null

# Signed with the maker's certificate when TESSVANE_SIGN_PFX (a PKCS#12 file)
# and TESSVANE_SIGN_PASSWORD_FILE (its password) are given.
windows: windows-configure
	@cmake --build $(WIN_BUILD) -j $(JOBS)
	@[ -n "$$TESSVANE_SIGN_PFX" ] || echo "note: no certificate given (TESSVANE_SIGN_PFX," \
	  "TESSVANE_SIGN_PASSWORD_FILE): the Windows release in $(WIN_BUILD)/release is UNSIGNED"

test-windows: windows
	bash scripts/windows-test.sh $(WIN_BUILD) -j $(JOBS) --timeout 900

bench: build
	@bash bench/run.sh $(BUILD)

# Every fuzz target for FUZZ_SECONDS each (`make test` runs them for 10 s).
FUZZ_SECONDS ?= 300
fuzz: build
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(BUILD) -L fuzz --output-on-failure -j $(JOBS) \
	  --timeout $$(($(FUZZ_SECONDS) + 120))

clean:
	rm -rf $(BUILD) $(WIN_BUILD)
