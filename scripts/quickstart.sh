#!/bin/sh
# Installs what is needed, builds the package and prints the bundled sample.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
./scripts/sample-job.sh build out
