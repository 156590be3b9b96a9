# The two front doors: `make run` and `make test`. Both install what is
# missing, configure into build/ and build first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test asan tsan fuzz clean

deps:
	bash scripts/install-deps.sh

# The program's version; empty means the one in the VERSION file.
VERSION ?=
# Release: -O2 without debug information (see CMakeLists.txt). Developers who
# want to step through code: make test BUILD_TYPE=RelWithDebInfo
BUILD_TYPE ?= Release

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DFOLIVANT_VERSION=$(VERSION) >/dev/null

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Renders the bundled sample with its record; the command line never
# replaces a file, so the previous PDF goes first. The last line printed is
# the result, whose "output" is the PDF's absolute path.
run: build
	@rm -f $(BUILD_DIR)/run/sample.pdf
	@mkdir -p $(BUILD_DIR)/run
	@$(BUILD_DIR)/bin/folivant-cli render --template $(BUILD_DIR)/samples/sample.folv \
		--data data/samples/sample-record.json --output $(BUILD_DIR)/run/sample.pdf

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS) --timeout 600

asan: deps
	cmake --preset asan && cmake --build build-asan -j $(JOBS) && cd build-asan && ctest --output-on-failure -j $(JOBS)

tsan: deps
	cmake --preset tsan && cmake --build build-tsan -j $(JOBS) && cd build-tsan && ctest --output-on-failure -j $(JOBS)

# Coverage-guided fuzzing with clang-16, libFuzzer and the address and
# undefined-behaviour sanitizers in build-fuzz/ (scripts/fuzz.sh): every
# entry point, or those in FUZZ_TARGETS ("svg csv"), FUZZ_SECONDS of CPU time each,
# FUZZ_JOBS at a time. Builds only the fuzz build, and in it only those
# entries. Each entry's grown corpus is merged, minimised, into
# FUZZ_CORPUS_DIR/<entry> outside the repository, where the next run starts;
# a long run is the same command with more seconds (FUZZ_SECONDS=3600).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_JOBS ?= 1
FUZZ_CORPUS_DIR ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/folivant-fuzz/corpus

fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_TARGETS="$(FUZZ_TARGETS)" FUZZ_JOBS=$(FUZZ_JOBS) JOBS=$(JOBS) \
		FUZZ_CORPUS_DIR="$(FUZZ_CORPUS_DIR)" bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz
