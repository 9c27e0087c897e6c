#!/usr/bin/env bash
# Fetches the pinned speech-engine sources, checks their integrity and lays out the
# parts the build uses in .deps/whisper.cpp, then applies the engine patches of patches/
# (the encoder add-on's hooks and the engine fixes, in the order of their numbers).
#
# The package tarball is kept in $LUMIVANE_CACHE so that a rebuild never refetches it.
# The extracted tree is rebuilt from the tarball whenever the lock, a patch, the version
# template or this script changes.
#
#   fetch-engine.sh            fetch if needed, extract and patch if the stamp changed
#   fetch-engine.sh --stamp    print the stamp the extracted tree would carry, and stop
source "$(dirname "$0")/../../scripts/lib.sh"
ENGINE_DIR=$(cd "$(dirname "$0")" && pwd)
source "$ENGINE_DIR/engine.lock"

DEST="$REPO_ROOT/.deps/whisper.cpp"
VERSION_TEMPLATE="$ENGINE_DIR/ggml-version.h.in"

# Every patch, hooks and fixes together, ordered by the number its name starts with.
patches=()
while IFS= read -r p; do patches+=("$p"); done < <(
  find "$ENGINE_DIR/patches" -name '*.patch' -printf '%f\t%p\n' | sort | cut -f2)

# Names count as well as contents: a renamed patch may apply in another order.
stamp=$( { cat "$ENGINE_DIR/engine.lock" "$VERSION_TEMPLATE" "$0"
           for p in "${patches[@]}"; do echo "${p#"$ENGINE_DIR"/}"; cat "$p"; done; } \
         | sha256sum | cut -d' ' -f1)
if [[ "${1:-}" == --stamp ]]; then
  echo "$stamp"
  exit 0
fi

integrity_of() {
  python3 - "$1" <<'PY'
import base64, hashlib, sys
with open(sys.argv[1], "rb") as f:
    print("sha512-" + base64.b64encode(hashlib.sha512(f.read()).digest()).decode())
PY
}

tarball="$LUMIVANE_CACHE/$ENGINE_TARBALL"
if [[ ! -f "$tarball" || "$(integrity_of "$tarball")" != "$ENGINE_INTEGRITY" ]]; then
  mkdir -p "$LUMIVANE_CACHE"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  log "fetching $ENGINE_PACKAGE@$ENGINE_VERSION"
  (cd "$tmp" && npm pack --silent "$ENGINE_PACKAGE@$ENGINE_VERSION" </dev/null >/dev/null)
  [[ -f "$tmp/$ENGINE_TARBALL" ]] || die "npm pack did not produce $ENGINE_TARBALL"
  got=$(integrity_of "$tmp/$ENGINE_TARBALL")
  [[ "$got" == "$ENGINE_INTEGRITY" ]] || die "integrity mismatch for $ENGINE_TARBALL: $got"
  mv "$tmp/$ENGINE_TARBALL" "$tarball"
fi

if [[ -f "$DEST/.stamp" && "$(cat "$DEST/.stamp")" == "$stamp" ]]; then
  exit 0
fi

log "extracting engine sources into .deps/whisper.cpp"
work="$DEST.new"
rm -rf "$work"
mkdir -p "$work"
R="$ENGINE_ROOT"
# Only the engine, the tensor library, their headers and the two decoders are taken.
tar -xzf "$tarball" -C "$work" --strip-components=5 \
  "$R/CMakeLists.txt" "$R/cmake" "$R/include" "$R/src" "$R/ggml" \
  "$R/examples/miniaudio.h" "$R/examples/stb_vorbis.c"
# The package leaves out the template the tensor library configures its version header from.
[[ -f "$work/ggml/src/ggml-version.h.in" ]] || cp "$VERSION_TEMPLATE" "$work/ggml/src/"

for p in "${patches[@]}"; do
  if patch -d "$work" -p1 -R --dry-run --silent -f < "$p" >/dev/null 2>&1; then
    log "patch $(basename "$p") already applied"
    continue
  fi
  patch -d "$work" -p1 --silent -f --no-backup-if-mismatch < "$p" \
    || die "engine patch $(basename "$p") does not apply to $ENGINE_PACKAGE@$ENGINE_VERSION"
  log "applied $(basename "$p")"
done

echo "$stamp" > "$work/.stamp"
rm -rf "$DEST"
mv "$work" "$DEST"
