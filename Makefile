# Front door: `make` builds, `make test` builds and runs every test in the
# default, ASan+UBSan and TSan builds, then in the Windows build (under wine)
# and the ARM64 Linux build (under qemu); `make demo` runs a demo program on a
# simulated robot and draws its path. Each installs the Debian packages it is
# missing first: `make demo` what the library, the simulator and the demo need,
# `make` what the rest of the default build compiles on top, `make test` the
# tools its tests run, each cross stage its own toolchain on top (test-aarch64
# alone adds the arm64 package architecture).

# The library, the simulator and the demos (make demo). The simulator's
# compressed logs need zlib; the link thread's request to the desktop's
# RealtimeKit service sd-bus's header (libsystemd itself is loaded at run time);
# make demo reads the world file with python3; the live page's WebSocket handshake uses nettle's SHA-1.
DEMO_PACKAGES := cmake ninja-build g++ pkg-config libusb-1.0-0-dev umockdev libumockdev-dev libbox2d-dev \
                 nlohmann-json3-dev libcli11-dev libcivetweb-dev nettle-dev zlib1g-dev libsystemd-dev python3
# The rest of the default build (make): the tests and the benchmarks.
PACKAGES := $(DEMO_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev
# What only the tests run (make test); without them the build configures and
# their tests are skipped. The Python module's tests and its offline `pip
# install` check; the Wireshark dissector's tests read packet traces with
# tshark; the header reference (make docs and its test) and the ABI guard; the
# RealtimeKit test's private bus with a stand-in service; the live view's test
# under tmux; mirevo.sim's sweeps on pandas and on a dask.distributed cluster.
TEST_PACKAGES := python3-pytest python3-venv python3-setuptools python3-wheel tshark doxygen abigail-tools \
                 dbus-daemon python3-dbus python3-gi tmux python3-pandas python3-distributed
# Headless Chromium driven by Selenium for the live page, and GNU parallel and
# pandas for the batch of runs and the log's plotting example.
BROWSER_PACKAGES := chromium chromium-driver python3-selenium parallel python3-pandas python3-matplotlib
# Windows: the cross compiler, wine for the tests, and what cmake/mingw-libusb.sh
# needs to unpack and build libusb's source package.
MINGW_PACKAGES   := g++-mingw-w64-x86-64-posix wine64 dpkg-dev bzip2 xz-utils
# ARM64 Linux: the cross compiler, qemu for the tests, libusb from multiarch.
AARCH64_PACKAGES := g++-aarch64-linux-gnu qemu-user libusb-1.0-0-dev:arm64
# make package (on top of the Windows build's and the ARM64 one's): debhelper
# and dh-python for the Debian packages, the simulator's build dependencies for
# arm64 aside (a cross build leaves the simulator out), diffoscope to compare
# two builds, lintian; for the arm64 cross build pkg-config's arm64 wrapper and
# what dpkg-shlibdeps must find (the C++ runtime) or the library builds with; llvm-dlltool for the MSVC import library, python3-build
# for the wheels, patchelf and bubblewrap for the Linux wheel and its test;
# clang and lld-link to link against the zip as Visual Studio would; doxygen
# for the reference that the source package builds (make test brings it too).
PACKAGE_PACKAGES := doxygen debhelper dh-python pkgconf diffoscope lintian file llvm clang lld python3-build \
                    patchelf bubblewrap unzip pkgconf:arm64 libsystemd-dev:arm64 libstdc++6:arm64

BUILDS   := default asan tsan mingw aarch64
# make test MIREVO_WERROR=ON (or the same in the environment): every stage's
# warnings are errors, as in CI; without it they are warnings again.
CONFIGURE_OPTIONS := -DMIREVO_WERROR=$(or $(MIREVO_WERROR),OFF)
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS     := $(shell nproc 2>/dev/null || echo 2)

# make demo [DEMO=obstacle-avoidance-4] [WORLD=file.json] [ROBOTS=1,2,...] [DURATION=s] [PICTURE=file.svg]
DEMO     ?= obstacle-avoidance
WORLD    ?= sim/worlds/default.json
ROBOTS   ?=
DURATION ?= 30
PICTURE  ?= build/$(DEMO).svg

.PHONY: all build deps deps-demo deps-test deps-browser deps-mingw deps-aarch64 deps-package test demo docs pictures package test-package clean \
        $(addprefix test-,$(BUILDS))

all: build

# install_missing PACKAGES: apt-get installs those that are not installed yet.
# A package counts as installed in this machine's own architecture (or for all),
# or in the one its name asks for (name:arm64): `dpkg -s` refuses a name that is
# installed for two architectures.
define install_missing
missing=""; arch=$$(dpkg --print-architecture); \
for p in $(1); do \
  case $$p in *:*) want=$${p#*:};; *) want="$$arch|all";; esac; \
  dpkg-query -W -f='$${db:Status-Abbrev}$${Architecture}\n' $$p 2>/dev/null | grep -Eq "^ii *($$want)$$" || \
    missing="$$missing $$p"; \
done; \
if [ -n "$$missing" ]; then \
  echo "Installing:$$missing"; \
  $(SUDO) apt-get update && \
  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
fi
endef

deps-demo:
	@$(call install_missing,$(DEMO_PACKAGES))

deps:
	@$(call install_missing,$(PACKAGES))

deps-test: deps
	@$(call install_missing,$(TEST_PACKAGES) $(BROWSER_PACKAGES))

deps-browser: deps-test

deps-mingw: deps
	@$(call install_missing,$(MINGW_PACKAGES))

deps-package: deps-mingw deps-aarch64
	@$(call install_missing,$(PACKAGE_PACKAGES))

# arm64 packages come from multiarch, so dpkg must know that architecture first.
deps-aarch64: deps
	@if ! dpkg --print-foreign-architectures | grep -qx arm64; then \
	  echo "Adding the arm64 architecture"; \
	  $(SUDO) dpkg --add-architecture arm64; \
	fi
	@$(call install_missing,$(AARCH64_PACKAGES))

build: deps
	cmake --preset default $(CONFIGURE_OPTIONS)
	cmake --build --preset default

# Every stage runs, whatever the ones before gave. The summary at the end
# (also in build/test-summary.txt, which .ci/run adds to) gives each stage's
# result and time, and the tests that failed in it; the status is 1 if any failed.
TEST_STAGES := $(addprefix test-,$(BUILDS)) test-package
test:
	@mkdir -p build; : >build/test-summary.txt; failed=0; \
	for stage in $(TEST_STAGES); do \
	  start=$$(date +%s); \
	  if $(MAKE) --no-print-directory $$stage; then result=passed; else result=FAILED; failed=1; fi; \
	  line=$$(printf '%-16s %-7s %5d s' $$stage $$result $$(($$(date +%s) - start))); \
	  list=build/$${stage#test-}/Testing/Temporary/LastTestsFailed.log; \
	  if [ $$result = FAILED ] && [ -s $$list ]; then \
	    line="$$line: $$(cut -d: -f2- $$list | paste -sd' ' -)"; \
	  fi; \
	  echo "$$line" >>build/test-summary.txt; \
	done; \
	echo; echo "make test:"; sed 's/^/  /' build/test-summary.txt; exit $$failed

test-default test-asan test-tsan: deps-test
test-mingw: deps-mingw deps-test
test-aarch64: deps-aarch64 deps-test
$(addprefix test-,$(BUILDS)): test-%:
	rm -f build/$*/Testing/Temporary/LastTestsFailed.log  # the summary names this run's failures only
	cmake --preset $* $(CONFIGURE_OPTIONS)
	cmake --build --preset $*
	ctest --preset $* -j $(JOBS)

# Builds only what the run needs: the library, the launcher and the demo.
# The demo asks for a robot address: it is given the first simulated robot's
# (the first of ROBOTS, else the world file's first robot, else 1; a world that
# cannot be read here, such as a name, is left to the launcher to judge). The live
# view only comes up when the output is a terminal; the picture is the same.
# The launcher says where it has written the picture. Without a terminal the
# run says the answer it gave and, every 5 s of simulated time, how far it got.
demo: deps-demo
	@test -f demos/$(DEMO)/main.c || { echo "make demo: no demo called $(DEMO)" >&2; exit 2; }
	cmake --preset default $(CONFIGURE_OPTIONS)
	cmake --build --preset default --target pc-side-mirevo-library mirevo-sim $(DEMO)
	@robots='$(ROBOTS)'; address=$${robots%%,*}; \
	if [ -z "$$address" ]; then \
	  address=$$(python3 -c 'import json, sys; r = json.load(open(sys.argv[1])).get("robots") or [{"address": 1}]; print(r[0]["address"])' '$(WORLD)' 2>/dev/null) || address=1; \
	fi; \
	view=--progress=5; [ -t 1 ] && view=--view; \
	echo "make demo: $(DEMO) asks for a robot address; the answer given is $$address"; \
	mkdir -p '$(dir $(PICTURE))' && \
	printf '%s\n' "$$address" | build/default/sim/mirevo-sim --world '$(WORLD)' $${robots:+--robots "$$robots"} \
	  --lockstep --duration '$(DURATION)' --svg '$(PICTURE)' $$view -- build/default/demos/$(DEMO) && \
	test -s '$(PICTURE)'

# make package: the Debian source package and its binary packages in
# build/debian (debian/, built by tools/debian-packages.sh with
# dpkg-buildpackage), the arm64 ones cross-built in build/debian-arm64, the
# Windows zip and its debug symbols in build/mingw/packages (see
# cmake/package-windows.cmake) and the Python wheels, each with the library
# inside, in build/wheels.
VERSION     := $(shell sed -n 's/^\#define MIREVO_VERSION_STRING "\(.*\)"/\1/p' lib/include/mirevo.h)
WINDOWS_ZIP := build/mingw/packages/pc-side-mirevo-library-$(VERSION)-windows-x86_64.zip
package: deps-package
	tools/debian-packages.sh build/debian -j$(JOBS)
	tools/debian-packages.sh build/debian-arm64 -a arm64 -Pcross,nocheck -B -j$(JOBS)
	cmake --preset mingw $(CONFIGURE_OPTIONS)
	cmake --build --preset mingw
	cmake --build --preset mingw --target windows-debug-zip
	cd build/mingw && cpack
	rm -rf build/wheels build/wheel-root
	dpkg -x build/debian/libpc-side-mirevo-library0_$(VERSION)_$$(dpkg --print-architecture).deb build/wheel-root
	python/make-wheel.sh linux build/wheels \
	  build/wheel-root/usr/lib/$$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libpc-side-mirevo-library.so.0
	python/make-wheel.sh win_amd64 build/wheels build/mingw/bin/libpc-side-mirevo-library.dll build/mingw/bin/libusb-1.0.dll \
	  build/mingw/libusb/share/doc/libusb-1.0 build/mingw/licenses/winpthreads

test-package: deps-test package
	tests/package-test.sh build/debian build/debian-arm64 .
	tests/windows-zip-test.sh $(WINDOWS_ZIP) .
	tests/wheel-test.sh build/wheels build/debian .

# make docs: the site, with the README as its front page, the guide in docs/
# and the reference of the public headers: build/default/docs/html/index.html
# (cmake --install puts it under share/doc/pc-side-mirevo-library/html).
docs: deps
	@$(call install_missing,doxygen)
	cmake --preset default
	cmake --build --preset default --target docs
	@echo "make docs: the site is build/default/docs/html/index.html"

# make pictures: the guide's pictures made again from the current code, into
# docs/pictures (docs/pictures/README.md says how each is made).
pictures: build deps-browser
	docs/pictures/make-pictures.sh build/default . docs/pictures
	/usr/bin/python3 docs/pictures/web-page-screenshot.py build/default . docs/pictures/web-page.png
	docs/pictures/log-trajectories.sh build/default . docs/pictures/log-trajectories.png
	docs/pictures/loss-sweep.sh build/default . docs/pictures/loss-sweep.png

clean:
	rm -rf build
