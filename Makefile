# Halvi's one entry point. `make run` and `make test` are the README's two commands; both install
# what is missing first, so they work on a fresh machine.

BUILD      := build
RESOURCES  := $(BUILD)/resources
CMAKE_DIR  := $(BUILD)/cmake
GENERATED  := $(BUILD)/generated
JOBS       ?= $(shell nproc)

PREFIX     ?= $(HOME)/.local
# Build settings of the shell (shell/config/CMakeLists.txt), e.g. CMAKE_FLAGS=-DHALVI_UPDATER_ENDPOINTS=...;
# CMake keeps them for later builds of this checkout.
CMAKE_FLAGS ?=

.PHONY: all bootstrap build web server embed shell resources run test test-shell test-web test-server test-e2e bench format clean install uninstall

all: build

bootstrap:
	@bash scripts/bootstrap

build: bootstrap web server embed shell resources

# The web UI, built by Vite into web/dist.
web:
	cd web && npm run --silent build

# The data server, bundled by esbuild into server/dist.
server:
	@if [ -f server/package.json ]; then cd server && npm run --silent build; fi

# The built web UI compressed into a generated C++ table with a perfect-hash lookup.
embed: web
	node scripts/embed-web.mjs web/dist $(GENERATED)

# The application may be running while it is rebuilt: what lands in build/ replaces the old file by
# a rename (scripts/put-files.mjs), never by writing into it.
shell: embed
	cmake -S . -B $(CMAKE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVI_GENERATED_DIR=$(abspath $(GENERATED)) $(CMAKE_FLAGS)
	cmake --build $(CMAKE_DIR) -j $(JOBS) $(SHELL_TARGETS)
	node scripts/put-files.mjs $(CMAKE_DIR)/shell/halvi $(BUILD)/halvi
	node scripts/put-files.mjs $(CMAKE_DIR)/shell/framework/halvi-web-process.so $(RESOURCES)/web-process/halvi-web-process.so
	mkdir -p $(BUILD)/share/applications
	sed 's|@HALVI_EXECUTABLE@|$(abspath $(BUILD))/halvi|' shell/app/app.halvi.desktop.desktop.in >$(BUILD)/share/applications/.app.halvi.desktop.desktop.new
	mv -f $(BUILD)/share/applications/.app.halvi.desktop.desktop.new $(BUILD)/share/applications/app.halvi.desktop.desktop
	$(CMAKE_DIR)/shell/config/tools/halvi_write_icons $(BUILD)/share/icons

# The resource folder beside the executable, laid out as the shell expects it.
resources: web server
	bash scripts/lay-out-resources $(RESOURCES)

# Only what running needs: the executable (and its desktop icons) without the test binaries.
run: SHELL_TARGETS := --target halvi halvi_write_icons
run: bootstrap web server embed shell resources
	bash scripts/run-app $(BUILD)/halvi

test: build
	bash scripts/run-tests

# For the current user, under PREFIX (~/.local): the application, its desktop entry and icons, and
# halvi:// links handed to it. `make uninstall` removes exactly that.
install: build
	bash scripts/install-desktop install "$(PREFIX)"

uninstall:
	bash scripts/install-desktop uninstall "$(PREFIX)"

bench: build
	bash scripts/run-benchmarks

# The shell's sources in the checked-in .clang-format style; `make test` checks that nothing differs.
format:
	git ls-files 'shell/*.cpp' 'shell/*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) web/dist server/dist
