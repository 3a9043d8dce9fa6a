# make run   installs what is missing, builds build/kob and starts the panel
# make test  installs what is missing, builds and runs every test with ctest
BUILD := build
PACKAGES := g++ cmake libncurses-dev libgtest-dev tmux dosbox chocolate-doom freedoom clang libclang-rt-14-dev
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps clean

run: build
	$(BUILD)/kob $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

build: deps
	cmake -S . -B $(BUILD) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Installs the Debian packages that are missing when run as root; otherwise
# prints the one line that installs them and stops.
deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Install them with:"; \
	    echo "  sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

clean:
	rm -rf $(BUILD)

# The checked runs (clang). CI runs `make check` after `make test`.
# make sanitize  builds everything with ASan and UBSan in build-sanitize and
#                runs every test; a failed test or any sanitizer report fails it
# make fuzz      builds the fuzz targets of tests/fuzz in build-fuzz, runs every
#                input of the committed corpus as regression, then fuzzes each
#                target for FUZZ_SECONDS (all at the same time)
#                A longer run, e.g. an hour each: make fuzz FUZZ_SECONDS=3600
# make check     both
FUZZ_SECONDS := 45
.PHONY: sanitize fuzz check
sanitize: deps
	cmake/sanitize-tests.sh build-sanitize $(JOBS)
fuzz: deps
	tests/fuzz/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)
check: sanitize fuzz
