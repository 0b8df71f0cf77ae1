# Build front end: `make`, `make test`, `make run`, `make bench`.
SHELL := /bin/bash
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SANITIZE ?= ON

.PHONY: all deps configure build test run bench fuzz clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=$(SANITIZE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# make test REPEAT=10 CORES=2: every test up to ten times (a test stops at its
# first failure), squeezed onto two cores with twice as many tests at once, as
# a small CI machine under load runs them.
REPEAT ?= 1
CORES ?=
TEST_JOBS = $(if $(CORES),$(shell echo $$(( $(CORES) * 2 ))),$(JOBS))
TEST_PIN = $(if $(CORES),taskset -c 0-$(shell echo $$(( $(CORES) - 1 ))))
test: build
	@cd $(BUILD_DIR) && TZ=UTC $(TEST_PIN) ctest --output-on-failure -j $(TEST_JOBS) \
		$(if $(filter-out 1,$(REPEAT)),--repeat until-fail:$(REPEAT))

# The program as a new user meets it: the first start asks for a collection,
# and "New" makes one in the documents folder; later starts open the last
# one again.  Without a screen: xvfb-run -a make run.
run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		echo "make run: no screen to show the window on; try: xvfb-run -a make run"; exit 1; fi
	@LSAN_OPTIONS=suppressions=$(abspath scripts/lsan.supp) $(BUILD_DIR)/bin/Quorvalimbrette

bench: deps
	@cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF >/dev/null
	@cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	@for b in $(BUILD_DIR)-bench/bin/*_bench; do [ -x "$$b" ] && "$$b"; done; true

# Each fuzz target runs for FUZZ_SECONDS from seeds made afresh, in FUZZ_JOBS
# parallel processes that share one corpus; their logs go to
# $(BUILD_DIR)-fuzz/logs/<target>/ (run.log holds them all).  A crash stops the
# run and leaves its input in $(BUILD_DIR)-fuzz/.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_TARGETS ?= container blockfile xml rtf jpeg qtpicture pcx rawfax clip
FUZZ_DIR = $(abspath $(BUILD_DIR)-fuzz)
FUZZ_PARALLEL = $(if $(filter-out 1,$(FUZZ_JOBS)),-jobs=$(FUZZ_JOBS) -workers=$(FUZZ_JOBS))
FUZZ_REPORT = ^(\#[0-9]+[[:space:]]+DONE|==|SUMMARY|stat::number_of_executed_units|artifact_prefix|Test unit written)
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD_DIR)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_DIR)-fuzz -j $(JOBS)
	@$(BUILD_DIR)-fuzz/bin/make_seeds $(BUILD_DIR)-fuzz/corpus
	@cp resources/Information/* $(BUILD_DIR)-fuzz/corpus/rtf/
	@for t in $(FUZZ_TARGETS); do \
		echo "fuzz_$$t: $(FUZZ_SECONDS) s, $(FUZZ_JOBS) job(s)"; \
		logs=$(FUZZ_DIR)/logs/$$t; rm -rf $$logs; mkdir -p $$logs; \
		(cd $$logs && $(FUZZ_DIR)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
			-rss_limit_mb=2048 -print_final_stats=1 $(FUZZ_PARALLEL) \
			-artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/corpus/$$t >run.log 2>&1); status=$$?; \
		grep -E '$(FUZZ_REPORT)' $$logs/run.log; \
		test $$status -eq 0 || exit 1; \
	done

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-fuzz
