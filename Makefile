# Set-up on a fresh Debian 12 machine: each target installs what is missing, configures and
# builds before it does its job.
BUILD    ?= build
ASAN     ?= build-asan
FUZZ     ?= build-fuzz
FUZZ_SECONDS ?= 120
JOBS     ?= $(shell nproc)
PREFIX   ?= /usr/local
# librsvg2-bin renders the icon's larger sizes at build time; libxcb1-dev asks X where the keyboard
# is; libminiupnpc-dev and libnatpmp-dev ask the home router to let guests from the internet in;
# libmicrohttpd-dev serves the computer's figures to a scraper.
PACKAGES      := cmake g++ make pkg-config qt6-base-dev libgl-dev libxcb1-dev libminiupnpc-dev libnatpmp-dev \
                 libmicrohttpd-dev \
                 fonts-dejavu-core librsvg2-bin
# dpkg-shlibdeps (dpkg-dev) and file: without them CPack builds a package with no dependencies.
DEB_PACKAGES  := dpkg-dev file
# The fuzz targets: clang with its libFuzzer runtime.
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
# The formatter, pinned: another version would format differently.
FORMAT        := clang-format-14
# Besides: Debian's own validators, which the packaging test runs; the network-fault, X and
# screen-reader tools of the other tests; systemd's tools for the server's units; the load balancer;
# a home router's daemon; a metrics scraper.
TEST_PACKAGES := $(DEB_PACKAGES) $(FUZZ_PACKAGES) $(FORMAT) desktop-file-utils appstream lintian man-db \
                 iproute2 iputils-ping nftables vde2 \
                 xvfb dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0 avahi-daemon avahi-utils \
                 openbox x11-utils xdotool systemd haproxy miniupnpd-nftables prometheus
FUZZ_TARGETS  := framing match
# CI builds with warnings as errors.
WERROR        := $(if $(CI),-DVIHTOL_WERROR=ON,)
SOURCES        = $(shell git ls-files '*.cpp' '*.h')
LSAN_SUPP     := LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0

.PHONY: deps test-deps deb-deps fuzz-deps format-deps configure programs build run test test-asan bench install package \
        fuzz fuzz-build format format-check clean

# Installs the packages of $(1) that are missing, with apt-get, through sudo when not root.
# One at a time, whatever make -j runs beside it: the lock is held from the look to the install,
# so that two of these never race for dpkg's lock, and the second sees what the first installed.
APT_LOCK := /tmp/vihtol-apt-$(shell id -u).lock
define ensure_packages
	@flock $(APT_LOCK) sh -c 'missing=""; for p in $(1); do \
	  dpkg-query -W -f="\$${Status}" $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi; \
	  $$SUDO apt-get update && $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	fi'
endef

deps:
	$(call ensure_packages,$(PACKAGES))

test-deps:
	$(call ensure_packages,$(PACKAGES) $(TEST_PACKAGES))

deb-deps:
	$(call ensure_packages,$(PACKAGES) $(DEB_PACKAGES))

fuzz-deps:
	$(call ensure_packages,$(PACKAGES) $(FUZZ_PACKAGES))

format-deps:
	$(call ensure_packages,$(FORMAT))

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR)

# The two programs alone: what make run needs.
programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target vihtol vihtol-bot

# Everything: the programs, their data, the tests and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: programs
	./$(BUILD)/vihtol

# The fuzz smoke runs before the suite, so that the suite's summary closes the output.
test: test-deps format-check build test-asan
	$(MAKE) fuzz FUZZ_SECONDS=10
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer: any report fails the run.
test-asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DVIHTOL_SANITIZE=ON -DVIHTOL_BENCH=OFF $(WERROR)
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 $(LSAN_SUPP) \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: build
	QT_QPA_PLATFORM=offscreen ./$(BUILD)/bench/vihtol_bench

# Both programs, the menu entry, the icons, the metadata and the manual pages, under
# $(PREFIX) (and $(DESTDIR), where given).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# The three Debian packages, put here: apt-get install ./vihtol_*.deb ./vihtol-bot_*.deb
# (the window and its computer), ./vihtol-bot-server_*.deb for a server.
package: deb-deps build
	rm -rf $(BUILD)/package
	cd $(BUILD) && cpack -G DEB -B $(CURDIR)/$(BUILD)/package
	cp $(BUILD)/package/*.deb .

# libFuzzer on the message stream: each target for FUZZ_SECONDS. libFuzzer writes new inputs
# into the first corpus folder, the working one under $(BUILD); the seeds are read only.
fuzz-build: fuzz-deps
	cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DVIHTOL_FUZZ=ON -DVIHTOL_BENCH=OFF
	cmake --build $(FUZZ) -j $(JOBS)

fuzz: fuzz-build
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD)/fuzz-corpus/$$t $(FUZZ)/artifacts/$$t; \
	  extra="-max_len=2048 -len_control=0"; [ $$t = framing ] && extra=-max_len=70000; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  QT_QPA_PLATFORM=offscreen $(LSAN_SUPP) ./$(FUZZ)/tests/fuzz/fuzz_$$t \
	    $(BUILD)/fuzz-corpus/$$t tests/fuzz/seeds/$$t -max_total_time=$(FUZZ_SECONDS) \
	    -artifact_prefix=$(FUZZ)/artifacts/$$t/ -print_final_stats=1 $$extra 2>$(FUZZ)/fuzz_$$t.log \
	    || { tail -n 60 $(FUZZ)/fuzz_$$t.log; exit 1; }; \
	  grep -E '^(Done|stat::number_of_executed_units)' $(FUZZ)/fuzz_$$t.log; \
	done

format: format-deps
	$(FORMAT) -i $(SOURCES)

format-check: format-deps
	@$(FORMAT) --dry-run --Werror $(SOURCES) && echo "$(FORMAT): all $(words $(SOURCES)) sources formatted"

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) vihtol_*.deb
