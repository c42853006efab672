# Two entry points: `make run` starts the server, `make test` runs the test suite.
PRESET ?= release

.PHONY: run test build deps clean

deps:
	@scripts/install-deps

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) $(TARGET)

run: TARGET = --target zel-davud
run: build
	./build/zel-davud

test: build
	ctest --preset $(PRESET)

clean:
	rm -rf build
