#!/usr/bin/env bash
# Remakes the ICC fixtures (make_fixtures.py says what they are).
set -euo pipefail
cd "$(dirname "$0")"
python3 make_fixtures.py
