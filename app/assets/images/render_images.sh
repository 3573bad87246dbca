#!/usr/bin/env bash
# Renders the PNG image assets from their SVG sources (run after changing one).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
rsvg-convert -w 512 -h 512 mainlogo.svg -o mainlogo.png
rsvg-convert -w 256 -h 256 logo.svg -o logo.png
