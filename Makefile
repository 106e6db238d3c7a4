# The two commands a user needs: `make run` and `make test`.
BUILD ?= build/main
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tessvane

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 900

bench: build
	@bash bench/run.sh $(BUILD)

# Every fuzz target for FUZZ_SECONDS each (`make test` runs them for 10 s).
FUZZ_SECONDS ?= 300
fuzz: build
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(BUILD) -L fuzz --output-on-failure -j $(JOBS) \
	  --timeout $$(($(FUZZ_SECONDS) + 120))

clean:
	rm -rf $(BUILD)
