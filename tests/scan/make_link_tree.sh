#!/usr/bin/env bash
# Folder trees with symbolic links for the Windows scan tests: Wine cannot make
# links itself, but walks the ones the host file system has.
# Usage: make_link_tree.sh <folder>
set -euo pipefail
root=$1
rm -rf "$root"
mkdir -p "$root/ancestor" "$root/links/elsewhere" "$root/links/shared"
head -c 100 /dev/zero >"$root/ancestor/v.mp4"
ln -s . "$root/ancestor/again"
head -c 11 /dev/zero >"$root/links/elsewhere/a.mkv"
head -c 22 /dev/zero >"$root/links/data.bin"
head -c 1 /dev/zero >"$root/links/shared/real.mp4"
ln -s "$root/links/elsewhere" "$root/links/shared/linked"
ln -s "$root/links/data.bin" "$root/links/shared/named.mp4"
ln -s "$root/links/nowhere.mp4" "$root/links/shared/broken.mp4"
ln -s loop.mov "$root/links/shared/loop.mov"
ln -s "$root/links/data.bin" "$root/links/shared/other.bin"
# Eight folders each linking to the other seven, with a video of 2^i bytes in each.
for i in 0 1 2 3 4 5 6 7; do
  mkdir -p "$root/mesh/m$i"
  head -c $((1 << i)) /dev/zero >"$root/mesh/m$i/v.mp4"
  for k in 0 1 2 3 4 5 6 7; do
    [ "$k" = "$i" ] || ln -s "../m$k" "$root/mesh/m$i/to $k"
  done
done
# A folder of the share also reached through a link deeper in it.
mkdir -p "$root/favourites/share/Favourites" "$root/favourites/share/Shows/Show 1"
head -c 1 /dev/zero >"$root/favourites/share/Favourites/a.mp4"
head -c 2 /dev/zero >"$root/favourites/share/Favourites/b.mp4"
head -c 3 /dev/zero >"$root/favourites/share/Shows/Show 1/ep.mp4"
ln -s ../../Favourites "$root/favourites/share/Shows/Show 1/best of"
# A link shorter than the real way to the folder it leads to.
mkdir -p "$root/favourites/share/A/B/C"
head -c 4 /dev/zero >"$root/favourites/share/A/B/C/deep.mp4"
ln -s A/B/C "$root/favourites/share/0"
