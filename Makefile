# The two commands of the README:
#   make run   installs what is missing, builds, and starts Notewarden
#   make test  installs what is missing, builds (with test hooks), and runs every test
SHELL := /bin/bash
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
# Where the system's Node.js is too old for the build, scripts/install-deps.sh puts one into
# .node/; everything below (npx, node_modules/.bin, cmake, the tests) then runs on it.
ifeq ($(findstring $(CURDIR)/.node/bin:,$(PATH)),)
export PATH := $(CURDIR)/.node/bin:$(PATH)
endif

.PHONY: run test deps ui release testbuild unit-host unit-ui e2e bench clean

run: deps ui release
	./$(RELEASE_DIR)/src/app/notewarden

test: deps ui testbuild
	$(MAKE) unit-host
	$(MAKE) unit-ui
	$(MAKE) e2e

deps:
	./scripts/install-deps.sh

ui:
	./scripts/build-ui.sh

release:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DNOTEWARDEN_TEST_HOOKS=OFF -DNOTEWARDEN_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target notewarden

testbuild:
	cmake -S . -B $(TEST_DIR) -G Ninja -DNOTEWARDEN_TEST_HOOKS=ON -DNOTEWARDEN_BUILD_TESTS=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

unit-host:
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

unit-ui:
	npx vitest run

e2e:
	NOTEWARDEN_BIN=$(CURDIR)/$(TEST_DIR)/src/app/notewarden npx vitest run --config vitest.e2e.config.ts

bench: deps ui testbuild
	./bench/run-all.sh

clean:
	rm -rf build dist
