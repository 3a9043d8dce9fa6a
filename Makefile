# SPDX-License-Identifier: GPL-2.0-or-later
# make run        builds kob alone and starts `kob --native` in DIR, with
#                 ARGS added, e.g. make run DIR=~/games/doom ARGS=-nosound:
#                 after F1 or F2 the game runs in the native engine.
#                 RUNNER= gives the panel alone, RUNNER=--dosbox runs DOSBox.
#                 kob reads and writes its files (KOB.CFG, KOBLAN.BAT ...) in
#                 the directory it runs in; without DIR that is play/ (ignored
#                 by git, kept by make clean), so the sources stay clean.
# make test       builds everything and runs every test with ctest
# make install    installs bin/kob, libexec/kob/kob-router-helper and
#                 share/man/man1/kob.1.gz under PREFIX
#                 (default /usr/local), and, when PREFIX is /usr or
#                 /usr/local, the relay's service (disabled):
#                 lib/systemd/system/kob-serve.service, its user and
#                 directory (lib/sysusers.d, lib/tmpfiles.d) and its settings
#                 etc/default/kob (/etc/default/kob when PREFIX is /usr);
#                 DESTDIR=/some/root stages it there
# make uninstall  removes what the last make install put there (same DESTDIR)
# make static     builds build-static/kob, one file to copy: a static PIE with
#                 everything linked in (ncurses, nettle, the C and C++
#                 libraries) and the router helper inside it (kob
#                 --router-helper, with miniupnpc and libnatpmp); host names
#                 may need this build's glibc where it runs (see README)
# make deb        builds the Debian package build/kob_<version>_<arch>.deb;
#                 its maintainer is needed: make deb KOB_MAINTAINER="Name <address>"
#                 (or KOB_MAINTAINER in the environment; the build keeps it)
# make picture    redraws doc/first-start.svg, the README's picture, from kob
# make bench      prints start-up, output and memory figures of kob (this
#                 build and make static's), dialog, whiptail and the floor
#                 (kob's first frame in one write), medians with their spread
# make bench-router  prints the router figures (as root): the seconds and the
#                 memory of a hosting kob against the tests' fake router
# make bench-join prints the joining figures (as root): from the last
#                 player's F2 to every engine's "player N of 2", kob against
#                 the engines alone started by hand in the same order; and
#                 from a --join's F2 to its engine's start, against --peer's,
#                 on a quiet LAN and at 150 ms (give or take 30) a link;
#                 and a 64 MiB WAD file fetched from the host, against a
#                 plain TCP copy
# make check      the sanitizer build and the fuzz targets (see below)
# Each target first installs the Debian packages it needs that are missing
# (as root; otherwise it prints the apt-get line to run as root and stops).
MAKEFLAGS += --no-print-directory
BUILD := build
STATIC_BUILD := build-static
PREFIX := /usr/local
DESTDIR ?=
DIR := play
RUNNER ?= --native
ARGS :=
JOBS := $(shell nproc 2>/dev/null || echo 2)

RUN_PACKAGES := g++ cmake pkg-config libncurses-dev libminiupnpc-dev libnatpmp-dev \
                nettle-dev dosbox chocolate-doom crispy-doom freedoom
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev tmux clang libclang-rt-14-dev \
                 groff-base man-db dpkg-dev iproute2 nftables miniupnpd-nftables miniupnpc \
                 systemd vde-switch vde-wirefilter xvfb x11-utils strace
DEB_PACKAGES := $(RUN_PACKAGES) dpkg-dev
BENCH_PACKAGES := $(RUN_PACKAGES) python3 dialog whiptail
TEST_PACKAGES += lintian python3-rich clang-format
PICTURE_PACKAGES := $(RUN_PACKAGES) tmux python3-rich
STATIC_PACKAGES := $(RUN_PACKAGES) tmux

KOB := $(abspath $(BUILD))/kob
# DIR as the user typed it; a leading ~ is their home also when make's shell
# did not expand it.
RUN_DIR := $(patsubst ~/%,$(HOME)/%,$(patsubst ~,$(HOME),$(DIR)))

.PHONY: run run-dir test build kob static static-kob install uninstall deb bench bench-router bench-join clean \
        picture deps-run deps-test deps-deb deps-bench deps-picture deps-static configure

run: run-dir kob
	@if [ "$(DIR)" = play ]; then mkdir -p "$(RUN_DIR)"; fi
	@echo "kob$(if $(RUNNER), $(RUNNER)) runs in $(RUN_DIR) (make run DIR=... for another directory, RUNNER= for the panel alone)"
	cd "$(RUN_DIR)" && "$(KOB)" $(RUNNER) $(ARGS)

# A DIR that is not there is told before anything is installed or built.
run-dir:
	@if [ "$(DIR)" != play ] && [ ! -d "$(RUN_DIR)" ]; then \
	  echo "make run: no directory $(RUN_DIR): give DIR the directory of your games (mkdir -p it first for a new one), or leave DIR out for play/" >&2; \
	  exit 1; \
	fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# KOB_MAINTAINER, given to make or in the environment, goes into the build's
# settings, where make deb finds it next time.
configure:
	cmake -S . -B $(BUILD) $(if $(KOB_MAINTAINER),"-DKOB_MAINTAINER=$(KOB_MAINTAINER)") >/dev/null

build: deps-test configure
	cmake --build $(BUILD) -j $(JOBS)

# kob with its router helper (the program that talks to a home router).
KOB_TARGETS := kob kob-router-helper kob_man
kob: deps-run configure
	cmake --build $(BUILD) -j $(JOBS) --target $(KOB_TARGETS)

