#!/bin/sh
# Fetch the five built-in faces and their licence into resources/fonts from
# the npm registry (static TTFs of Source Serif 4 and Hanken Grotesk, OFL-1.1).
# Run once by hand; the results are committed, the build does not need npm.
set -eu
cd "$(dirname "$0")/.."
dest=resources/fonts
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for pkg in @expo-google-fonts/source-serif-4 @expo-google-fonts/hanken-grotesk; do
  (cd "$tmp" && npm pack --silent "$pkg" >/dev/null)
done
mkdir -p "$tmp/serif" "$tmp/grotesk" "$dest"
tar xzf "$tmp"/expo-google-fonts-source-serif-4-*.tgz -C "$tmp/serif"
tar xzf "$tmp"/expo-google-fonts-hanken-grotesk-*.tgz -C "$tmp/grotesk"

cp "$tmp/serif/package/400Regular/SourceSerif4_400Regular.ttf" "$dest/"
cp "$tmp/serif/package/400Regular_Italic/SourceSerif4_400Regular_Italic.ttf" "$dest/"
cp "$tmp/serif/package/700Bold/SourceSerif4_700Bold.ttf" "$dest/"
cp "$tmp/grotesk/package/400Regular/HankenGrotesk_400Regular.ttf" "$dest/"
cp "$tmp/grotesk/package/600SemiBold/HankenGrotesk_600SemiBold.ttf" "$dest/"

# Both packages carry the same licence text with their own copyright line.
{
  echo "Source Serif 4 (SourceSerif4_*.ttf):"
  echo
  cat "$tmp/serif/package/LICENSE_FONT"
  echo
  echo "------------------------------------------------------------------------"
  echo "Hanken Grotesk (HankenGrotesk_*.ttf):"
  echo
  cat "$tmp/grotesk/package/LICENSE_FONT"
} >"$dest/LICENSE_FONT"
ls -l "$dest"
