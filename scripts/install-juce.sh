#!/usr/bin/env bash
# Makes JUCE 8.0.6 available to the build, once per machine and version.
#
# Where Debian's juce-modules-source 8.0.6 is installed (Debian 13 and later)
# there is nothing to do: CMake finds it. Otherwise (Debian 12) this fetches
# Debian 13's source package juce 8.0.6+ds-2 with apt, through a private apt
# configuration kept in the cache folder (its own sources list, lists and
# archives; the machine's apt configuration is not touched, and apt checks
# signatures and checksums as usual), unpacks it with Debian's patches,
# builds juceaide with JUCE's own CMake and installs the result into
#
#     $UNINSTALLER_CACHE_DIR/juce-8.0.6/install     (default cache: .cache/)
#
# where the project's CMake finds it. The tree is put in place only once it
# is whole: an interrupted run leaves nothing that the build would take.
#
# Environment: UNINSTALLER_CACHE_DIR (the cache folder), UNINSTALLER_DEBIAN_MIRROR
# (the mirror to fetch from; default: the one the machine's apt uses for
# bookworm).
set -euo pipefail
cd "$(dirname "$0")/.."

juce_version=8.0.6
debian_version=8.0.6+ds-2
cache_dir=${UNINSTALLER_CACHE_DIR:-$PWD/.cache}
juce_dir="$cache_dir/juce-$juce_version"
prefix="$juce_dir/install"
stamp="$prefix/.complete"

say() { echo "install-juce: $*"; }
fail() {
    echo "install-juce: $1" >&2
    shift
    for line in "$@"; do echo "install-juce:   $line" >&2; done
    exit 1
}

if [ -f "$stamp" ]; then
    say "JUCE $juce_version is installed in $prefix"
    exit 0
fi

installed=$(dpkg-query -W -f='${Version} ${Status}' juce-modules-source 2>/dev/null || true)
if [[ $installed == "$juce_version"*"install ok installed" ]]; then
    say "using Debian's juce-modules-source ${installed%% *}"
    exit 0
fi

for tool in apt-get dpkg-source dpkg-parsechangelog cmake ninja; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing" "scripts/setup.sh installs it"
done

keyring=/usr/share/keyrings/debian-archive-trixie-stable.gpg
[ -f "$keyring" ] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || fail "Debian's archive keyring is missing ($keyring)" "install the package debian-archive-keyring"

mirror=${UNINSTALLER_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
    # The mirror the machine's apt takes bookworm's main packages from.
    mirror=$(apt-cache policy 2>/dev/null | awk '$3 ~ /^(bookworm|stable|oldstable)\/main$/ && $2 ~ /^(https?|file):/ { print $2; exit }')
fi
[ -n "$mirror" ] || fail "cannot tell which Debian mirror the machine's apt uses" \
    "set UNINSTALLER_DEBIAN_MIRROR to a Debian mirror, e.g. UNINSTALLER_DEBIAN_MIRROR=http://HOST/debian"

mkdir -p "$juce_dir"
work=$(mktemp -d "$juce_dir/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A private apt: only this sources list, and lists, archives and caches of
# its own, so that nothing the machine's apt knows changes.
apt_dir="$juce_dir/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc/preferences.d"
echo "deb-src [signed-by=$keyring] $mirror trixie main" >"$apt_dir/etc/sources.list"
apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d"
    -o "Dir::Etc::Preferences=$apt_dir/etc/preferences"
    -o "Dir::Etc::PreferencesParts=$apt_dir/etc/preferences.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Get::List-Cleanup=false"
    -o "Debug::NoLocking=true"
)
mkdir -p "$apt_dir/etc/sources.list.d"

# apt fetches as its unprivileged user where it can write the folder.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown -R _apt:root "$apt_dir/lists" "$apt_dir/cache" "$work"
fi

say "fetching the source index of Debian 13 (trixie) from $mirror"
if ! apt-get "${apt_options[@]}" update >"$work/update.log" 2>&1 ||
    grep -qE '^(W|E): (Failed to fetch|Some index files failed|The repository .* is not signed|GPG error)' "$work/update.log"; then
    tail -n 20 "$work/update.log" >&2
    fail "could not fetch trixie's source index from $mirror" \
        "check that the mirror can be reached, or set UNINSTALLER_DEBIAN_MIRROR to one that can;" \
        "a GPG error means the index's signature did not verify against $keyring"
fi

say "fetching the source package juce $debian_version"
if ! (cd "$work" && apt-get "${apt_options[@]}" source --download-only "juce=$debian_version") >"$work/source.log" 2>&1; then
    tail -n 20 "$work/source.log" >&2
    fail "could not fetch the source package juce $debian_version" \
        "a 'Hash Sum mismatch' or 'Size mismatch' above means a file failed its checksum: run again later or use another mirror;" \
        "'Unable to find a source package' means the mirror's trixie no longer has $debian_version"
fi

# apt has checked the .dsc against the signed index; dpkg-source checks the
# tarballs against the .dsc and stops on a mismatch.
say "unpacking it with Debian's patches"
if ! dpkg-source -x "$work/juce_$debian_version.dsc" "$work/src" >"$work/unpack.log" 2>&1; then
    cat "$work/unpack.log" >&2
    fail "dpkg-source could not unpack juce $debian_version" "see its messages above"
fi

found=$(dpkg-parsechangelog -l "$work/src/debian/changelog" -S Version 2>/dev/null || true)
upstream=$(sed -n 's/^project(JUCE VERSION \([0-9.]*\).*/\1/p' "$work/src/CMakeLists.txt")
if [ "$found" != "$debian_version" ] || [ "$upstream" != "$juce_version" ]; then
    fail "the unpacked package is not JUCE $juce_version (Debian version '$found', JUCE version '$upstream')" \
        "the build needs exactly $juce_version"
fi

say "configuring JUCE and building juceaide (log: $juce_dir/build.log)"
if ! {
    cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$work/install" -DCMAKE_INSTALL_LIBDIR=lib &&
        cmake --build "$work/build" &&
        cmake --install "$work/build"
} >"$juce_dir/build.log" 2>&1; then
    tail -n 30 "$juce_dir/build.log" >&2
    fail "JUCE $juce_version did not build" "the whole log is $juce_dir/build.log"
fi

# Debian's patch points the installed config at the system's module folder
# (/usr/share/juce/modules); this install keeps the modules in its own tree.
# The install also names its own prefix, which moves with the rename below.
# (Debian's patch writes the module support files' paths from the prefix and
# CMAKE_INSTALL_LIBDIR, hence lib above, where JUCE installs them.)
config="$work/install/lib/cmake/JUCE-$juce_version/JUCEConfig.cmake"
modules="include/JUCE-$juce_version/modules"
[ -d "$work/install/$modules/juce_core" ] || fail "the install has no modules in $modules"
for file in "$work/install/lib/cmake/JUCE-$juce_version"/*.cmake; do
    sed -i -e "s|/usr/share/juce/modules|$prefix/$modules|g" -e "s|$work/install|$prefix|g" "$file"
done
if grep -q -e /usr/share/juce -e "$work" "$config"; then
    fail "could not point $config at its own tree"
fi

# Replace any earlier, incomplete install, then mark this one complete.
rm -rf "$prefix"
mv "$work/install" "$prefix"
touch "$stamp"
say "JUCE $juce_version is installed in $prefix"