# Fails when the binary needs anything beyond itself, is not hardened, does
# not start, or (where make test built the e2e tests) does not draw the panel
# in a UTF-8 locale and relay a game (cmake/static-check.sh).
static: static-kob
	sh cmake/static-check.sh $(STATIC_BUILD)/kob $(BUILD)/tests/kob_e2e

static-kob: deps-static
	cmake -S . -B $(STATIC_BUILD) -DKOB_STATIC=ON >/dev/null
	cmake --build $(STATIC_BUILD) -j $(JOBS) --target kob

# Refuses before copying anything when a target folder cannot be written, so
# an install never stops half-way for want of permission. The relay service's
# files go where packaging/service/install.cmake puts them: under /usr and
# /usr/local only, where systemd reads them.
SERVICE_ETC = $(if $(filter /usr /usr/,$(PREFIX)),/etc,$(PREFIX)/etc)
SERVICE_DIRS = $(if $(filter /usr /usr/ /usr/local /usr/local/,$(PREFIX)), \
                 $(addprefix $(DESTDIR)$(PREFIX)/,lib/systemd/system lib/sysusers.d lib/tmpfiles.d) \
                 $(DESTDIR)$(SERVICE_ETC)/default)
install: kob
	@for p in $(addprefix $(DESTDIR)$(PREFIX)/,bin libexec/kob share/man/man1) $(SERVICE_DIRS); do \
	  while [ ! -e "$$p" ]; do p=$$(dirname "$$p"); done; \
	  if [ ! -w "$$p" ]; then \
	    echo "make install: no write access to $$p (install as root, or give PREFIX=\$$HOME/.local)" >&2; \
	    exit 1; \
	  fi; \
	done
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The install manifest lists every file the last make install wrote, without
# DESTDIR: give the same DESTDIR to uninstall a staged install.
uninstall:
	@if [ ! -f $(BUILD)/install_manifest.txt ]; then \
	  echo "make uninstall: no $(BUILD)/install_manifest.txt: nothing was installed from this build" >&2; \
	  exit 1; \
	fi
	@while IFS= read -r f || [ -n "$$f" ]; do \
	  f="$(DESTDIR)$$f"; \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then echo "rm $$f"; rm -f "$$f" || exit 1; fi; \
	  case $$f in */libexec/kob/*) rmdir "$${f%/*}" 2>/dev/null && echo "rmdir $${f%/*}" || true ;; esac; \
	done < $(BUILD)/install_manifest.txt

deb: deps-deb configure
	@cmake -N -L $(BUILD) | grep -q '^KOB_MAINTAINER:STRING=.' || \
	  { echo "make deb: no maintainer: make deb KOB_MAINTAINER=\"Your Name <you@example.org>\" (or set KOB_MAINTAINER in the environment)" >&2; exit 1; }
	cmake --build $(BUILD) -j $(JOBS) --target $(KOB_TARGETS)
	cd $(BUILD) && cpack -G DEB

# The distribution build and make static's kob, in the same turns.
bench: deps-bench kob static-kob
	python3 bench/bench.py "$(KOB)" "$(abspath $(STATIC_BUILD))/kob"

bench-router: build
	python3 bench/router.py $(BUILD)/tests/kob_e2e

# KOB_BENCH_RUNS=N for another number of runs than 5.
bench-join: build
	$(BUILD)/tests/kob_e2e --gtest_also_run_disabled_tests --gtest_filter='DescribeBench.*:JoinBench.*:ShareBench.*'

# The README's colour picture: kob's first start under tmux, as SVG. Debian's
# own python3, which python3-rich belongs to.
picture: deps-picture kob
	/usr/bin/python3 doc/picture.py "$(KOB)" doc/first-start.svg

clean:
	rm -rf $(BUILD) $(STATIC_BUILD)

# Installs the Debian packages of a list that are missing when run as root;
# otherwise prints the one line that installs them and stops.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. As root, install them with:"; \
	    echo "  apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi
endef

deps-run:
	$(call install_missing,$(RUN_PACKAGES))

deps-test:
	$(call install_missing,$(TEST_PACKAGES))

deps-deb:
	$(call install_missing,$(DEB_PACKAGES))

deps-bench:
	$(call install_missing,$(BENCH_PACKAGES))

deps-picture:
	$(call install_missing,$(PICTURE_PACKAGES))

deps-static:
	$(call install_missing,$(STATIC_PACKAGES))

# The checked runs (clang). CI runs `make check` after `make test`.
# make sanitize  builds everything with ASan and UBSan in build-sanitize and
#                runs every test; a failed test or any sanitizer report fails it
# make fuzz      builds the fuzz targets of tests/fuzz in build-fuzz, runs every
#                input of the committed corpus as regression, then fuzzes each
#                target for FUZZ_SECONDS (all at the same time)
#                A longer run, e.g. an hour each: make fuzz FUZZ_SECONDS=3600
# make format-check  every C++ source formatted as .clang-format says
#                (clang-format 14, Debian 12's; make format rewrites them)
# make check     all three
FUZZ_SECONDS := 45
FORMATTED := $(shell find app conio files launch model net panel process runner window bench cmake tests \
               -name '*.cpp' -o -name '*.h' 2>/dev/null | grep -v '^tests/fuzz/corpus/' | sort)
.PHONY: sanitize fuzz check format format-check
sanitize: deps-test
	cmake/sanitize-tests.sh build-sanitize $(JOBS)
fuzz: deps-test
	tests/fuzz/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)
format-check: deps-test
	clang-format --dry-run -Werror $(FORMATTED)
format: deps-test
	clang-format -i $(FORMATTED)
check: format-check sanitize fuzz
