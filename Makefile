# TALLIVO: the two commands of the README, and the builds they stand on.
#   make run    installs what is missing, builds, starts TALLIVO on the sample diskettes
#   make test   installs what is missing, builds, runs every test (plain and ASan+UBSan builds,
#               and the fuzz targets for a bounded number of inputs)
#   make coverage   the tests in a coverage build, then line coverage per layer (gcovr)
#   make format     clang-format over the tree; make tidy runs clang-tidy over src/

PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev libncurses-dev libgtest-dev \
            libgmock-dev libbenchmark-dev libsqlite3-dev tmux mtools dosfstools git \
            libcli11-dev nlohmann-json3-dev libiso9660-dev genisoimage scdoc man-db \
            bash-completion xorriso gdisk fdisk libxxhash-dev xxhash sqlite3
# Only for `make coverage` and `make deb`.
COVERAGE_PACKAGES := gcovr
DEB_PACKAGES      := dpkg-dev file lintian
# Only for `make format` and `make tidy`.
TOOL_PACKAGES     := clang-format clang-tidy
JOBS     := $(shell nproc 2>/dev/null || echo 2)
BUILD    := build
ASAN     := build-asan
FUZZ     := build-fuzz
COVERAGE := build-coverage
# The builds made here treat warnings as errors (a plain cmake build does not).
WERROR   := -DTALLIVO_WERROR=ON
FUZZ_RUNS ?= 20000
SAMPLES  := $(BUILD)/samples

.PHONY: all deps coverage-deps tool-deps build build-asan build-fuzz run test test-plain test-asan fuzz-smoke fuzz \
        bench samples coverage format tidy clean

all: build

# `make deps LIST="..."` installs another list (coverage-deps and tool-deps do that).
deps:
	@missing=""; for p in $(or $(LIST),$(PACKAGES)); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

# Each build is configured again when this file changes, so a build folder made before takes
# up a new option.
$(BUILD)/build.ninja: Makefile
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The sanitizer build uses clang, so every test run proves that clang compiles the whole tree
# (the plain build uses g++).
$(ASAN)/build.ninja: Makefile
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DTALLIVO_SANITIZE=ON $(WERROR)

build-asan: deps $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

$(FUZZ)/build.ninja: Makefile
	cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DTALLIVO_TESTS=OFF -DTALLIVO_FUZZ=ON $(WERROR)

build-fuzz: deps $(FUZZ)/build.ninja
	cmake --build $(FUZZ) -j $(JOBS)

samples: build
	tools/make_samples.sh $(SAMPLES)

run: build samples
	$(BUILD)/src/tallivo $$(cat $(SAMPLES)/drives.args) --start C:\\

test: test-plain test-asan fuzz-smoke

test-plain: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --no-tests=error

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) -j $(JOBS) --output-on-failure --no-tests=error

# Each fuzz target runs a bounded number of inputs from its seed corpus (fuzz_catalog, which runs
# ten programs per input, a tenth of them). New inputs go to
# build-fuzz/work/<target>, and an input that crashes is kept in build-fuzz/artifacts/<target>.
fuzz-smoke: build-fuzz
	@set -e; for f in $(FUZZ)/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); corpus=fuzz/corpus/$${name#fuzz_}; \
	  mkdir -p $(FUZZ)/work/$$name $(FUZZ)/artifacts/$$name; \
	  runs=$(FUZZ_RUNS); [ $$name = fuzz_catalog ] && runs=$$(( $(FUZZ_RUNS) / 10 )); \
	  echo "fuzzing $$name for $$runs inputs"; \
	  $$f -runs=$$runs -max_len=65536 -artifact_prefix=$(FUZZ)/artifacts/$$name/ \
	    $(FUZZ)/work/$$name $$( [ -d $$corpus ] && echo $$corpus ); \
	done

fuzz: FUZZ_RUNS=2000000
fuzz: fuzz-smoke

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLIVO_TESTS=OFF -DTALLIVO_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && $$b; done

coverage-deps: deps ; @$(MAKE) -s deps LIST="$(COVERAGE_PACKAGES)"
tool-deps: ; @$(MAKE) -s deps LIST="$(TOOL_PACKAGES)"

# Line coverage of the tests, summed per layer of src/ (the test binaries run as in test-plain).
$(COVERAGE)/build.ninja: Makefile
	cmake -S . -B $(COVERAGE) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(WERROR) \
	  -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage

coverage: coverage-deps $(COVERAGE)/build.ninja
	cmake --build $(COVERAGE) -j $(JOBS)
	find $(COVERAGE) -name '*.gcda' -delete
	ctest --test-dir $(COVERAGE) -j $(JOBS) --no-tests=error >$(COVERAGE)/ctest.log || \
	  { tail -30 $(COVERAGE)/ctest.log; exit 1; }
	gcovr --root . --object-directory $(COVERAGE) --exclude-directories '.*/CMakeFiles/[0-9.]+$$' \
	  --filter 'src/' -j $(JOBS) \
	  --txt $(COVERAGE)/files.txt --json-summary $(COVERAGE)/summary.json
	tools/coverage_by_layer.py $(COVERAGE)/summary.json

format: tool-deps
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Only this tree's src/, for the sources and the headers alike: the build's generated headers
# (build/src/generated) are not ours, nor is a folder named src above the tree. The tree's path
# goes into both patterns with its pattern characters escaped.
tidy: tool-deps build
	tree="$$(printf '%s' '$(CURDIR)' | sed 's/[][\\.*^$$+?(){}|]/\\&/g')"; \
	run-clang-tidy -quiet -p $(BUILD) -j $(JOBS) -extra-arg=-Wno-unknown-warning-option \
	  -header-filter="^$$tree/src/" "^$$tree/src/"

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(COVERAGE) build-bench

# Installing and packaging (see the README): the binary, the manual page, the bash completion and
# the documentation under $(PREFIX), below $(DESTDIR) when given. `make deb` builds the Debian
# package in build-deb (Release, prefix /usr, Debian's hardening flags) with CPack and checks it
# with lintian. DEB_PACKAGES: dpkg-shlibdeps and dpkg-buildflags (dpkg-dev) and file for CPack,
# and lintian.
PREFIX  ?= /usr/local
DEB     := build-deb

.PHONY: install uninstall deb clean-deb

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(abspath $(PREFIX))" --component tallivo

uninstall: build
	DESTDIR="$(DESTDIR)" cmake -DPREFIX="$(abspath $(PREFIX))" -P $(BUILD)/uninstall.cmake

deb: PACKAGES += $(DEB_PACKAGES)
deb: deps
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(DEB) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLIVO_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(DEB) -j $(JOBS)
	rm -rf $(DEB)/package
	cd $(DEB) && cpack -G DEB
	@deb=$$(ls $(DEB)/package/*.deb) && echo "== $$deb" && dpkg-deb --info "$$deb" && \
	  dpkg-deb --contents "$$deb" && echo "== lintian" && lintian --info "$$deb"

clean: clean-deb
clean-deb:
	rm -rf $(DEB)
